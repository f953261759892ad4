#pragma once

#include <QImage>
#include <QPoint>
#include <QString>

// Photographs one window of the virtual display, a page at a time and each
// page whole: a picture of what shows, then one per screenful as the mouse
// wheel scrolls the page under a given point, until the wheel moves nothing.
class WholePageCamera {
public:
    // `window` is the X11 id of the window to photograph.
    explicit WholePageCamera(QString window);

    // The window as it shows now, once it has held still.
    QImage still() const;
    // The window once it has changed from `before` and held still again, or
    // `before` when it did not change within a few seconds.
    QImage changedFrom(const QImage& before) const;
    // Writes <folder>/<name>.png.
    bool photograph(const QString& folder, const QString& name) const;
    // Writes <folder>/<name>-1.png, <name>-2.png, ... from the top of the page
    // under `wheelAt` (a point in the window) to its end, and scrolls the page
    // back to its top. Returns how many pictures it wrote.
    int photographWhole(const QString& folder, const QString& name, QPoint wheelAt) const;

private:
    QImage grab() const;
    void wheel(QPoint at, int clicks, bool down) const;

    QString m_window;
};
