#pragma once

#include "platform/wayland/GlobalShortcutsPortal.h"

#include <QPointer>
#include <QString>

// How the dictation shortcuts are bound on a session where no app may watch
// the keyboard (Wayland): by the desktop, through its GlobalShortcuts portal,
// or by the user, as keys bound to Wendle's commands in the desktop's own
// settings.
struct DesktopShortcutBinding {
    // The portal session that binds them; null where the session has none.
    QPointer<wayland::GlobalShortcutsPortal> portal;
    // The desktop, as wayland::currentDesktop() names it.
    QString desktop;
};

// The ids of the dictation shortcuts in the portal.
namespace portal_shortcut {
inline const QString pushToTalk = QStringLiteral("push-to-talk");
inline const QString handsFree = QStringLiteral("hands-free");
}  // namespace portal_shortcut
