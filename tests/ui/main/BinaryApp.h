#pragma once

#include "AtspiTree.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

// The real wendle binary driven as a user would: its controls found by role
// and name over AT-SPI, clicks and keys through xdotool. Tests derive from it
// next to ::testing::Test.
class BinaryApp {
protected:
    BinaryApp();
    ~BinaryApp();

    // Starts the binary and waits until the control that says it is ready shows.
    bool launch(const QString& readyRole, const QString& readyName, std::chrono::seconds limit = std::chrono::seconds(40));
    // SIGTERM, then a kill when it does not end.
    void stop();
    // Everything the binary printed so far.
    QString output();

    // The nodes of a role and name (any name when empty) on screen, top to
    // bottom; with `onScreen` false also those scrolled out of view or hidden.
    std::vector<AtspiTree::Node> all(const QString& role, const QString& name, bool onScreen = true) const;
    std::optional<AtspiTree::Node> find(const QString& role, const QString& name) const;
    // What the tree shows, for failure messages.
    QString dump() const;
    // Scrolls the page under the pointer until the node is on screen.
    std::optional<AtspiTree::Node> reveal(const QString& role, const QString& name) const;
    static void click(const AtspiTree::Node& node);
    // Clicks a control until `done` holds. A click can land where the control
    // was a moment before while the page still settles (a banner appearing
    // above it, a wheel scroll finishing), so it is aimed afresh each time.
    bool clickUntil(const QString& role, const QString& name, const std::function<bool()>& done) const;

    static QString run(const QString& program, const QStringList& arguments);

    QProcessEnvironment env;
    QProcess app;
    QString log;
    AtspiTree tree;
};
