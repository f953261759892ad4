#include "ui/main/MenuBarRows.h"

#include "app/AppState.h"
#include "app/SpeechReadiness.h"
#include "models/records/ModelCatalog.h"

namespace MenuBarRows {

namespace {

Row command(Kind kind, QString text, QString shortcut = {})
{
    Row row;
    row.kind = kind;
    row.text = std::move(text);
    row.shortcut = std::move(shortcut);
    return row;
}

Row separator() { return Row(); }

Row statusRow(const AppState& state)
{
    Row row = command(Kind::status, {});
    row.enabled = false;
    switch (state.dictationState()) {
    case DictationState::Idle:
        // Green only when a dictation could start now.
        switch (speechReadiness(state)) {
        case SpeechReadiness::ready:
            row.text = QStringLiteral("Ready");
            row.dot = QColor::fromRgbF(0.2f, 0.85f, 0.4f);
            break;
        case SpeechReadiness::settingUp:
            row.text = QStringLiteral("Setting up...");
            row.dot = QColor::fromRgbF(1.0f, 0.62f, 0.04f);
            break;
        case SpeechReadiness::noModel:
            row.text = QStringLiteral("No speech model ready");
            row.dot = QColor::fromRgbF(1.0f, 0.62f, 0.04f);
            break;
        }
        break;
    case DictationState::Recording:
        row.text = QStringLiteral("Recording...");
        row.dot = QColor::fromRgbF(1.0f, 0.3f, 0.3f);
        break;
    case DictationState::Transcribing:
        row.text = QStringLiteral("Transcribing...");
        row.dot = QColor::fromRgbF(1.0f, 0.7f, 0.2f);
        break;
    case DictationState::Injecting:
        row.text = QStringLiteral("Pasting...");
        row.dot = QColor(0, 122, 255);  // the system blue
        break;
    }
    return row;
}

Row modelRow(const std::optional<QString>& loadedModelId)
{
    const auto model = loadedModelId ? ModelCatalog::model(*loadedModelId) : std::nullopt;
    Row row = command(Kind::model, model ? model->name : QStringLiteral("No model loaded"));
    row.enabled = false;
    row.warning = !model;
    return row;
}

}  // namespace

QList<Row> rows(const AppState& state, Offers offers)
{
    QList<Row> list;
    list.append(statusRow(state));
    list.append(modelRow(state.loadedModelId()));
    list.append(separator());
    list.append(command(Kind::openWindow, QStringLiteral("Open Wendle")));
    list.append(command(Kind::settings, QStringLiteral("Settings..."), QStringLiteral("Ctrl+,")));
    if (offers.updateChecks) {
        list.append(command(Kind::checkForUpdates, QStringLiteral("Check for Updates...")));
    } else {
        Row updates = command(Kind::checkForUpdates, QStringLiteral("Updates come from your package manager"));
        updates.enabled = false;
        list.append(updates);
    }
    if (offers.feedback) {
        list.append(command(Kind::sendFeedback, QStringLiteral("Send Feedback...")));
    } else {
        Row feedback = command(Kind::sendFeedback, QStringLiteral("This build doesn't send feedback"));
        feedback.enabled = false;
        list.append(feedback);
    }
    list.append(separator());
    list.append(command(Kind::quit, QStringLiteral("Quit Wendle"), QStringLiteral("Ctrl+Q")));
    return list;
}

}  // namespace MenuBarRows
