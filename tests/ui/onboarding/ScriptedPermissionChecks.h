#pragma once

#include "platform/permissions/PermissionChecks.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

// Permission answers the test sets, and a record of what was asked.
class ScriptedPermissionChecks : public PermissionChecks {
public:
    bool mic = false;
    bool micBlocked = false;
    bool micRequestAnswer = true;
    bool accessibility = false;
    bool pureWayland = false;
    bool xwayland = false;
    QStringList calls;
    int checks = 0;

    bool microphoneGranted() override
    {
        ++checks;
        return mic;
    }
    bool microphoneBlocked() override { return micBlocked; }
    void requestMicrophone(std::function<void(bool)> answer) override
    {
        calls << "requestMicrophone";
        const bool granted = micRequestAnswer;
        QTimer::singleShot(0, QCoreApplication::instance(), [answer, granted] { answer(granted); });
    }
    bool accessibilityTrusted() override { return accessibility; }
    void promptAccessibility() override { calls << "promptAccessibility"; }
    void openMicrophoneSettings() override { calls << "openMicrophoneSettings"; }
    void revealApplication() override { calls << "revealApplication"; }
    bool isPureWayland() override { return pureWayland; }
    bool isXWayland() override { return xwayland; }
};
