/*
 * Tests WendleLog, a process-wide logger aimed at a file by setPath. The first message written
 * after setPath replaces whatever an earlier launch left, behind a "=== Wendle started ==="
 * header. Each message becomes one time-stamped line, and line breaks inside a message become
 * tab-indented continuation lines. The file is kept private, and a link at its path is not written
 * through. tail(n) returns the last n bytes of this launch's log or nothing. A folder at the path
 * does not make logging fail, and concurrent writers produce only whole lines. The fixture removes
 * the test file first and afterwards points the global log back at the shared scratch log.
 */
#include "base/WendleLog.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so a missing file compares equal to "".
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class WendleLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        logPath = QDir(wendle::test::scratchDir()).filePath(QStringLiteral("log-under-test.log"));
        QFile::remove(logPath);
    }
    // The log path is global state, so it is pointed back at the suite's shared log for the tests
    // that follow.
    void TearDown() override { WendleLog::setPath(QDir(wendle::test::scratchDir()).filePath("wendle.log")); }
    QString logPath;
};

TEST_F(WendleLogTest, FirstMessageReplacesThePreviousLaunch)
{
    {
        QFile old(logPath);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("previous launch\n");
    }
    WendleLog::setPath(logPath);
    // What an earlier launch left is not this launch's log, so it is never read.
    EXPECT_FALSE(WendleLog::tail(65536).has_value());

    WendleLog::log(QStringLiteral("[Test] A"));
    const QList<QByteArray> lines = readFile(logPath).split('\n');
    // Three parts: the header, the message and the empty piece after the final '\n', so every line
    // ends in a newline.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "=== Wendle started ===");
    // The stamp has a 1- or 2-digit hour and anything up to ']', such as "[9:05:07 PM] [Test] A".
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\[\d{1,2}:\d{2}:\d{2}.*\] \[Test\] A$)"))
                    .match(QString::fromUtf8(lines[1]))
                    .hasMatch())
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].isEmpty());
}

TEST_F(WendleLogTest, EmptyMessageStillWritesItsTimeStamp)
{
    WendleLog::setPath(logPath);
    WendleLog::log(QString());
    const QList<QByteArray> lines = readFile(logPath).split('\n');
    ASSERT_EQ(lines.size(), 3);
    // Even an empty message gets its stamp followed by the separating space.
    EXPECT_TRUE(lines[1].endsWith("] ")) << lines[1].toStdString();
}

TEST_F(WendleLogTest, LineBreaksInAMessageCannotForgeALogLine)
{
    WendleLog::setPath(logPath);
    WendleLog::log(QStringLiteral("[Test] first\n[12:00:00 PM] forged\r\nthird"));
    const QList<QByteArray> lines = readFile(logPath).split('\n');
    // Five parts: header, "first", "forged", "third" and the trailing empty piece. The "\r" is
    // dropped and each continuation starts with a tab, so none of them can begin with '[' as a
    // real stamp does.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[2], "\t[12:00:00 PM] forged");
    EXPECT_EQ(lines[3], "\tthird");
}

TEST_F(WendleLogTest, FileIsPrivateAndALinkAtThePathIsNotFollowed)
{
    const QString target = QDir(wendle::test::scratchDir()).filePath(QStringLiteral("victim"));
    {
        QFile victim(target);
        ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
        victim.write("keep me");
    }
    // The log path is made a link to another file, whose contents must survive a logged message.
    ASSERT_TRUE(QFile::link(target, logPath));
    WendleLog::setPath(logPath);
    WendleLog::log(QStringLiteral("[Test] through a link"));
    EXPECT_EQ(readFile(target), "keep me");

    QFile::remove(logPath);
    WendleLog::setPath(logPath);
    WendleLog::log(QStringLiteral("[Test] plain"));
    // None of the group or other read and write bits may be set on a file the logger creates.
    EXPECT_EQ(QFileInfo(logPath).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
}

TEST_F(WendleLogTest, TailReturnsTheLastBytesOrNothing)
{
    WendleLog::setPath(logPath);
    // A missing file and an empty file both give nullopt, not an empty string.
    EXPECT_FALSE(WendleLog::tail(65536).has_value()) << "missing file";
    { QFile f(logPath); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); }
    EXPECT_FALSE(WendleLog::tail(65536).has_value()) << "empty file";

    // 3000 lines of about 50 bytes each come to roughly 150 KB, well past 64 KiB.
    for (int i = 0; i < 3000; ++i)
        WendleLog::log(QStringLiteral("[Test] line %1 with some padding text").arg(i));
    const QByteArray all = readFile(logPath);
    ASSERT_GT(all.size(), 65536);
    EXPECT_EQ(WendleLog::tail(65536)->toUtf8(), all.right(65536));
    // Asking for more than the file holds returns the whole file, header included.
    EXPECT_EQ(WendleLog::tail(all.size() * 2)->toUtf8(), all);
}

TEST_F(WendleLogTest, UnwritablePathNeverFails)
{
    // A directory sits where the file should be; logging must return normally and leave it as it
    // is.
    QDir().mkpath(logPath);  // a folder where the file should be
    WendleLog::setPath(logPath);
    WendleLog::log(QStringLiteral("[Test] goes to stdout only"));
    EXPECT_TRUE(QFileInfo(logPath).isDir());
}

TEST_F(WendleLogTest, ConcurrentWritersNeverInterleave)
{
    WendleLog::setPath(logPath);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < 250; ++i)
                WendleLog::log(QStringLiteral("[Thread%1] message %2").arg(t).arg(i));
        });
    for (auto& w : writers)
        w.join();
    const QList<QByteArray> lines = readFile(logPath).split('\n');
    // 4 threads × 250 messages = 1000 lines, plus the header and the trailing empty piece, gives
    // 1002.
    ASSERT_EQ(lines.size(), 1002);
    EXPECT_EQ(lines.count("=== Wendle started ==="), 1);
    const QRegularExpression shape(QStringLiteral(R"(^\[[^\]]+\] \[Thread\d\] message \d+$)"));
    for (int i = 1; i < 1001; ++i)
        EXPECT_TRUE(shape.match(QString::fromUtf8(lines[i])).hasMatch()) << lines[i].toStdString();
}

}  // namespace
