#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <optional>

class AppState;

// Makes a speech model ready after launch and on every retry: reuses what the
// model manager holds, loads the selection (cloud or on-device), falls back to
// another downloaded on-device model, or on a first launch downloads and
// loads the default model. Reports only through the central state. Main thread.
namespace ModelReadiness {

inline const QString defaultModelId = QStringLiteral("whisper-small.en");

// Works through the model manager the state was given. Never throws; every
// failure ends in the log and, where the user needs it, in the set-up state
// or the last error. A state that goes away ends the run.
QCoro::Task<void> ensureModelReady(QPointer<AppState> appState);

// Loads an on-device model and makes it ready; throws what the load throws.
QCoro::Task<void> activateLocalModel(QString modelId, QPointer<AppState> appState, bool updatingSelection);

// The first downloaded on-device model, in catalogue order and other than
// `excluding`, that loads; none when every one fails. Without
// `updatingSelection` it serves this session only and the selection stays.
QCoro::Task<std::optional<QString>> fallBackToLocalModel(QPointer<AppState> appState, QString excluding,
                                                         bool updatingSelection);

}  // namespace ModelReadiness
