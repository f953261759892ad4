#pragma once

#include "platform/desktop/NotificationCenter.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class AppState;
class DefaultsStore;
class QWindow;
class SoftwareUpdater;

// The services the launch sequence and the meeting notices call. Each belongs
// to another part of the app and is handed in by whoever builds the delegate;
// an empty function is a service this build does not have.
struct LaunchServices {
    std::function<void()> initializeTelemetry;
    std::function<void()> appLaunched;
    std::function<void()> migrateProviderKeys;
    std::function<void()> warmUpGrammar;
    // Run one after another off the main thread.
    std::function<void()> pruneDictationClips;
    std::function<void()> sweepTTSTempFiles;
    // Runs on the main thread once the two above are done: it waits on the
    // network without blocking, and its requests need the main event loop.
    std::function<void()> validateProviderKeys;
    // On the main thread once the old clips are pruned.
    std::function<void()> dictationClipsPruned;
    std::function<void(const QString& fromVersion, const QString& toVersion)> updateApplied;
    std::function<void()> applyAPIServerConfig;

    std::function<void(const QString& appKey)> recordMeetingDismissal;
    std::function<void()> meetingDetectionAccepted;
    std::function<void()> meetingDetectionDismissed;
    // A click on "Research ready": the research page, on that job.
    std::function<void(const QString& jobId)> openResearchJob;
};

// The application's delegate: runs the launch sequence, answers the
// meeting-detected notice, offers the update check, and keeps the main
// window's presence. On this desktop the window is the app's presence in the
// task bar: "regular" shows it, "accessory" is the app living in the tray.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    enum class ActivationPolicy { regular, accessory };

    AppDelegate(DefaultsStore& defaults, std::unique_ptr<SoftwareUpdater> updater, LaunchServices services,
                QObject* parent = nullptr);
    ~AppDelegate() override;

    // The one delegate of the process, while it exists.
    static AppDelegate* shared();

    void applicationDidFinishLaunching();
    void checkForUpdates();
    // A later launch asked this one to come forward.
    void applicationShouldHandleReopen(bool hasVisibleWindows);
    // Hands the delegate the main window; only the first one is observed.
    void observeWindowClose(QWindow* window);
    // Routes a notice's answer: meeting-detected and research-ready notices.
    void handleNotificationResponse(const NotificationResponse& response);
    void setActivationPolicy(ActivationPolicy policy);

    ActivationPolicy activationPolicy() const { return m_activationPolicy; }
    SoftwareUpdater* updater() const { return m_updater.get(); }

    // Handed over by the start-up wiring.
    QObject* dictationController() const { return m_dictationController; }
    void setDictationController(QObject* controller);
    AppState* appState() const;
    void setAppState(AppState* appState);
    bool hasAppearanceObservation() const { return bool(m_appearanceObservation); }
    void setAppearanceObservation(QMetaObject::Connection observation);

    // The first top-level window titled "Wendle", if any.
    static QWindow* mainWindow();

signals:
    // The background part of the launch has finished (tests wait on it).
    void launchBackgroundWorkFinished();

private:
    void configureAutomaticUpdates();
    void reportUpdateAppliedIfNeeded();
    void navigateToMeetingRecording();
    void bringMainWindowForward();

    DefaultsStore& m_defaults;
    std::unique_ptr<SoftwareUpdater> m_updater;
    LaunchServices m_services;
    ActivationPolicy m_activationPolicy = ActivationPolicy::regular;
    QPointer<QObject> m_dictationController;
    QPointer<AppState> m_appState;
    QPointer<QWindow> m_observedWindow;
    QMetaObject::Connection m_windowCloseObserver;
    QMetaObject::Connection m_appearanceObservation;
};
