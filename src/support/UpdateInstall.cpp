/*
 * Finds the self-contained install folder of a running executable, swaps a staged tree into that
 * folder by directory renames, and restarts the app through a shell once the current process has
 * exited. swap needs a staged folder that already holds bin/wendle. relaunchAfterExit starts
 * root/bin/wendle, so it runs whatever swap left there.
 */
#include "support/UpdateInstall.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace UpdateInstall {

QString selfContainedRoot(const QString& executablePath)
{
    const QFileInfo executable(executablePath);
    const QDir bin = executable.absoluteDir();
    if (bin.dirName() != QLatin1String("bin"))
        return {};
    QDir root = bin;
    if (!root.cdUp())
        return {};
    const QFileInfo rootInfo(root.absolutePath());
    const QFileInfo parentInfo(rootInfo.absolutePath());
    // Both the install folder and its parent must be writable because swap renames the folder
    // within the parent; for example, /opt/wendle/bin/wendle gives /opt/wendle only when the
    // manifest sits in /opt/wendle.
    if (!QFileInfo::exists(root.filePath(manifestName)) || !rootInfo.isWritable() || !parentInfo.isWritable())
        return {};
    return root.absolutePath();
}

bool swap(const QString& root, const QString& staged, QString* error)
{
    const QString old = root + QStringLiteral(".old");
    // Clears any leftover .old tree so that the rename of root below has a free name to move to.
    QDir(old).removeRecursively();
    if (!QFileInfo::exists(staged + QStringLiteral("/bin/wendle"))) {
        if (error)
            *error = QStringLiteral("The staged update is incomplete.");
        return false;
    }
    if (!QDir().rename(root, old)) {
        if (error)
            *error = QStringLiteral("The application folder could not be moved aside.");
        return false;
    }
    if (!QDir().rename(staged, root)) {
        // Moves the old tree back so that root keeps its previous contents.
        QDir().rename(old, root);
        if (error)
            *error = QStringLiteral("The update could not be moved into place.");
        return false;
    }
    QDir(old).removeRecursively();
    return true;
}

bool relaunchAfterExit(const QString& root, qint64 waitForPid)
{
    // The single-instance name is free once the old process has gone.
    const QString script = QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 0.2; done; exec \"$0\"").arg(waitForPid);
    // The script receives the executable path as $0, loops while kill -0 still finds the pid,
    // polling every 0.2 s, and then execs it; startDetached lets it outlive this process.
    return QProcess::startDetached(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, root + QStringLiteral("/bin/wendle")});
}

}  // namespace UpdateInstall
