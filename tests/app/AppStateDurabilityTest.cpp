/*
 * Runs a separate child program that saves app state into a SQLite store, stops it from outside,
 * then reopens the store to check what survived. In "burst" mode the child prints one id per line,
 * and after a SIGKILL every printed id must be found in the stored dictation history. In "pending"
 * mode it prints a single meeting id while that save is still waiting, and SIGTERM or SIGINT must
 * still get the meeting written before a normal exit.
 */
#include "app/DefaultsStore.h"
#include "app/RecordListLoader.h"
#include "base/records/TranscriptionEntry.h"
#include "meetings/records/MeetingEntry.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

namespace {

class DurabilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scratch = wendle::test::scratchDir();
        storePath = QDir(scratch).filePath(QStringLiteral("child-defaults.sqlite3"));
        child.setProgram(QStringLiteral(WENDLE_STATE_WRITER_CHILD));
    }

    // Lines the child has finished printing so far.
    QStringList readLines()
    {
        // Output arrives in pieces, so it builds up in the buffer and only text up to the last
        // newline is split, which means a half-printed id is never returned; the buffer is never
        // trimmed, so each call returns every complete line since the start.
        buffer += child.readAllStandardOutput();
        QStringList lines;
        const qsizetype end = buffer.lastIndexOf('\n');
        if (end < 0)
            return lines;
        for (const QByteArray& line : buffer.left(end).split('\n'))
            lines.append(QString::fromLatin1(line));
        return lines;
    }

    QString scratch, storePath;
    QProcess child;
    QByteArray buffer;
};

TEST_F(DurabilityTest, KillingTheProcessMidBurstLosesNoCompletedSave)
{
    child.setArguments({QStringLiteral("burst"), storePath, scratch});
    child.start();
    ASSERT_TRUE(child.waitForStarted());
    // Waiting for 150 lines makes the kill land mid-burst, with many saves already reported.
    ASSERT_TRUE(wendle::test::waitUntil([&] { return readLines().size() >= 150; }, std::chrono::seconds(60)));
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished());
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    const QStringList saved = readLines();

    DefaultsStore reopened(storePath);
    // It starts true so the check below proves the loader cleared it.
    bool unreadable = true;
    const QList<TranscriptionEntry> history = loadArrayFromDefaults<TranscriptionEntry>(
        reopened, QStringLiteral("transcriptionHistory"), QStringLiteral("transcription history"), &unreadable);
    EXPECT_FALSE(unreadable);
    QSet<QString> stored;
    for (const TranscriptionEntry& e : history)
        stored.insert(e.id.toString(QUuid::WithoutBraces).toUpper());
    for (const QString& id : saved)
        EXPECT_TRUE(stored.contains(id)) << id.toStdString() << " was reported saved but is gone";
    // At least as many, not exactly: saves can complete after the last line was printed and before
    // the kill.
    EXPECT_GE(history.size(), saved.size());
}

TEST_F(DurabilityTest, TerminationWritesTheSaveStillWaiting)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        // Each signal starts clean; otherwise old output and the earlier round's store would leak
        // into the checks.
        buffer.clear();
        QFile::remove(storePath);
        child.setArguments({QStringLiteral("pending"), storePath, scratch});
        child.start();
        ASSERT_TRUE(child.waitForStarted());
        ASSERT_TRUE(wendle::test::waitUntil([&] { return readLines().size() == 1; }, std::chrono::seconds(30)));
        const QString id = readLines().first();
        ::kill(static_cast<pid_t>(child.processId()), signal);
        ASSERT_TRUE(child.waitForFinished());
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << signal;

        DefaultsStore reopened(storePath);
        const QList<MeetingEntry> meetings =
            loadArrayFromDefaults<MeetingEntry>(reopened, QStringLiteral("meetings"), QStringLiteral("meeting"));
        ASSERT_EQ(meetings.size(), 1) << signal;
        EXPECT_EQ(meetings.first().id.toString(QUuid::WithoutBraces).toUpper(), id);
    }
}

}  // namespace
