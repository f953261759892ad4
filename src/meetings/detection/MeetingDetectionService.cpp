/*
 * Watches for the microphone becoming active, waits out a debounce interval, then looks through
 * running processes and windows for a known meeting application or a browser web meeting, and
 * posts a "record?" notice. Clock, microphone, notifications, process and window lists, recorder
 * state and analytics all come in as dependencies, and any of them may be absent. The intended
 * order is installShared, then setup, which asks for notification permission, then monitoring. Mic
 * changes start and cancel the single-shot debounce, whose timeout runs the scan. Dismissals
 * recorded per key suppress notices for the cooldown period.
 */
#include "meetings/detection/MeetingDetectionService.h"

#include "app/AppState.h"
#include "base/WendleLog.h"
#include "platform/desktop/NotificationCenter.h"

#include <QSet>

namespace {

const QString kLog = QStringLiteral("[MeetingDetection] ");
const QString kCategory = QStringLiteral("MEETING_DETECTED");

void log(const QString& message)
{
    WendleLog::log(kLog + message);
}

// The single instance lives here and is empty until installShared fills it. shared() dereferences
// it without a check, so isInstalled must be true before shared() is called.
std::unique_ptr<MeetingDetectionService>& sharedInstance()
{
    static std::unique_ptr<MeetingDetectionService> instance;
    return instance;
}

}  // namespace

MeetingDetectionService::MeetingDetectionService(MeetingDetectionDependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    if (!m_deps.now)
        m_deps.now = [] { return QDateTime::currentDateTime(); };
    // A single-shot timer runs checkForMeetingApp once after the interval. Calling start again
    // restarts the wait from zero.
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(m_deps.debounce);
    connect(&m_debounce, &QTimer::timeout, this, &MeetingDetectionService::checkForMeetingApp);
    // Without a microphone monitor nothing ever starts the debounce, so no scan runs.
    if (m_deps.mic)
        connect(m_deps.mic.get(), &MicActivityMonitor::runningChanged, this,
                &MeetingDetectionService::handleMicStateChange);
}

MeetingDetectionService::~MeetingDetectionService()
{
    if (m_deps.mic)
        m_deps.mic->stop();
}

MeetingDetectionService& MeetingDetectionService::shared()
{
    return *sharedInstance();
}

bool MeetingDetectionService::isInstalled()
{
    return sharedInstance() != nullptr;
}

bool MeetingDetectionService::installShared(std::unique_ptr<MeetingDetectionService> service)
{
    // A refused service is destroyed when this function returns, because it was taken by value.
    if (sharedInstance()) {
        WendleLog::log(QStringLiteral("[MeetingDetectionService] a second detection service was refused; the installed one stays"));
        return false;
    }
    sharedInstance() = std::move(service);
    WendleLog::log(QStringLiteral("[MeetingDetectionService] detection service installed"));
    return true;
}

QString MeetingDetectionService::notificationIdentifier(const QString& bundleId)
{
    // One identifier per bundle identifier, so a new notice for the same application replaces the
    // old one and stopMonitoring can remove it.
    return QStringLiteral("meeting-detection-") + bundleId;
}

void MeetingDetectionService::setup(AppState& appState)
{
    // Only the first call counts. Later calls are ignored, even with a different AppState.
    if (m_hasSetUp)
        return;
    m_hasSetUp = true;
    m_appState = &appState;
    if (appState.isMeetingDetectionEnabled())
        requestAuthorizationAndStartMonitoring();
}

void MeetingDetectionService::requestAuthorizationAndStartMonitoring()
{
    if (!m_deps.notifications)
        return;
    // The QPointer lets the callback notice that the service has been destroyed. The setting is
    // read again inside the callback, since it may have changed before the answer arrived.
    QPointer<MeetingDetectionService> self(this);
    m_deps.notifications->checkAvailability([self](bool granted) {
        log(QStringLiteral("Notification authorization granted: ") + (granted ? "true" : "false"));
        if (!self || !self->m_appState || !self->m_appState->isMeetingDetectionEnabled())
            return;
        if (granted) {
            self->startMonitoring();
            return;
        }
        // When permission is denied, the setting is turned off and an alert is requested, and
        // monitoring never starts.
        self->m_appState->setIsMeetingDetectionEnabled(false);
        self->m_appState->setShowNotificationPermissionAlert(true);
        log(QStringLiteral("Notifications denied — disabling auto-detect"));
    });
}

void MeetingDetectionService::startMonitoring()
{
    if (m_isMonitoring)
        return;
    m_isMonitoring = true;
    log(QStringLiteral("Starting mic monitoring"));
    if (m_deps.mic)
        m_deps.mic->start();
}

void MeetingDetectionService::stopMonitoring()
{
    if (!m_isMonitoring)
        return;
    m_isMonitoring = false;
    log(QStringLiteral("Stopping mic monitoring"));
    // Cancelling the debounce and clearing the mic flag makes a later start begin from an inactive
    // mic. Notices are removed under every known identifier, browsers included, because browser
    // notices are posted under the browser's identifier.
    m_debounce.stop();
    m_micWasActive = false;
    if (m_deps.mic)
        m_deps.mic->stop();
    if (m_deps.notifications) {
        for (const QList<MeetingApps::App>* list : {&MeetingApps::meetingApps(), &MeetingApps::browsers()}) {
            for (const MeetingApps::App& app : *list)
                m_deps.notifications->remove(notificationIdentifier(app.bundleId));
        }
    }
}

void MeetingDetectionService::recordDismissal(const QString& cooldownKey)
{
    m_cooldownPerApp.insert(cooldownKey, m_deps.now());
    log(QStringLiteral("Recorded dismissal cooldown for ") + cooldownKey);
}

void MeetingDetectionService::handleMicStateChange()
{
    if (!m_isMonitoring || !m_deps.mic)
        return;
    const bool running = m_deps.mic->isRunning();
    // Only transitions act. Repeated "running" signals do not restart the timer. The logged
    // interval is the count divided by 1000 with one decimal, so 5000 is logged as "5.0".
    if (running && !m_micWasActive) {
        log(QStringLiteral("Mic became active, starting %1s debounce")
                .arg(QString::number(double(m_deps.debounce.count()) / 1000.0, 'f', 1)));
        m_micWasActive = true;
        m_debounce.start();
    } else if (!running && m_micWasActive) {
        log(QStringLiteral("Mic became inactive"));
        m_micWasActive = false;
        m_debounce.stop();
    }
}

bool MeetingDetectionService::coolingDown(const QString& key) const
{
    const auto it = m_cooldownPerApp.constFind(key);
    if (it == m_cooldownPerApp.constEnd())
        return false;
    // Cooling means fewer seconds than the cooldown count have passed since the dismissal. For
    // example, with a count of 300 and a dismissal 120 seconds ago, the key is still cooling.
    return it->secsTo(m_deps.now()) < m_deps.cooldown.count();
}

void MeetingDetectionService::checkForMeetingApp()
{
    // The mic may have gone quiet, or monitoring may have stopped, after the timer was armed.
    if (!m_isMonitoring || !m_micWasActive)
        return;
    if (m_appState) {
        if (m_appState->dictationState() != DictationState::Idle) {
            log(QStringLiteral("Skipped — dictation active"));
            return;
        }
        if (m_appState->activeMeetingId()) {
            log(QStringLiteral("Skipped — meeting already recording"));
            return;
        }
    }
    if (m_deps.recorderActive && m_deps.recorderActive()) {
        log(QStringLiteral("Skipped — MeetingRecorder active"));
        return;
    }
    // A missing process source counts as no processes. A missing window source counts as having no
    // window information.
    const QList<RunningProcess> processes = m_deps.runningApps ? m_deps.runningApps() : QList<RunningProcess>();
    const std::optional<QList<DesktopWindow>> windows =
        m_deps.windows ? m_deps.windows() : std::optional<QList<DesktopWindow>>();
    // If no window has a title at all, titles are taken to be unavailable on this desktop.
    bool anyTitle = false;
    if (windows) {
        for (const DesktopWindow& window : *windows)
            anyTitle = anyTitle || window.title.has_value();
    }

    // First pass: the first running process of a known meeting application that passes the checks
    // gets the notice, and the scan ends there.
    for (const RunningProcess& process : processes) {
        if (process.pid == m_deps.ownPid)
            continue;
        const auto app = std::find_if(MeetingApps::meetingApps().begin(), MeetingApps::meetingApps().end(),
                                      [&process](const MeetingApps::App& a) { return a.bundleId == process.bundleId; });
        if (app == MeetingApps::meetingApps().end())
            continue;
        if (coolingDown(app->bundleId)) {
            log(QStringLiteral("Skipped ") + app->name + QStringLiteral(" — cooldown active"));
            continue;
        }
        bool meetingWindow = false;
        // An application with patterns is accepted on its process alone when no titles exist
        // anywhere. An application without patterns needs at least one window owned by its
        // process, so with no window list it is skipped.
        if (!app->windowPatterns.isEmpty() && !anyTitle) {
            log(QStringLiteral("No window titles available — falling back to bundle-ID for ") + app->bundleId);
            meetingWindow = true;
        } else if (windows) {
            for (const DesktopWindow& window : *windows) {
                if (window.pid != process.pid)
                    continue;
                if (app->windowPatterns.isEmpty()) {
                    meetingWindow = true;
                    break;
                }
                const QString title = window.title.value_or(QString()).toLower();
                // For example, a window titled "Weekly Meeting" lowers to "weekly meeting", which
                // contains the pattern "meeting". Untitled windows never match a pattern.
                if (!title.isEmpty()
                    && std::any_of(app->windowPatterns.begin(), app->windowPatterns.end(),
                                   [&title](const QString& pattern) { return title.contains(pattern); })) {
                    meetingWindow = true;
                    break;
                }
            }
        }
        if (!meetingWindow) {
            log(QStringLiteral("Skipped ") + app->name + QStringLiteral(" — no visible meeting window"));
            continue;
        }
        log(QStringLiteral("Meeting detected: ") + app->name + QStringLiteral(" (") + app->bundleId + QLatin1Char(')'));
        if (m_deps.analytics)
            m_deps.analytics(QStringLiteral("meeting_detected"),
                             {{QStringLiteral("app_bundle_id"), app->bundleId}, {QStringLiteral("app_name"), app->name}});
        // For applications the cooldown key is the bundle identifier itself.
        postNotification(app->name, app->bundleId, app->bundleId);
        return;
    }

    // Web meetings in a browser window.
    QHash<qint64, QString> browserPids;
    for (const RunningProcess& process : processes) {
        // Each browser process is recorded once, under its browser identifier. This second pass
        // runs only when no meeting application was notified.
        if (process.pid == m_deps.ownPid || browserPids.contains(process.pid))
            continue;
        for (const MeetingApps::App& browser : MeetingApps::browsers()) {
            if (browser.bundleId == process.bundleId)
                browserPids.insert(process.pid, browser.bundleId);
        }
    }
    if (windows && !browserPids.isEmpty()) {
        for (const DesktopWindow& window : *windows) {
            if (!browserPids.contains(window.pid) || !window.title || window.title->isEmpty())
                continue;
            const std::optional<MeetingApps::BrowserMeeting> match = MeetingApps::browserMeetingForTitle(*window.title);
            if (!match)
                continue;
            const QString browserId = browserPids.value(window.pid);
            const QString key = QStringLiteral("browser-") + match->serviceName;
            if (coolingDown(key)) {
                log(QStringLiteral("Skipped ") + match->serviceName + QStringLiteral(" — cooldown active"));
                // A cooling service ends the whole browser scan, not just this window, and falls
                // through to the final log line.
                break;
            }
            log(QStringLiteral("Meeting detected: ") + match->serviceName + QStringLiteral(" (browser: ") + browserId
                + QLatin1Char(')'));
            if (m_deps.analytics)
                m_deps.analytics(QStringLiteral("meeting_detected"), {{QStringLiteral("app_bundle_id"), browserId},
                                                                      {QStringLiteral("app_name"), match->serviceName}});
            // The notice identifier uses the browser, but the cooldown key uses the service. So
            // dismissing a web meeting cools that service down in every browser.
            postNotification(match->serviceName, browserId, key);
            return;
        }
    }
    log(QStringLiteral("No known meeting app found in running processes"));
}

void MeetingDetectionService::postNotification(const QString& appName, const QString& bundleId,
                                               const QString& cooldownKey)
{
    if (!m_deps.notifications)
        return;
    UserNotification notice;
    notice.identifier = notificationIdentifier(bundleId);
    notice.category = kCategory;
    notice.title = QStringLiteral("Meeting Detected");
    notice.body = appName + QStringLiteral(" is active. Want to record?");
    notice.actions = {{QStringLiteral("RECORD_ACTION"), QStringLiteral("Record")}};
    // The cooldown key rides along in userInfo, in the form that recordDismissal takes.
    notice.userInfo = {{QStringLiteral("appBundleId"), bundleId},
                       {QStringLiteral("appName"), appName},
                       {QStringLiteral("cooldownKey"), cooldownKey}};
    // Removing first replaces any notice already shown under the same identifier.
    m_deps.notifications->remove(notice.identifier);
    m_deps.notifications->post(notice);
    log(QStringLiteral("Notification posted for ") + appName);
}
