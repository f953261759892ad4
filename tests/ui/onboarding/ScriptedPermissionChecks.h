#pragma once

#include "platform/permissions/PermissionChecks.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <atomic>

// Permission answers the test sets, and a record of what was asked. The
// readings are taken on worker threads, so what they read is atomic; the
// requests and prompts come from the GUI thread only.
class ScriptedPermissionChecks : public PermissionChecks {
public:
    std::atomic<bool> mic{false};
    std::atomic<bool> micBlocked{false};
    bool micRequestAnswer = true;
    bool micConnected = true;  // what a refused request found: a device that would not record, or none
    std::atomic<bool> accessibility{false};
    bool pureWayland = false;
    bool xwayland = false;
    QStringList calls;
    std::atomic<int> checks{0};
    std::atomic<bool> checkedOnGuiThread{false};

    bool microphoneGranted() override
    {
        ++checks;
        // A reading may still run while the process exits, after the
        // application object has gone.
        if (const QCoreApplication* app = QCoreApplication::instance(); app && QThread::currentThread() == app->thread())
            checkedOnGuiThread = true;
        return mic;
    }
    bool microphoneBlocked() override { return micBlocked; }
    void requestMicrophone(std::function<void(MicrophoneAnswer)> answer) override
    {
        calls << "requestMicrophone";
        const MicrophoneAnswer found = micRequestAnswer ? MicrophoneAnswer::granted
                                       : micConnected  ? MicrophoneAnswer::notGranted
                                                       : MicrophoneAnswer::noMicrophone;
        QTimer::singleShot(0, QCoreApplication::instance(), [answer, found] { answer(found); });
    }
    bool accessibilityTrusted() override { return accessibility; }
    void promptAccessibility() override { calls << "promptAccessibility"; }
    void openMicrophoneSettings() override { calls << "openMicrophoneSettings"; }
    void revealApplication() override { calls << "revealApplication"; }
    bool screenCaptureAllowed() override { return !pureWayland; }
    bool isPureWayland() override { return pureWayland; }
    bool isXWayland() override { return xwayland; }
};
