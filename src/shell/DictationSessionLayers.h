#pragma once

#include "overlay/ScreenshotCaptureService.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct DesktopShortcutBinding;
class AppState;
class HotkeyManaging;
class RecordingOverlay;
class TextDelivery;

// What dictation needs of the desktop that differs between an X11 and a
// Wayland session: where the shortcuts come from and how the text reaches
// the focused app, how region screenshots are taken. One is chosen at start from the platform Qt runs on.
class DictationSessionLayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~DictationSessionLayer() override = default;

    virtual TextDelivery& delivery() = 0;
    // The shortcut matcher, handed to the dictation controller, which owns it.
    virtual std::unique_ptr<HotkeyManaging> takeShortcuts() = 0;
    // A command of a later launch ("toggle-dictation"); false when this
    // session has no use for it.
    virtual bool handleCommand(const QString& command) = 0;
    // Where the desktop binds the shortcuts, for the settings card; nothing
    // where Wendle grabs them itself (X11).
    virtual std::optional<DesktopShortcutBinding> desktopShortcutBinding() const = 0;
    // How a region screenshot is taken during a recording; the capsule is
    // the recording overlay, kept above a selection and out of captures.
    virtual ScreenshotCaptureService::Platform screenshots(RecordingOverlay& capsule) = 0;

    // Told when a delivery failed after it was answered, with the hint.
    std::function<void(const QString& hint)> onDeliveryFailed;
    // Told true while a delivery waits on a slow target, false when it stops.
    std::function<void(bool waiting)> onDeliveryWaiting;
    // Hides Wendle's own windows that have the keyboard focus at delivery
    // time (the recording overlay, on compositors that focus it).
    std::function<void()> hideOwnWindows;

    // The layer of the session this process runs in.
    static std::unique_ptr<DictationSessionLayer> forCurrentSession(AppState& state);
};
