// The real app's diagnostic log across launches: the log of the launch before
// (a crash's, say) is kept beside the new one, and both stay the user's own.
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The app's log sits at a fixed place in /tmp, where the binaries other tests
// start at the same time write theirs. This process, and the launches it
// makes, get a /tmp of their own: a fresh folder holding a link to each entry
// of the real one (the display's socket, the services' folders), so only
// what is made here after the start stays private. Done before main, while
// the process has a single thread, as a new mount namespace requires.
bool privateTmp()
{
    const char* stage = "/mnt";
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0
        || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("tmpfs", stage, "tmpfs", 0, "mode=0755") != 0)
        return false;
    const QString outer = QStringLiteral("/mnt/outer");
    const QString inner = QStringLiteral("/mnt/tmp");
    if (!QDir().mkpath(outer) || !QDir().mkpath(inner)
        || ::mount("/tmp", "/mnt/outer", nullptr, MS_BIND | MS_REC, nullptr) != 0)
        return false;
    QDirIterator entries(outer, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QFileInfo entry(entries.next());
        if (!entry.fileName().startsWith(QStringLiteral("wendle.log")))
            QFile::link(entry.filePath(), QDir(inner).filePath(entry.fileName()));
    }
    return ::chmod("/mnt/tmp", 01777) == 0 && ::mount("/mnt/tmp", "/tmp", nullptr, MS_BIND, nullptr) == 0;
}

const bool hasPrivateTmp = privateTmp();

// A launch of the app, from its start to the end its SIGTERM brings.
QString launchUntilStartedThenQuit()
{
    QProcess app;
    app.setProcessEnvironment(wendle::test::appEnvironment());
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(WENDLE_BINARY, {});
    QString output;
    EXPECT_TRUE(wendle::test::waitUntil([&] {
        output += QString::fromUtf8(app.readAll());
        return output.contains(QStringLiteral("[App] started; running the launch tasks"));
    }, std::chrono::seconds(90))) << output.toStdString();
    app.terminate();
    if (!app.waitForFinished(30000))
        app.kill();
    return output + QString::fromUtf8(app.readAll());
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Permission bits and owner, as `ls -l` shows them.
std::pair<mode_t, uid_t> modeOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {0, 0};
    return {info.st_mode & 07777, info.st_uid};
}

TEST(LogFiles, TheLaunchBeforeKeepsItsLogBesideTheNewOneBothPrivate)
{
    if (!hasPrivateTmp)
        GTEST_SKIP() << "needs root for a /tmp of its own";
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    const QString log = QStringLiteral("/tmp/wendle.log");
    const QString previous = QStringLiteral("/tmp/wendle.log.1");
    ASSERT_FALSE(QFile::exists(log));

    launchUntilStartedThenQuit();
    const QByteArray firstRun = contentOf(log);
    ASSERT_TRUE(firstRun.startsWith("=== Wendle started ===")) << firstRun.toStdString();
    ASSERT_TRUE(firstRun.contains("[App] started; running the launch tasks"));
    EXPECT_FALSE(QFile::exists(previous));

    launchUntilStartedThenQuit();
    EXPECT_EQ(contentOf(previous), firstRun) << "the first launch's log, whole, beside the new one";
    const QByteArray secondRun = contentOf(log);
    EXPECT_TRUE(secondRun.startsWith("=== Wendle started ===")) << secondRun.toStdString();
    EXPECT_TRUE(secondRun.contains("[App] started; running the launch tasks"));
    EXPECT_NE(secondRun, firstRun);
    for (const QString& path : {log, previous}) {
        const auto [mode, owner] = modeOf(path);
        EXPECT_EQ(mode, mode_t(0600)) << path.toStdString() << " is readable by others: " << std::oct << mode;
        EXPECT_EQ(owner, ::geteuid()) << path.toStdString();
    }

    // A third launch: the second one's log moves beside it, the first's goes.
    launchUntilStartedThenQuit();
    EXPECT_EQ(contentOf(previous), secondRun);
}

}  // namespace
