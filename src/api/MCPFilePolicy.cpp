#include "api/MCPFilePolicy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

namespace {

QString errorText(int error)
{
    return QString::fromStdString(std::error_code(error, std::generic_category()).message());
}

bool isBelow(const QString& path, const QString& root)
{
    if (root.isEmpty())
        return false;
    if (root == QLatin1String("/"))
        return true;
    return path == root || path.startsWith(root + u'/');
}

QStringList cleaned(const QStringList& roots)
{
    QStringList result;
    for (const QString& root : roots) {
        if (QDir::isAbsolutePath(root))
            result << QDir::cleanPath(root);
    }
    return result;
}

QString relativeRefusal()
{
    return QStringLiteral("The 'path' must be absolute (or start with ~/).");
}

// An escape: a step that would leave the folder walked from.
bool leftTheRoot(int error)
{
    return error == EXDEV || error == ELOOP;
}

// Opens `relative` one step at a time below `root`, following no link at
// all; for kernels without openat2.
int openStepwise(int root, const QByteArray& relative, int flags)
{
    FileDescriptor current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    const QList<QByteArray> steps = relative.split('/');
    for (qsizetype i = 0; i < steps.size() && current.isValid(); ++i) {
        const QByteArray& step = steps[i];
        if (step == "..") {
            errno = EXDEV;
            return -1;
        }
        const bool last = i + 1 == steps.size();
        const int stepFlags = (last ? flags : O_PATH | O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC;
        const int next = ::openat(current.get(), step.constData(), stepFlags);
        if (next < 0) {
            // A link met on the way, with O_DIRECTORY, reads as no folder.
            struct stat info {};
            if (::fstatat(current.get(), step.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
                errno = ELOOP;
            return -1;
        }
        current = FileDescriptor(next);
    }
    return current.release();
}

// Opens `relative` below the folder `root` with the kernel refusing any step
// (a "..", an absolute or a relative link) that would leave it; errno tells
// why not (EXDEV or ELOOP for an escape).
int openBeneath(int root, const QByteArray& relative, int flags)
{
    const QByteArray path = relative.isEmpty() ? QByteArray(".") : relative;
    open_how how{};
    how.flags = quint64(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd;
    // EAGAIN: a rename during the walk, which the kernel will not vouch
    // for; a few tries, then the walk counts as failed.
    int tries = 0;
    do {
        fd = ::syscall(SYS_openat2, root, path.constData(), &how, sizeof how);
    } while (fd < 0 && (errno == EINTR || errno == EAGAIN) && ++tries < 200);
    if (fd < 0 && errno == ENOSYS)
        return openStepwise(root, path, flags);
    return int(fd);
}

// An allowed folder holding `path`, opened, where it really lies, and the
// path's rest below it.
struct Anchor {
    FileDescriptor root;
    QString realRoot;
    QByteArray relative;
};

std::optional<Anchor> anchorFor(const QString& path, const QStringList& roots)
{
    for (const QString& root : cleaned(roots)) {
        const QString real = QFileInfo(root).canonicalFilePath();
        for (const QString& form : {root, real}) {
            if (form.isEmpty() || !isBelow(path, form))
                continue;
            const int fd = ::open(QFile::encodeName(real).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0)
                continue;
            const QString rest = path.mid(form.size()).section(u'/', 0, -1, QString::SectionSkipEmpty);
            return Anchor{FileDescriptor(fd), real, QFile::encodeName(rest)};
        }
    }
    return std::nullopt;
}

// Opens `relative` below the anchor's folder. A link on the way that the
// kernel will not follow beneath it (an absolute one, even when it points
// back inside) is resolved by name and the walk made again along the
// resolved path: whatever that name resolves to by then, the second walk
// is again refused anything outside.
int openBelow(const Anchor& anchor, const QByteArray& relative, int flags)
{
    const int fd = openBeneath(anchor.root.get(), relative, flags);
    if (fd >= 0 || !leftTheRoot(errno))
        return fd;
    const QString real = QFileInfo(anchor.realRoot + u'/' + QFile::decodeName(relative)).canonicalFilePath();
    if (real.isEmpty() || !isBelow(real, anchor.realRoot)) {
        errno = EXDEV;
        return -1;
    }
    const QString rest = real.mid(anchor.realRoot.size()).section(u'/', 0, -1, QString::SectionSkipEmpty);
    return openBeneath(anchor.root.get(), QFile::encodeName(rest), flags);
}

QString realPathOf(int fd)
{
    return QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget();
}

}  // namespace

namespace MCPFilePolicy {

QString expandHome(const QString& path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

OpenedFile openForReading(const QString& argument, const QStringList& roots, qint64 maxBytes)
{
    const QString expanded = expandHome(argument);
    if (!QDir::isAbsolutePath(expanded))
        return {{}, {}, relativeRefusal()};
    const QString path = QDir::cleanPath(expanded);
    // The same answer whether or not the file exists, so a refusal tells
    // nothing about folders the agent may not read.
    const QString outside = QStringLiteral("Wendle reads only files in the folders it allows (%1); %2 is outside them.")
                                .arg(cleaned(roots).join(QStringLiteral(", ")), path);
    const QString unreadable = QStringLiteral("Couldn't read an audio file at %1.").arg(path);
    std::optional<Anchor> anchor = anchorFor(path, roots);
    if (!anchor)
        return {{}, {}, outside};
    // Non-blocking, so a FIFO planted under the name cannot hold the open.
    FileDescriptor file(openBelow(*anchor, anchor->relative, O_RDONLY | O_NONBLOCK | O_NOCTTY));
    if (!file.isValid())
        return {{}, {}, leftTheRoot(errno) ? outside : unreadable};
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return {{}, {}, unreadable};
    if (info.st_size > maxBytes) {
        return {{}, {}, QStringLiteral("%1 is larger than the %2 MiB a transcription may read.")
                            .arg(path, QString::number(maxBytes / (1024 * 1024)))};
    }
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    const QString real = realPathOf(file.get());
    return {std::move(file), real.isEmpty() ? path : real, {}};
}

WriteTarget openForWriting(const QString& target, const QStringList& roots)
{
    if (!QDir::isAbsolutePath(target))
        return {{}, {}, {}, relativeRefusal()};
    const QString path = QDir::cleanPath(target);
    WriteTarget refused{{}, {}, path, {}};
    const QString outside = QStringLiteral("Wendle writes audio only into the folders it allows (%1); %2 is outside them.")
                                .arg(cleaned(roots).join(QStringLiteral(", ")), path);
    const QString notAFile = QStringLiteral("Couldn't write audio to %1: not a regular file").arg(path);
    std::optional<Anchor> anchor = anchorFor(path, roots);
    if (!anchor) {
        refused.refusal = outside;
        return refused;
    }
    QList<QByteArray> folders = anchor->relative.split('/');
    const QByteArray name = folders.takeLast();
    if (name.isEmpty()) {
        refused.refusal = notAFile;
        return refused;
    }
    // Each folder is opened from the allowed one, so whatever it is swapped
    // for, what is opened lies below it; a missing one is made inside the
    // folder opened just before.
    FileDescriptor folder(::fcntl(anchor->root.get(), F_DUPFD_CLOEXEC, 0));
    QByteArray walked;
    for (const QByteArray& step : folders) {
        walked += (walked.isEmpty() ? QByteArray() : QByteArray("/")) + step;
        int next = openBelow(*anchor, walked, O_PATH | O_DIRECTORY);
        if (next < 0 && errno == ENOENT) {
            if (::mkdirat(folder.get(), step.constData(), 0777) != 0 && errno != EEXIST) {
                refused.refusal = QStringLiteral("Couldn't write audio to %1: the folder %2 could not be created (%3)")
                                      .arg(path, QString::fromUtf8(step), errorText(errno));
                return refused;
            }
            next = openBelow(*anchor, walked, O_PATH | O_DIRECTORY);
        }
        if (next < 0) {
            const int error = errno;
            refused.refusal = leftTheRoot(error) ? outside
                                                 : QStringLiteral("Couldn't write audio to %1: %2").arg(path, errorText(error));
            return refused;
        }
        folder = FileDescriptor(next);
    }
    struct stat info {};
    if (::fstatat(folder.get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(info.st_mode)) {
        refused.refusal = notAFile;
        return refused;
    }
    return {std::move(folder), QFile::decodeName(name), path, {}};
}

QString write(const WriteTarget& target, const QByteArray& data, unsigned mode)
{
    const QByteArray name = QFile::encodeName(target.name);
    // Short and of one length whatever the target's name, so a name that
    // takes all of NAME_MAX is written as any other.
    const QByteArray part = ".wendle-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0')
        + ".part";
    // A file replaced keeps its mode (a private file stays private); a new
    // one gets `mode` less the user's umask, as open() applies it.
    struct stat existing {};
    const bool replacing = ::fstatat(target.folder.get(), name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISREG(existing.st_mode);
    FileDescriptor file(::openat(target.folder.get(), part.constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                 mode_t(replacing ? (existing.st_mode & 0600) : mode)));
    if (!file.isValid())
        return errorText(errno);
    if (replacing && ::fchmod(file.get(), existing.st_mode & 07777) != 0) {
        const QString reason = errorText(errno);
        ::unlinkat(target.folder.get(), part.constData(), 0);
        return reason;
    }
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t step = ::write(file.get(), data.constData() + written, size_t(data.size() - written));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0) {
            const QString reason = errorText(step < 0 ? errno : ENOSPC);
            ::unlinkat(target.folder.get(), part.constData(), 0);
            return reason;
        }
        written += step;
    }
    if (::fsync(file.get()) != 0 || ::close(file.release()) != 0
        || ::renameat(target.folder.get(), part.constData(), target.folder.get(), name.constData()) != 0) {
        const QString reason = errorText(errno);
        ::unlinkat(target.folder.get(), part.constData(), 0);
        return reason;
    }
    return {};
}

}  // namespace MCPFilePolicy
