#include "ui/main/MenuBarRows.h"

#include "app/AppState.h"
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

Row statusRow(DictationState state)
{
    Row row = command(Kind::status, {});
    row.enabled = false;
    switch (state) {
    case DictationState::Idle:
        row.text = QStringLiteral("Ready");
        row.dot = QColor::fromRgbF(0.2f, 0.85f, 0.4f);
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

QList<Row> rows(const AppState& state)
{
    QList<Row> list;
    list.append(statusRow(state.dictationState()));
    list.append(modelRow(state.loadedModelId()));
    list.append(separator());
    list.append(command(Kind::openWindow, QStringLiteral("Open Wendle")));
    list.append(command(Kind::settings, QStringLiteral("Settings..."), QStringLiteral("Ctrl+,")));
    list.append(command(Kind::checkForUpdates, QStringLiteral("Check for Updates...")));
    list.append(command(Kind::sendFeedback, QStringLiteral("Send Feedback...")));
    list.append(separator());
    list.append(command(Kind::quit, QStringLiteral("Quit Wendle"), QStringLiteral("Ctrl+Q")));
    return list;
}

}  // namespace MenuBarRows
