#include "platform/permissions/PermissionReader.h"

#include "platform/permissions/PermissionChecks.h"

#include <QtConcurrent/QtConcurrentRun>

namespace {

// The worker holds its own share of the checks, so they outlive a reader
// that goes away while a reading runs.
PermissionReadings readNow(const std::shared_ptr<PermissionChecks>& checks, PermissionReader::Blocked blocked)
{
    PermissionReadings readings;
    readings.microphoneGranted = checks->microphoneGranted();
    if (!readings.microphoneGranted && blocked == PermissionReader::Blocked::read)
        readings.microphoneBlocked = checks->microphoneBlocked();
    readings.accessibilityTrusted = checks->accessibilityTrusted();
    return readings;
}

}  // namespace

PermissionReader::PermissionReader(std::shared_ptr<PermissionChecks> checks, Blocked blocked, QObject* parent)
    : QObject(parent)
    , m_checks(std::move(checks))
    , m_blocked(blocked)
{
    connect(&m_watcher, &QFutureWatcherBase::finished, this,
            [this] { emit readingsArrived(m_watcher.future().result()); });
}

// The watcher lets go of a running reading without waiting for it; the
// worker finishes on its own and its result is dropped.
PermissionReader::~PermissionReader() = default;

bool PermissionReader::read()
{
    if (m_watcher.isRunning())
        return false;
    m_watcher.setFuture(QtConcurrent::run(readNow, m_checks, m_blocked));
    return true;
}
