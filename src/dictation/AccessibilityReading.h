#pragma once

#include <QString>

// What one look at the desktop found of dictation's reach into other apps:
// on X11 the accessibility bus (field detection) and XTEST (pasting), on a
// Wayland session a keyboard to type with.
struct AccessibilityReading {
    bool trusted = false;
    // The parts found, for the log: "AT-SPI bus reachable, XTest available".
    QString detail;
};
