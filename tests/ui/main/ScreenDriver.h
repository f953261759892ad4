#pragma once

#include "AtspiTree.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

// Drives a running application as a user would: finds its controls by role
// and name over AT-SPI and clicks them through xdotool.
class ScreenDriver {
public:
    explicit ScreenDriver(QString appName);

    // The nodes of a role and name (any name when empty) on screen, top to
    // bottom; with `onScreen` false also those scrolled out of view or hidden.
    std::vector<AtspiTree::Node> all(const QString& role, const QString& name, bool onScreen = true) const;
    std::optional<AtspiTree::Node> find(const QString& role, const QString& name) const;
    // Every node of the application, each before its children.
    std::vector<AtspiTree::Node> snapshot() const { return m_tree.snapshot(m_appName); }
    // What the tree shows, for failure messages.
    QString dump() const;

    // Scrolls the page under the pointer until the node is on screen, and on
    // until it is `bottomMargin` clear of the window's bottom edge: a control
    // cut off there can show while a click at its centre misses it. A node
    // half scrolled under the edge of the panel around it is scrolled whole
    // into view, or, where the page ends first, its centre is moved to the
    // middle of the part that shows.
    std::optional<AtspiTree::Node> reveal(const QString& role, const QString& name, int bottomMargin = 0) const;
    // The margin from the window's bottom edge that `clickUntil` aims clear of.
    void setClickMargin(int pixels) { m_clickMargin = pixels; }
    static void click(const AtspiTree::Node& node);
    // Clicks a control until `done` holds. A click can land where the control
    // was a moment before while the page still settles (the permission banner
    // appearing above it, a wheel scroll finishing, a step sliding in), so it
    // is aimed afresh before each try.
    bool clickUntil(const QString& role, const QString& name, const std::function<bool()>& done,
                    std::chrono::milliseconds patience = std::chrono::seconds(3)) const;

private:
    std::optional<AtspiTree::Node> scrollIntoView(const QString& role, const QString& name) const;
    // The first node of a role and name on screen, with the part of it the
    // panels around it let show.
    struct Located {
        AtspiTree::Node node;
        QRect shown;
        bool fits = false;  // whether the panels around it have room for all of it
    };
    std::optional<Located> locate(const QString& role, const QString& name) const;
    std::optional<AtspiTree::Node> unclipped(const QString& role, const QString& name) const;

    QString m_appName;
    AtspiTree m_tree;
    int m_clickMargin = 0;
};
