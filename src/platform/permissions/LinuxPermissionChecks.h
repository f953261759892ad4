#pragma once

#include "platform/permissions/MicrophoneProbe.h"
#include "platform/permissions/PermissionChecks.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

// The permission checks on a Linux desktop: libpulse for the microphone,
// Xlib for XTEST, D-Bus for the accessibility bus and the file manager; on a
// Wayland session the compositor's virtual keyboard or the desktop portal.
class LinuxPermissionChecks : public PermissionChecks {
public:
    // A sound server that does not answer within `pulseTimeout` counts as
    // none, so a hung server cannot stall the window.
    explicit LinuxPermissionChecks(std::chrono::milliseconds pulseTimeout = std::chrono::milliseconds(800));

    bool microphoneGranted() override;
    bool microphoneBlocked() override;
    void requestMicrophone(std::function<void(MicrophoneAnswer answer)> answer) override;
    bool accessibilityTrusted() override;
    void promptAccessibility() override;
    void openMicrophoneSettings() override;
    void revealApplication() override;
    // A 1×1 grab of the screen through the X11 platform succeeds.
    bool screenCaptureAllowed() override;
    bool isPureWayland() override;
    bool isXWayland() override;

    // The pieces, for tests and the banner's texts.
    static bool xDisplayHasXTest();
    static bool accessibilityBusAnswers();
    // A Wayland session's way to type into other apps: the compositor's
    // virtual keyboard, or a RemoteDesktop portal to ask for consent.
    static bool waylandKeyboardAvailable();

    // One look at what accessibilityTrusted() stands on, made on a worker
    // thread: whether it holds, and the parts found in words ("AT-SPI bus
    // reachable, no XTest"). `done` runs on the application's thread unless
    // `context` is gone by then.
    static void lookAtAccessibility(QObject* context, std::function<void(bool trusted, const QString& detail)> done);

private:
    // The microphone as the permission poll sees it, opening a recording
    // stream only for an input not seen recording before.
    MicrophoneProbe::Result microphoneReading();

    std::chrono::milliseconds m_pulseTimeout;
    // The input a stream last opened on; checks run on several threads.
    std::mutex m_openedLock;
    std::string m_openedSource;
};
