/*
 * Builds the tray menu's rows from the central state, always in the same order: a disabled status
 * row, a disabled model row, a separator, the window and settings commands, the update and
 * feedback rows, a separator and quit. The command helper fills a row's kind, text and shortcut. A
 * default Row is a separator because Kind defaults to separator. The status row's text and dot
 * follow the dictation state and, while idle, the speech readiness.
 */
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

// The command when this build offers it; otherwise a greyed line in its place
// that says so, rather than a command that ends in a developer's message.
Row offeredOrSaid(Kind kind, bool offered, QString text, QString notOffered)
{
    // For example, with offers.updateChecks false the row keeps kind checkForUpdates but reads
    // "Updates come from your package manager" and is disabled, so it cannot be triggered.
    Row row = command(kind, offered ? std::move(text) : std::move(notOffered));
    row.enabled = offered;
    return row;
}

Row statusRow(const AppState& state)
{
    Row row = command(Kind::status, {});
    // Status rows are information only: they are disabled whatever they show.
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
        // No model shares the set-up orange, so only the text tells the two apart.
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
    // No loaded id and an id missing from the catalogue both give no model, so the row shows "No
    // model loaded" with the warning sign.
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
    list.append(offeredOrSaid(Kind::checkForUpdates, offers.updateChecks, QStringLiteral("Check for Updates..."),
                              QStringLiteral("Updates come from your package manager")));
    list.append(offeredOrSaid(Kind::sendFeedback, offers.feedback, QStringLiteral("Send Feedback..."),
                              QStringLiteral("This build doesn't send feedback")));
    list.append(separator());
    list.append(command(Kind::quit, QStringLiteral("Quit Wendle"), QStringLiteral("Ctrl+Q")));
    return list;
}

}  // namespace MenuBarRows
