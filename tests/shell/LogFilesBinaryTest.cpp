// The real app's diagnostic log across launches and users: each user's log
// in the user's own state folder, the log of the launch before (a crash's,
// say) kept beside it, both private to the user.
#include "FakeHttpServer.h"
#include "UserStates.h"
#include "base/WendleLog.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Another user's old log at /tmp/wendle.log is planted in this process's
// /tmp, which must not touch the /tmp of the binaries other tests start at the
// same time. This process, and the launches it makes, get a /tmp of their
// own: a fresh folder holding a link to each entry of the real one (the
// display's socket, the services' folders), so only what is made here after
// the start stays private. Done before main, while the process has a single
// thread, as a new mount namespace requires.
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

struct Printed {
    QString output;
    QString errors;
};

// A launch of the app, from its start to the end its SIGTERM brings: what it
// printed on standard output and on standard error.
Printed launchUntilStartedThenQuit(const QProcessEnvironment& env = wendle::test::appEnvironment())
{
    QProcess app;
    app.setProcessEnvironment(env);
    app.start(WENDLE_BINARY, {});
    Printed printed;
    EXPECT_TRUE(wendle::test::waitUntil([&] {
        printed.output += QString::fromUtf8(app.readAllStandardOutput());
        return printed.output.contains(QStringLiteral("[App] started; running the launch tasks"));
    }, std::chrono::seconds(90))) << printed.output.toStdString();
    app.terminate();
    if (!app.waitForFinished(30000))
        app.kill();
    printed.output += QString::fromUtf8(app.readAllStandardOutput());
    printed.errors = QString::fromUtf8(app.readAllStandardError());
    return printed;
}

// What `wendle --help` prints.
QString helpText()
{
    QProcess help;
    help.setProcessEnvironment(wendle::test::appEnvironment());
    help.start(WENDLE_BINARY, {QStringLiteral("--help")});
    EXPECT_TRUE(help.waitForFinished(60000));
    return QString::fromUtf8(help.readAllStandardOutput());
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
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    // The user's own log: in the state folder of the user's home.
    const QString log = WendleLog::defaultPath();
    const QString previous = log + QStringLiteral(".1");
    ASSERT_TRUE(log.startsWith(QDir::homePath() + QLatin1Char('/'))) << log.toStdString();
    ASSERT_FALSE(QFile::exists(log));

    launchUntilStartedThenQuit();
    const QByteArray firstRun = contentOf(log);
    ASSERT_TRUE(firstRun.startsWith("=== Wendle started ===")) << firstRun.toStdString();
    ASSERT_TRUE(firstRun.contains("[App] started; running the launch tasks"));
    EXPECT_FALSE(QFile::exists(previous));
    EXPECT_EQ(modeOf(QFileInfo(log).absolutePath()).first, mode_t(0700)) << "the log's folder, made by the app";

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

// A second user on the machine: the first one's log in /tmp, private to that
// user, neither stops this user's log nor is written over by it; --help says
// where this user's log is.
TEST(LogFiles, EachUserLogsToTheirOwnFileBesideAnotherUsersLog)
{
    if (!hasPrivateTmp)
        GTEST_SKIP() << "needs root for a /tmp of its own and a file of another user";
    const QString ownLog = WendleLog::defaultPath();
    const QString othersLog = QStringLiteral("/tmp/wendle.log");
    const QByteArray othersLines = "=== Wendle started ===\n[10:00:00] another user's launch\n";
    {
        QFile planted(othersLog);
        ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
        planted.write(othersLines);
    }
    const uid_t otherUser = 4242;
    ASSERT_EQ(::chown(QFile::encodeName(othersLog).constData(), otherUser, otherUser), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(othersLog).constData(), 0600), 0);

    launchUntilStartedThenQuit();
    const QByteArray ours = contentOf(ownLog);
    EXPECT_TRUE(ours.startsWith("=== Wendle started ===")) << ownLog.toStdString() << ": " << ours.toStdString();
    EXPECT_TRUE(ours.contains("[App] started; running the launch tasks"));
    EXPECT_EQ(modeOf(ownLog), std::make_pair(mode_t(0600), ::geteuid()));
    EXPECT_EQ(contentOf(othersLog), othersLines) << "the other user's log is theirs";
    EXPECT_EQ(modeOf(othersLog), std::make_pair(mode_t(0600), otherUser));
    EXPECT_FALSE(QFile::exists(othersLog + QStringLiteral(".1")));

    EXPECT_TRUE(helpText().contains(QLatin1Char('\n') + QStringLiteral("  ") + ownLog + QLatin1Char('\n')))
        << helpText().toStdString();
}

// A model that fails to load leaves the model and the reason in the log, as
// well as wherever the app shows it: here the recorded copy and the one the
// hub sends again are both no model at all.
TEST(LogFiles, AModelThatFailsToLoadIsLoggedWithItsReason)
{
    userstates::writeFreshStore(QStringLiteral(WENDLE_VERSION));
    userstates::addLocalModel();
    const QString copy =
        QDir(userstates::dataFolder()).filePath(QStringLiteral("Models/Whisper/tiny.en/ggml-tiny.en.bin"));
    const QByteArray notAModel(64 * 1024, 'x');
    {
        QFile broken(copy);
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write(notAModel);
    }
    wendle::test::FakeHttpServer hub;
    hub.setFallback([&](const wendle::test::RecordedRequest&) {
        auto response = wendle::test::FakeResponse::text(200, notAModel);
        response.contentType = "application/octet-stream";
        return response;
    });
    QProcessEnvironment env = wendle::test::appEnvironment();
    env.insert(QStringLiteral("WENDLE_MODEL_HUB_URL"), hub.baseUrl().toString() + QLatin1Char('/'));

    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(WENDLE_BINARY, {});
    const QString log = WendleLog::defaultPath();
    // The launch gives up on the model once the copy it fetched again fails too.
    const bool gaveUp = wendle::test::waitUntil([&] {
        return contentOf(log).contains("ensureModelReady: whisper-tiny.en failed");
    }, std::chrono::seconds(120));
    app.terminate();
    if (!app.waitForFinished(30000))
        app.kill();
    ASSERT_TRUE(gaveUp) << contentOf(log).toStdString() << app.readAll().toStdString();
    EXPECT_FALSE(hub.requests().isEmpty()) << "the copy was fetched again";

    const QString text = QString::fromUtf8(contentOf(log));
    const QStringList failures = text.split(QLatin1Char('\n')).filter(QStringLiteral("failed to load whisper-tiny.en: "));
    ASSERT_FALSE(failures.isEmpty()) << text.toStdString();
    EXPECT_TRUE(failures.last().endsWith(QStringLiteral(": The server sent a file that is not a Whisper model")))
        << failures.last().toStdString();
}

// A log that cannot be written (here a file stands where its folder goes):
// the app runs on, and says so once on standard error, naming the file.
TEST(LogFiles, ALogThatCannotBeWrittenIsSaidOnceOnStandardError)
{
    const QString ownLog = WendleLog::defaultPath();
    const QString folder = QFileInfo(ownLog).absolutePath();
    QDir().mkpath(QFileInfo(folder).absolutePath());
    {
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }

    const Printed printed = launchUntilStartedThenQuit();
    EXPECT_TRUE(printed.output.contains(QStringLiteral("[App] started; running the launch tasks")));
    const QRegularExpression told(QStringLiteral("^Wendle: cannot write the log %1 \\(.+\\); messages go to standard "
                                                 "output only\\.$")
                                      .arg(QRegularExpression::escape(ownLog)),
                                  QRegularExpression::MultilineOption);
    int times = 0;
    for (auto match = told.globalMatch(printed.errors); match.hasNext(); match.next())
        ++times;
    EXPECT_EQ(times, 1) << printed.errors.toStdString();
}

}  // namespace
