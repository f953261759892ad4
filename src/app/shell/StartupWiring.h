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
    // Builds the dictation controller (with its own recorder and shortcuts).
    std::function<QObject*(AppState&)> createDictationController;
    std::function<void(AppState*)> giveUpdateDriverState;
    std::function<void(AppState&)> setUpFileTranscription;
    std::function<void(AppState&)> giveMeetingPipelineState;
    std::function<void(AppState&)> giveDriveSyncState;
    std::function<void()> cleanupDriveSyncTempFiles;
    std::function<void()> recoverInterruptedDriveSync;
    std::function<void(AppState&)> setUpMeetingDetection;
    std::function<void(AppState&)> replaceFormattingService;
    std::function<void()> checkMediaToolUpdate;
    std::function<void()> hydrateTTSDefaults;
    std::function<QStringList()> downloadedModels;
    // Which cloud speech providers have a key stored (the central state's own).
    std::function<void(AppState&)> refreshCloudProviderKeys;
    std::function<void(AppState&)> ensureModelReady;
};

// Connects the services to the central state each time the main window's
// content is shown. What must happen once per process is guarded here or by
// the delegate; the rest runs at every showing.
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

    bool hasSetUpModelLoading() const { return m_hasSetUpModelLoading; }
    bool hasSetUpFormatting() const { return m_hasSetUpFormatting; }

signals:
    // Window styling runs a turn of the event loop after the rest.
    void windowStyled();

private:
    void styleWindow();

    QPointer<AppState> m_appState;
    AppDelegate& m_delegate;
    WiringServices m_services;
    std::function<QMetaObject::Connection(std::function<void()>)> m_observeAppearance;
    bool m_hasSetUpModelLoading = false;
    bool m_hasSetUpFormatting = false;
};
