/*
 * Gives a test a size-limited tmpfs at a folder. The constructor first moves the thread into a
 * private mount namespace, then mounts the tmpfs there. fill() uses up the free space with a
 * filler file, makeRoom() deletes that file, and the destructor detaches the mount only when
 * construction succeeded.
 */
#include "support/SmallVolume.h"

#include <QDir>
#include <QFile>

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Mounts made from here on stay inside this thread and what it starts.
QString enterPrivateMounts()
{
    // The static makes unshare run once per process; later volumes reuse its outcome, a failure
    // included.
    static const QString failure = [] {
        if (::unshare(CLONE_NEWNS) != 0)
            return QStringLiteral("unshare(CLONE_NEWNS): ") + QString::fromLocal8Bit(std::strerror(errno));
        // Without recursive private propagation, the tmpfs mount could propagate back to the
        // shared parent namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return QStringLiteral("making / private: ") + QString::fromLocal8Bit(std::strerror(errno));
        return QString();
    }();
    return failure;
}

}  // namespace

SmallVolume::SmallVolume(const QString& folder, qint64 bytes)
    : m_folder(folder), m_filler(QDir(folder).filePath(QStringLiteral(".filler")))
{
    m_error = enterPrivateMounts();
    if (!m_error.isEmpty())
        return;
    QDir().mkpath(folder);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0)
        m_error = QStringLiteral("mounting a tmpfs at ") + folder + QStringLiteral(": ") +
                  QString::fromLocal8Bit(std::strerror(errno));
}

SmallVolume::~SmallVolume()
{
    if (m_error.isEmpty())
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

bool SmallVolume::fill()
{
    const int fd = ::open(QFile::encodeName(m_filler).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Large blocks first, then single pages, until not one more byte fits.
    const std::vector<char> block(1 << 20, 'f');
    for (const std::size_t size : {block.size(), std::size_t(4096), std::size_t(1)}) {
        while (true) {
            const ssize_t written = ::write(fd, block.data(), size);
            if (written < 0 && errno == EINTR)
                continue;
            // A short write and a failure such as ENOSPC both end this block size and move on to
            // the next smaller one.
            if (written < static_cast<ssize_t>(size))
                break;
        }
    }
    ::close(fd);
    // Success is measured by statvfs, so space left after all three passes gives false.
    return freeBytes() == 0;
}

void SmallVolume::makeRoom()
{
    QFile::remove(m_filler);
}

qint64 SmallVolume::freeBytes() const
{
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(m_folder).constData(), &info) != 0)
        return -1;
    // f_bavail counts blocks of f_frsize bytes: e.g. 3 blocks of 4096 give 12288.
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}
