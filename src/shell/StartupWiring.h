#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class AppDelegate;
class AppState;

// The long-lived services of the other parts of the app, as the start-up
// wiring hands them the central state. An empty function is a service this
// build does not have.
struct WiringServices {
    // Installed or set up once per process, at the first showing. Each of
    // these owns running work (a meeting being processed, detection
    // cooldowns, the dictation recorder), so none is ever built twice.
    // Builds the dictation controller (with its own recorder and shortcuts).
    std::function<QObject*(AppState&)> createDictationController;
    std::function<void(AppState*)> giveUpdateDriverState;
    std::function<void(AppState&)> setUpFileTranscription;
    std::function<void(AppState&)> installMeetingPipeline;
    std::function<void(AppState&)> giveDriveSyncState;
    std::function<void(AppState&)> installMeetingDetection;
    std::function<void(AppState&)> replaceFormattingService;
    std::function<void()> hydrateTTSDefaults;
    // Removes upload bodies an earlier process left behind; before any sync
    // of this process can hold one.
    std::function<void()> cleanupDriveSyncTempFiles;
    // Which cloud speech providers have a key stored (the central state's
    // own), read off the user interface thread.
    std::function<void(AppState&)> refreshCloudProviderKeys;

    // Run again at every showing: they only refresh what the state reads.
    std::function<void()> recoverInterruptedDriveSync;
    std::function<void()> checkMediaToolUpdate;
    std::function<QStringList()> downloadedModels;

    std::function<void(AppState&)> ensureModelReady;
};

// Connects the services to the central state when the main window's content
// is shown. The first showing installs every shared service; later showings
// (the window reopened from the tray or by a second launch) only refresh.
class StartupWiring : public QObject {
    Q_OBJECT
public:
    // `appearanceChanged` is the signal of the effective appearance that keeps
    // the app icon in step.
    StartupWiring(AppState& appState, AppDelegate& delegate, WiringServices services,
                  std::function<QMetaObject::Connection(std::function<void()>)> observeAppearance,
                  QObject* parent = nullptr);

    // The main window's content was shown.
    void run();

    // Someone asked to set a speech model up again ("retryModelSetup").
    // Heard only once the first readiness run has been started.
    void retryModelSetup();

    bool hasInstalledServices() const { return m_hasInstalledServices; }
    bool hasSetUpModelLoading() const { return m_hasSetUpModelLoading; }
    bool hasSetUpFormatting() const { return m_hasSetUpFormatting; }

signals:
    // Window styling runs a turn of the event loop after the rest.
    void windowStyled();

private:
    void installServices(AppState& state);
    void styleWindow();

    QPointer<AppState> m_appState;
    AppDelegate& m_delegate;
    WiringServices m_services;
    std::function<QMetaObject::Connection(std::function<void()>)> m_observeAppearance;
    bool m_hasInstalledServices = false;
    bool m_hasSetUpModelLoading = false;
    bool m_hasSetUpFormatting = false;
};
