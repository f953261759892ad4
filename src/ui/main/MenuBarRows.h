#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

class AppState;

// The rows of the tray icon's menu, from the central state: what dictation
// is doing, the loaded model, and the commands (the update rows above them
// are the updater's own). Status-notifier hosts show the menu over DBusMenu,
// which carries no custom widgets, so each row is a plain action.
namespace MenuBarRows {

enum class Kind {
    status,
    model,
    separator,
    openWindow,
    settings,
    checkForUpdates,
    sendFeedback,
    quit,
};

struct Row {
    Kind kind = Kind::separator;
    QString text;
    bool enabled = true;
    std::optional<QColor> dot;  // the status row's coloured dot
    bool warning = false;       // the model row's warning sign
    QString shortcut;
    bool operator==(const Row&) const = default;
};

// What this build offers of the services that need an address of its own.
struct Offers {
    bool updateChecks = true;
    bool feedback = true;
};

// A build without an update feed shows, in place of the update check, a
// line that says where updates come from; one without a feedback address a
// line that says it sends none, in place of the feedback command.
QList<Row> rows(const AppState& state, Offers offers = {});

}  // namespace MenuBarRows
