#pragma once

#include "platform/permissions/PermissionReader.h"
#include "ui/onboarding/OnboardingModelStep.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <memory>

class AppState;
class PermissionChecks;

// The first-run flow: the microphone, the desktop's accessibility support, a
// first on-device speech model, then the shortcuts. No step is mandatory.
// Permissions are polled every second while the flow is on screen; a granted
// permission moves the flow on 0.8 s after it was seen, and that call is kept
// here so it outlives the card that showed it. The checks run off the GUI
// thread; until the first reading is in, the cards show neither face, and
// that first reading is the cards' starting point, not a change.
class OnboardingFlowModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int currentStep READ currentStep NOTIFY currentStepChanged)
    Q_PROPERTY(bool micGranted READ micGranted NOTIFY permissionsChanged)
    Q_PROPERTY(bool accessibilityGranted READ accessibilityGranted NOTIFY permissionsChanged)
    Q_PROPERTY(bool permissionsKnown READ permissionsKnown NOTIFY permissionsChanged)
    Q_PROPERTY(QString accessibilityNote READ accessibilityNote CONSTANT)
    // Set when a microphone request found no device to record from.
    Q_PROPERTY(QString microphoneNote READ microphoneNote NOTIFY microphoneNoteChanged)
    Q_PROPERTY(QStringList accessibilityInstructions READ accessibilityInstructions CONSTANT)
    Q_PROPERTY(OnboardingModelStep* modelStep READ modelStep CONSTANT)
    Q_PROPERTY(QVariantList hotkeys READ hotkeys NOTIFY hotkeysChanged)
public:
    using AnalyticsCapture = std::function<void(const QString& event, const QVariantMap& properties)>;

    static const QStringList& stepNames();
    static constexpr std::chrono::milliseconds defaultPollInterval{1000};
    static constexpr std::chrono::milliseconds defaultGrantedDelay{800};

    OnboardingFlowModel(AppState& appState, std::shared_ptr<PermissionChecks> permissions, ModelManaging& models,
                        AnalyticsCapture analytics, QObject* parent = nullptr);
    ~OnboardingFlowModel() override;

    int currentStep() const { return m_currentStep; }
    bool micGranted() const { return m_micGranted; }
    bool accessibilityGranted() const { return m_accessibilityGranted; }
    bool permissionsKnown() const { return m_permissionsKnown; }
    QString accessibilityNote() const;
    QString microphoneNote() const { return m_microphoneNote; }
    QStringList accessibilityInstructions() const;
    OnboardingModelStep* modelStep() const { return m_modelStep.get(); }
    // The shortcut badges of the ready step: {symbols, caption}.
    QVariantList hotkeys() const;

    // The flow came on screen / left it (finished, window closed or hidden).
    Q_INVOKABLE void shown();
    Q_INVOKABLE void hidden();

    Q_INVOKABLE void next();
    Q_INVOKABLE void back();
    Q_INVOKABLE void requestMicrophone();
    Q_INVOKABLE void requestAccessibility();
    Q_INVOKABLE void revealApplication();
    // "Get Started".
    Q_INVOKABLE void finish();

    void setTiming(std::chrono::milliseconds poll, std::chrono::milliseconds grantedDelay);
    // The version whose release notes count as seen once the flow ends.
    void setRunningVersion(const QString& version) { m_runningVersion = version; }

signals:
    void microphoneNoteChanged();
    void currentStepChanged();
    void permissionsChanged();
    void hotkeysChanged();

private:
    void poll();
    void applyReadings(const PermissionReadings& readings);
    void setPermissions(bool mic, bool accessibility);
    void onMicrophoneGranted();
    void onAccessibilityGranted();
    void moveTo(int step);
    void capture(const QString& event, const QVariantMap& properties = {});

    QPointer<AppState> m_appState;
    std::shared_ptr<PermissionChecks> m_permissions;
    PermissionReader m_reader;
    AnalyticsCapture m_analytics;
    std::unique_ptr<OnboardingModelStep> m_modelStep;
    QString m_runningVersion;

    int m_currentStep = 0;
    int m_furthestStep = 0;
    bool m_micGranted = false;
    QString m_microphoneNote;
    bool m_accessibilityGranted = false;
    bool m_permissionsKnown = false;
    bool m_shown = false;
    bool m_hasTrackedStart = false;
    bool m_hasTrackedAbandonment = false;
    bool m_micPermissionRequested = false;
    bool m_accessibilityRequested = false;
    QTimer m_pollTimer;
    std::chrono::milliseconds m_grantedDelay = defaultGrantedDelay;
};
