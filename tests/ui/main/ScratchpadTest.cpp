// The scratchpad file: debounced saves, the save on leaving, exact UTF-8
// bytes, and an unreadable file kept aside instead of overwritten.
#include "support/TestSupport.h"
#include "ui/main/Scratchpad.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class ScratchpadFile : public ::testing::Test {
protected:
    const QString folder = QDir(wendle::test::scratchDir()).filePath("data/Wendle");
    const QString path = folder + "/scratchpad.txt";
};

TEST_F(ScratchpadFile, NoFileMeansEmptyAndLeavingCreatesAnEmptyFile)
{
    Scratchpad pad(path);
    pad.load();
    EXPECT_EQ(pad.text(), "");
    EXPECT_TRUE(QDir(folder).exists()) << "the folder is made when the file is located";
    pad.saveNow();
    EXPECT_EQ(contents(path), QByteArray());
}

TEST_F(ScratchpadFile, TypingIsSavedOnceAfterThePause)
{
    Scratchpad pad(path, std::chrono::milliseconds(200));
    pad.setText("a");
    pad.setText("ab");
    pad.setText("abc");
    EXPECT_FALSE(QFile::exists(path)) << "nothing is written while typing goes on";
    EXPECT_TRUE(wendle::test::waitUntil([&] { return QFile::exists(path); }));
    EXPECT_EQ(contents(path), "abc");
    EXPECT_FALSE(pad.hasPendingSave());
}

TEST_F(ScratchpadFile, LeavingWritesAtOnceAndCancelsThePendingSave)
{
    Scratchpad pad(path, std::chrono::milliseconds(200));
    pad.setText("quick");
    pad.saveNow();
    EXPECT_EQ(contents(path), "quick");
    EXPECT_FALSE(pad.hasPendingSave());
    QFile::remove(path);
    wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(QFile::exists(path)) << "the cancelled save does not write again";
}

TEST_F(ScratchpadFile, TextSurvivesExactlyAcrossPages)
{
    const QString text = QString::fromUtf8("Crème brûlée, Привет, 🙂\n");
    {
        Scratchpad pad(path);
        pad.setText(text);
        pad.saveNow();
    }
    EXPECT_EQ(contents(path), text.toUtf8()) << "UTF-8, the line break kept, nothing added";
    Scratchpad next(path);
    next.load();
    EXPECT_EQ(next.text(), text);
    next.clear();
    next.saveNow();
    EXPECT_EQ(contents(path), QByteArray());
}

TEST_F(ScratchpadFile, PendingSaveIsWrittenWhenThePadGoesAway)
{
    {
        Scratchpad pad(path, std::chrono::seconds(30));
        pad.setText("typed just before quitting");
    }
    EXPECT_EQ(contents(path), "typed just before quitting");
}

TEST_F(ScratchpadFile, RemovedFolderIsMadeAgain)
{
    Scratchpad pad(path);
    pad.load();
    QDir(folder).removeRecursively();
    pad.setText("again");
    pad.saveNow();
    EXPECT_EQ(contents(path), "again");
}

TEST_F(ScratchpadFile, FileThatIsNotUtf8IsKeptAsideNotOverwritten)
{
    QDir().mkpath(folder);
    const QByteArray latin1("caf\xe9 notes", 10);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(latin1);
    }
    Scratchpad pad(path);
    pad.load();
    EXPECT_EQ(pad.text(), "") << "starts empty";
    EXPECT_EQ(contents(path + ".corrupt"), latin1);
    pad.setText("new");
    pad.saveNow();
    EXPECT_EQ(contents(path), "new");
    EXPECT_EQ(contents(path + ".corrupt"), latin1) << "the old text is still there";
}

TEST_F(ScratchpadFile, EachUnreadableFileIsKeptUnderANameOfItsOwn)
{
    QDir().mkpath(folder);
    const QByteArray first("caf\xe9 notes", 10);
    const QByteArray second("na\xefve list", 10);
    for (const QByteArray& unreadable : {first, second}) {
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(unreadable);
        }
        Scratchpad pad(path);
        pad.load();
        EXPECT_EQ(pad.text(), "");
    }
    EXPECT_EQ(contents(path + ".corrupt"), first) << "the first one set aside is never replaced";
    EXPECT_EQ(contents(path + ".corrupt.1"), second);
}

}  // namespace
