/*
 * Lists the running processes whose name maps to a known meeting application by walking the
 * numeric directories of /proc in name order. Each process is matched first by its comm name, then
 * by the file name its exe link points to. Processes matching neither are left out, so every entry
 * carries a mapped bundle id.
 */
#include "meetings/detection/LiveDetectionSources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QList<RunningProcess> runningMeetingApps()
{
    QList<RunningProcess> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        QString command;
        // An unreadable comm file leaves the command empty, so only the executable name can still
        // match.
        if (comm.open(QIODevice::ReadOnly))
            command = QString::fromUtf8(comm.readAll()).trimmed();
        const QString executable = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).fileName();
        std::optional<QString> bundleId = MeetingApps::bundleIdForProcess(command);
        if (!bundleId && !executable.isEmpty())
            bundleId = MeetingApps::bundleIdForProcess(executable);
        if (bundleId)
            found.append({pid, *bundleId});
    }
    return found;
}
