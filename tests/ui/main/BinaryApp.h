#pragma once

#include "ScreenDriver.h"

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
    bool launch(const QString& readyRole, const QString& readyName, std::chrono::seconds limit = std::chrono::seconds(90));
    // SIGTERM, then a kill when it does not end.
    void stop();
    // Everything the binary printed so far.
    QString output();

    // Finding and clicking controls, as the screen driver does.
    std::vector<AtspiTree::Node> all(const QString& role, const QString& name, bool onScreen = true) const
    {
        return screen.all(role, name, onScreen);
    }
    std::optional<AtspiTree::Node> find(const QString& role, const QString& name) const { return screen.find(role, name); }
    QString dump() const { return screen.dump(); }
    std::optional<AtspiTree::Node> reveal(const QString& role, const QString& name) const
    {
        return screen.reveal(role, name);
    }
    static void click(const AtspiTree::Node& node) { ScreenDriver::click(node); }
    bool clickUntil(const QString& role, const QString& name, const std::function<bool()>& done) const
    {
        return screen.clickUntil(role, name, done);
    }

    static QString run(const QString& program, const QStringList& arguments);

    QProcessEnvironment env;
    QString binary = QStringLiteral(WENDLE_BINARY);  // the program launch() starts
    // A program and its arguments the binary is started through (setpriv); none: started itself.
    QStringList launcher;
    QProcess app;
    QString log;
    ScreenDriver screen{QStringLiteral("Wendle")};
};
