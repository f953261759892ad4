#pragma once

#include <QString>

// The dictation keys as the desktop binds them, on a session where no app
// may watch the keyboard (Wayland). Each is the desktop's own description of
// its keys, empty while the desktop has reported none (or never does, where
// the keys run Wendle's commands).
struct DesktopShortcutKeys {
    QString pushToTalk;
    QString handsFree;

    friend bool operator==(const DesktopShortcutKeys&, const DesktopShortcutKeys&) = default;
};
