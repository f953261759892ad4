#pragma once

#include <QFutureWatcher>
#include <QObject>

#include <memory>

class PermissionChecks;

// What one look at the desktop found.
struct PermissionReadings {
    bool microphoneGranted = false;
    // Only looked at when the microphone is not granted and the reader was
    // asked for it.
    bool microphoneBlocked = false;
    bool accessibilityTrusted = false;
};

// Reads the permissions on a worker thread, so a slow sound server or D-Bus
// peer never stalls the window, and hands each reading back on the reader's
// own thread. One reading at a time: a poll that comes while one is under
// way is dropped rather than queued behind it.
class PermissionReader : public QObject {
    Q_OBJECT
public:
    enum class Blocked { skip, read };

    PermissionReader(std::shared_ptr<PermissionChecks> checks, Blocked blocked, QObject* parent = nullptr);
    ~PermissionReader() override;

    // Starts a reading unless one is under way; says whether it started.
    bool read();
    bool isReading() const { return m_watcher.isRunning(); }

signals:
    void readingsArrived(const PermissionReadings& readings);

private:
    std::shared_ptr<PermissionChecks> m_checks;
    Blocked m_blocked;
    QFutureWatcher<PermissionReadings> m_watcher;
};
