#pragma once

#include <functional>

// The desktop permissions dictation needs, asked afresh on every call (never
// cached): the first-run flow polls them every second, the banner every two.
class PermissionChecks {
public:
    virtual ~PermissionChecks() = default;

    // A sound server answers, its default input is a real microphone (not
    // the monitor of an output), and a recording stream on it opens.
    virtual bool microphoneGranted() = 0;
    // The sound server answers but recording from the default input fails.
    virtual bool microphoneBlocked() = 0;
    // What trying the microphone found.
    enum class MicrophoneAnswer {
        granted,       // a recording stream opened
        noMicrophone,  // the sound server has no real microphone to record from
        notGranted,    // no sound server answered, or recording failed
    };
    // Tries the microphone now; the answer comes back on the calling thread's
    // event loop.
    virtual void requestMicrophone(std::function<void(MicrophoneAnswer answer)> answer) = 0;
    // An X server with XTEST (pasting) and a reachable accessibility bus
    // (field detection); on a Wayland session, a keyboard to type with.
    virtual bool accessibilityTrusted() = 0;
    // Switches the desktop's accessibility support on.
    virtual void promptAccessibility() = 0;
    virtual void openMicrophoneSettings() = 0;
    // Shows Wendle's own executable in the file manager.
    virtual void revealApplication() = 0;
    // Screenshots of the desktop can be taken (no card asks for it). Reads
    // the screen, so it runs on the GUI thread.
    virtual bool screenCaptureAllowed() = 0;
    // The app is a Wayland client (or there is no X display): the text is
    // typed through the compositor, the desktop reports the shortcuts, and
    // field detection and screenshots do not work.
    virtual bool isPureWayland() = 0;
    // The app runs on XWayland: pasting reaches X11 applications only.
    virtual bool isXWayland() = 0;
};
