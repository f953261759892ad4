#pragma once

#include <QObject>
#include <QString>

#include <functional>

// Screenshots through the XDG desktop portal, in its interactive mode: the
// desktop lets the user pick a region (or a window, or the screen) in its
// own view and writes the picture to a file it names.
namespace wayland::screenshot_portal {

// The interactive mode came with version 2 of the interface.
bool offered();

struct Picked {
    enum class Outcome { picked, cancelled, failed };
    Outcome outcome = Outcome::failed;
    QString filePath;  // picked: the desktop's file, a local path
    QString error;     // failed: what the portal or the call said
};

// Asks the desktop once; `done` gets the outcome on the calling thread,
// unless `context` is gone by then.
void pick(QObject* context, std::function<void(const Picked&)> done);

}  // namespace wayland::screenshot_portal
