#pragma once

#include "models/ModelManaging.h"

#include <QPointer>
#include <QString>

#include <memory>

class AppState;
class CancellationToken;

// The central-state writes every screen that downloads a model makes.

// Stores each reported fraction under the model's id while the state lives
// and the download is not cancelled.
DownloadProgress progressInto(QPointer<AppState> state, QString modelId,
                              std::shared_ptr<CancellationToken> cancel = {});
void dropDownloadProgress(AppState& state, const QString& modelId);
// The models the manager finds on disk (cloud models always) become the
// state's downloaded ones.
void refreshDownloadedModels(AppState& state, const ModelManaging& manager);
