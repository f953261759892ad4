#pragma once

#include <QObject>

#include <memory>
#include <optional>

struct DesktopShortcutBinding;
class AppState;
class DictationController;
class NotificationCenter;

// The dictation controller of the running app with everything it drives:
// the central state as its host, the microphone, the shortcuts and the text
// delivery of the session (X11 or Wayland), the recording overlay. Lives as long as the central state.
class LiveDictation : public QObject {
    Q_OBJECT
public:
    // The state's model manager must be installed. `notices` (not owned,
    // may be none) carries what the session cannot show in a window.
    LiveDictation(AppState& state, NotificationCenter* notices);
    ~LiveDictation() override;

    DictationController& controller();
    // A command of a later launch, such as "toggle-dictation".
    void handleCommand(const QString& command);
    // Where the desktop binds the shortcuts; nothing on X11.
    std::optional<DesktopShortcutBinding> desktopShortcutBinding() const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};
