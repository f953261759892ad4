#include "base/WendleLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTime>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace WendleLog {
namespace {

struct LogFile {
    std::mutex lock;
    QString path;  // empty: the user's own place, found at the first message
    int fd = -1;   // kept open until the process ends once a launch has started the file
    bool toldUnwritable = false;  // the one word on standard error when the file cannot be written
};

LogFile& logFile()
{
    static LogFile file;
    return file;
}

// Medium time style: the locale's short time format with seconds.
QString mediumTime()
{
    const QLocale locale = QLocale::system();
    QString format = locale.timeFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1Char('s'))) {
        const qsizetype minutes = format.indexOf(QLatin1String("mm"));
        if (minutes >= 0)
            format.insert(minutes + 2, QLatin1String(":ss"));
    }
    return locale.toString(QTime::currentTime(), format);
}

// A message's own line breaks must not start what looks like a new log line,
// so continuation lines are indented with a tab (real lines start with '[').
QString withoutForgeableLines(const QString& message)
{
    if (!message.contains(QLatin1Char('\n')) && !message.contains(QLatin1Char('\r')))
        return message;
    QString out = message;
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    out.replace(QLatin1Char('\n'), QLatin1String("\n\t"));
    return out;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0)
            return false;
        data += n;
        left -= n;
    }
    return true;
}

// Keeps the previous launch's file beside the path, as "<path>.1" (replacing
// the one before), so the log of a launch that crashed survives the next
// start. Only this user's own regular file is moved, never through a link,
// and it stays private to the user.
void keepPreviousFile(const QByteArray& native)
{
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
        ::fchmod(fd, S_IRUSR | S_IWUSR);
        const QByteArray previous = native + QByteArrayLiteral(".1");
        ::rename(native.constData(), previous.constData());
    }
    ::close(fd);
}

// The log's folder, made private to the user when it is made here; one that
// exists already is left as its owner set it.
void makeFolderFor(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (QFileInfo::exists(folder))
        return;
    QDir().mkpath(QFileInfo(folder).absolutePath());
    ::mkdir(QFile::encodeName(folder).constData(), S_IRWXU);
}

// Starts this launch's file, the previous launch's kept beside it. Never
// follows a link planted at the path, and keeps the file private to the user.
int startFile(const QString& path)
{
    makeFolderFor(path);
    const QByteArray native = QFile::encodeName(path);
    keepPreviousFile(native);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_APPEND,
                          S_IRUSR | S_IWUSR);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    writeAll(fd, QByteArrayLiteral("=== Wendle started ===\n"));
    return fd;
}

// A log that cannot be written would otherwise leave no trace at all: the
// user hears of it once, on standard error, however many lines are lost.
void tellUnwritableOnce(LogFile& file, int error)
{
    if (file.toldUnwritable)
        return;
    file.toldUnwritable = true;
    const QByteArray text = QByteArrayLiteral("Wendle: cannot write the log ") + QFile::encodeName(file.path)
                            + QByteArrayLiteral(" (") + QByteArray(std::strerror(error))
                            + QByteArrayLiteral("); messages go to standard output only.\n");
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
    std::fflush(stderr);
}

}  // namespace

QString defaultPath()
{
    QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    if (stateHome.isEmpty() || !QDir::isAbsolutePath(stateHome))
        stateHome = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(stateHome + QStringLiteral("/Wendle/wendle.log"));
}

void log(const QString& message)
{
    const QString text = withoutForgeableLines(message);
    const QByteArray line = (QLatin1Char('[') + mediumTime() + QLatin1String("] ") + text + QLatin1Char('\n')).toUtf8();

    const QByteArray echo = (QLatin1String("[Wendle] ") + text + QLatin1Char('\n')).toUtf8();
    std::fwrite(echo.constData(), 1, static_cast<size_t>(echo.size()), stdout);
    std::fflush(stdout);

    LogFile& file = logFile();
    const std::lock_guard guard(file.lock);
    if (file.path.isEmpty())
        file.path = defaultPath();
    if (file.fd < 0) {
        errno = 0;
        file.fd = startFile(file.path);
        if (file.fd < 0)
            tellUnwritableOnce(file, errno != 0 ? errno : EINVAL);
    }
    if (file.fd < 0)
        return;
    writeAll(file.fd, line);
}

std::optional<QString> tail(qint64 maxBytes)
{
    QString filePath;
    struct stat own {};
    {
        LogFile& file = logFile();
        const std::lock_guard guard(file.lock);
        // Only the file this launch writes is ever read: nothing before the
        // first message, never a link or another user's file at the path.
        if (file.fd < 0 || ::fstat(file.fd, &own) != 0)
            return std::nullopt;
        ::fsync(file.fd);
        filePath = file.path;
    }
    const QByteArray native = QFile::encodeName(filePath);
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    QByteArray bytes;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_dev == own.st_dev && info.st_ino == own.st_ino
        && info.st_uid == ::geteuid() && maxBytes > 0) {
        const qint64 keep = std::min<qint64>(maxBytes, info.st_size);
        bytes.resize(keep);
        qint64 got = 0;
        while (got < keep) {
            const ssize_t n = ::pread(fd, bytes.data() + got, size_t(keep - got), off_t(info.st_size - keep + got));
            if (n <= 0)
                break;
            got += n;
        }
        bytes.truncate(got);
    }
    ::close(fd);
    if (bytes.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

QString path()
{
    LogFile& file = logFile();
    const std::lock_guard guard(file.lock);
    return file.path.isEmpty() ? defaultPath() : file.path;
}

void setPath(const QString& filePath)
{
    LogFile& file = logFile();
    const std::lock_guard guard(file.lock);
    if (file.fd >= 0) {
        ::close(file.fd);
        file.fd = -1;
    }
    file.path = filePath;
    file.toldUnwritable = false;
}

}  // namespace WendleLog
