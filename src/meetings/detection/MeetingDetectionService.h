#pragma once

#include "meetings/detection/MeetingApps.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppState;
class NotificationCenter;

// Tells whether another process is recording from the default input.
class MicActivityMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

signals:
    void runningChanged();
};

struct RunningProcess {
    qint64 pid = 0;
    QString bundleId;  // of MeetingApps, already mapped from the Linux name
};

struct DesktopWindow {
    qint64 pid = 0;
    std::optional<QString> title;  // none when the window has no readable title
};

struct MeetingDetectionDependencies {
    std::unique_ptr<MicActivityMonitor> mic;
    // The known applications among the running processes, in process order.
    std::function<QList<RunningProcess>()> runningApps;
    // The shown windows; none when there is no display to ask.
    std::function<std::optional<QList<DesktopWindow>>()> windows;
    NotificationCenter* notifications = nullptr;  // not owned
    std::function<bool()> recorderActive;
    std::function<void(const QString& event, const QVariantMap& properties)> analytics;
    std::chrono::milliseconds debounce{5000};
    std::chrono::seconds cooldown{1800};
    std::function<QDateTime()> now;
    qint64 ownPid = 0;
};

// Notices a meeting under way (another process keeps the microphone for the
// debounce time while a known meeting application shows a meeting window or
// a browser shows a web meeting) and offers to record it in a notice.
// Dismissing a notice silences its application for the cooldown. Main thread.
class MeetingDetectionService : public QObject {
    Q_OBJECT
public:
    explicit MeetingDetectionService(MeetingDetectionDependencies dependencies, QObject* parent = nullptr);
    ~MeetingDetectionService() override;

    static MeetingDetectionService& shared();
    static bool isInstalled();
    // The process's one instance. It owns running work, so once installed it
    // is never replaced: a later call is refused (and logged) and answers false.
    static bool installShared(std::unique_ptr<MeetingDetectionService> service);

    void setup(AppState& appState);
    void requestAuthorizationAndStartMonitoring();
    void stopMonitoring();
    void recordDismissal(const QString& cooldownKey);

    bool isMonitoring() const { return m_isMonitoring; }

    static QString notificationIdentifier(const QString& bundleId);

private:
    void startMonitoring();
    void handleMicStateChange();
    void checkForMeetingApp();
    bool coolingDown(const QString& key) const;
    void postNotification(const QString& appName, const QString& bundleId, const QString& cooldownKey);

    MeetingDetectionDependencies m_deps;
    QPointer<AppState> m_appState;
    bool m_hasSetUp = false;
    bool m_isMonitoring = false;
    bool m_micWasActive = false;
    QHash<QString, QDateTime> m_cooldownPerApp;
    QTimer m_debounce;
};
