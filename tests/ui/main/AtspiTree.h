#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <vector>

// The accessibility tree of one running application, read over AT-SPI: find
// controls by role and name, where they are on screen, and their text.
class AtspiTree {
public:
    struct Node {
        QString role;  // AT-SPI role name, e.g. "push button", "label"
        QString name;
        QString description;
        QPoint centre;
        QRect rect;  // where it lies on screen, wherever it is scrolled to
        int parent = -1;  // the parent's place in the snapshot; -1 for the top
        bool visible = false;  // not hidden (it may lie outside the view)
        bool showing = false;  // visible and on screen
        bool focused = false;  // holds the keyboard focus
        bool checked = false;  // a switch that is on, a chosen option
        QString text;  // for text controls
    };

    // Connects to the session's accessibility bus.
    AtspiTree();
    ~AtspiTree();

    // Every node of the application whose name is `appName` (case-insensitive),
    // each before its children, as a walk from the top would meet them.
    std::vector<Node> snapshot(const QString& appName) const;

private:
    QString m_connection;
};
