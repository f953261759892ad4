/*
 * Runs the app's launch sequence and answers app-level events: reopen, main window close,
 * notification responses and update checks. Every launch task is an optional LaunchServices
 * callback that is called only when set. File cleanup runs on the global thread pool, and its
 * follow-ups are queued back to the application thread before launchBackgroundWorkFinished is
 * emitted. State lives in the updater, the stored defaults and the activation policy. shared()
 * returns the most recently constructed delegate.
 */
#include "shell/AppDelegate.h"

#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "base/WendleLog.h"
#include "research/ResearchJobService.h"
#include "support/SoftwareUpdater.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThreadPool>
#include <QWindow>

namespace {

// Set by each constructor and cleared only by the destructor of the instance it points to.
AppDelegate* sharedDelegate = nullptr;

const QString meetingDetectedCategory = QStringLiteral("MEETING_DETECTED");
const QString autoUpdateDefaultKey = QStringLiteral("didApplyAutoUpdateDefault");
const QString lastLaunchedVersionKey = QStringLiteral("lastLaunchedAppVersion");

void callIfPresent(const std::function<void()>& service)
{
    if (service)
        service();
}

}  // namespace

AppDelegate::AppDelegate(DefaultsStore& defaults, std::unique_ptr<SoftwareUpdater> updater, LaunchServices services,
                         QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_updater(std::move(updater))
    , m_services(std::move(services))
{
    sharedDelegate = this;
}

AppDelegate::~AppDelegate()
{
    QObject::disconnect(m_appearanceObservation);
    QObject::disconnect(m_windowCloseObserver);
    // A later delegate may have replaced the pointer, and it is then left alone.
    if (sharedDelegate == this)
        sharedDelegate = nullptr;
}

AppDelegate* AppDelegate::shared() { return sharedDelegate; }

void AppDelegate::applicationDidFinishLaunching()
{
    WendleLog::log(QStringLiteral("[App] started; running the launch tasks"));
    callIfPresent(m_services.initializeTelemetry);
    callIfPresent(m_services.appLaunched);
    callIfPresent(m_services.migrateProviderKeys);
    callIfPresent(m_services.warmUpGrammar);

    QPointer<AppDelegate> self(this);
    // The worker gets its own copy of the services rather than reading this object's members from
    // another thread.
    const LaunchServices services = m_services;
    QThreadPool::globalInstance()->start(
        [self, services] {
            callIfPresent(services.pruneDictationClips);
            callIfPresent(services.sweepTTSTempFiles);
            // Queued onto qApp, so these callbacks run on the application thread after both
            // cleanups finish.
            QMetaObject::invokeMethod(
                qApp,
                [self, services] {
                    callIfPresent(services.dictationClipsPruned);
                    callIfPresent(services.validateProviderKeys);
                    // The signal is skipped if the delegate was destroyed in the meantime, though
                    // the callbacks still run.
                    if (self)
                        emit self->launchBackgroundWorkFinished();
                },
                Qt::QueuedConnection);
        },
        QThread::LowPriority);

    QString error;
    // Automatic updates are configured only when the updater starts. A missing updater is logged
    // as "no updater".
    if (m_updater && m_updater->start(&error)) {
        configureAutomaticUpdates();
        WendleLog::log(QStringLiteral("[Updater] started"));
    } else {
        WendleLog::log(QStringLiteral("[Updater] failed to start: %1").arg(m_updater ? error : QStringLiteral("no updater")));
    }
    // Runs whether or not the updater started.
    reportUpdateAppliedIfNeeded();
    callIfPresent(m_services.applyAPIServerConfig);
}

void AppDelegate::configureAutomaticUpdates()
{
    m_updater->setAutomaticallyChecksForUpdates(true);
    // Checking is switched on at every launch, but automatic download is switched on only once.
    // After the flag is stored, it is not set again.
    if (m_defaults.storedBool(autoUpdateDefaultKey).value_or(false))
        return;
    m_updater->setAutomaticallyDownloadsUpdates(true);
    m_defaults.setBool(autoUpdateDefaultKey, true);
    WendleLog::log(QStringLiteral("Auto-update default applied: automaticallyDownloadsUpdates=true"));
}

void AppDelegate::reportUpdateAppliedIfNeeded()
{
    const QString current = QCoreApplication::applicationVersion();
    const QString previous = m_defaults.string(lastLaunchedVersionKey).value_or(QString());
    // Reported only when a version was stored before and differs from the current one, so a first
    // launch reports nothing. The current version is stored either way.
    if (!previous.isEmpty() && previous != current && m_services.updateApplied)
        m_services.updateApplied(previous, current);
    m_defaults.setString(lastLaunchedVersionKey, current);
}

void AppDelegate::checkForUpdates()
{
    const bool canCheck = m_updater && m_updater->canCheckForUpdates();
    WendleLog::log(QStringLiteral("Check for Updates: canCheck=%1").arg(canCheck ? "true" : "false"));
    bringMainWindowForward();
    if (m_updater)
        m_updater->checkForUpdates();
}

void AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    // With no window visible, switching to regular shows the main window and brings it forward.
    if (!hasVisibleWindows) {
        setActivationPolicy(ActivationPolicy::regular);
        return;
    }
    bringMainWindowForward();
}

void AppDelegate::observeWindowClose(QWindow* window)
{
    // Only the first window passed is observed; later calls do nothing.
    if (m_windowCloseObserver || !window)
        return;
    m_observedWindow = window;
    QPointer<AppDelegate> self(this);
    m_windowCloseObserver = connect(window, &QWindow::visibleChanged, this, [self](bool visible) {
        // Hiding the observed window moves the app to the background policy.
        if (!visible && self)
            self->setActivationPolicy(ActivationPolicy::accessory);
    });
}

void AppDelegate::handleNotificationResponse(const NotificationResponse& response)
{
    if (response.category == ResearchJobService::notificationCategory) {
        // For research notifications, a dismissal does nothing. Any other response brings the app
        // forward and opens the job named by "jobId".
        if (response.actionIdentifier == NotificationActions::dismissAction)
            return;
        setActivationPolicy(ActivationPolicy::regular);
        if (m_services.openResearchJob)
            m_services.openResearchJob(response.userInfo.value(QStringLiteral("jobId")).toString());
        return;
    }
    if (response.category != meetingDetectedCategory)
        return;
    if (response.actionIdentifier == NotificationActions::dismissAction) {
        const QVariant appKey = response.userInfo.value(QStringLiteral("cooldownKey"));
        // The dismissal is recorded only when "cooldownKey" holds a string; the dismissed callback
        // runs either way.
        if (appKey.typeId() == QMetaType::QString && m_services.recordMeetingDismissal)
            m_services.recordMeetingDismissal(appKey.toString());
        callIfPresent(m_services.meetingDetectionDismissed);
        return;
    }
    // The record button and a click on the notice itself both open the recording.
    navigateToMeetingRecording();
}

void AppDelegate::navigateToMeetingRecording()
{
    setActivationPolicy(ActivationPolicy::regular);
    // Without an AppState the window still comes forward, but no navigation is requested.
    if (!m_appState) {
        WendleLog::log(QStringLiteral("[MeetingDetection] navigateToMeetingRecording \u2014 appState unavailable"));
        return;
    }
    m_appState->setShouldNavigateToMeetings(true);
    m_appState->setShouldShowMeetingConsent(true);
    callIfPresent(m_services.meetingDetectionAccepted);
}

void AppDelegate::setActivationPolicy(ActivationPolicy policy)
{
    m_activationPolicy = policy;
    // The accessory policy only records and logs the change; it hides no window itself.
    if (policy == ActivationPolicy::accessory) {
        WendleLog::log(QStringLiteral("[App] running in the background (main window hidden)"));
        return;
    }
    WendleLog::log(QStringLiteral("[App] bringing the main window forward"));
    if (QWindow* window = mainWindow())
        window->show();
    bringMainWindowForward();
}

void AppDelegate::setDictationController(QObject* controller)
{
    m_dictationController = controller;
    // A controller without a parent becomes a child of the delegate and is deleted with it.
    if (controller && !controller->parent())
        controller->setParent(this);
}

AppState* AppDelegate::appState() const { return m_appState; }

void AppDelegate::setAppState(AppState* appState) { m_appState = appState; }

void AppDelegate::setAppearanceObservation(QMetaObject::Connection observation)
{
    // Only the first observation is kept, and any later one is disconnected at once. The
    // destructor disconnects the kept one.
    if (!m_appearanceObservation)
        m_appearanceObservation = observation;
    else
        QObject::disconnect(observation);
}

QWindow* AppDelegate::mainWindow()
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        // The main window is found by its title among the top-level windows on each call; the
        // result is null if none matches.
        if (window->title() == QLatin1String("Wendle"))
            return window;
    }
    return nullptr;
}

void AppDelegate::bringMainWindowForward()
{
    QWindow* window = mainWindow();
    // A hidden window is not shown here; setActivationPolicy shows it before calling this.
    if (!window || !window->isVisible())
        return;
    // Only the minimized flag is cleared, so a maximized or full-screen state is kept.
    if (window->windowStates() & Qt::WindowMinimized)
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->raise();
    window->requestActivate();
}
