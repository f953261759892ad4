// The scratchpad file: debounced saves, the save on leaving, exact UTF-8
// bytes, an unreadable file kept aside instead of overwritten, and a save
// onto a full disk held and told until there is room.
#include "app/UnsavedChanges.h"
#include "support/SmallVolume.h"
#include "support/TestSupport.h"
#include "ui/main/Scratchpad.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Returns the file's bytes, or "<missing>" when the file cannot be opened, so a missing file never
// compares equal to an empty one.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class ScratchpadFile : public ::testing::Test {
protected:
    // The folder lies under the scratch directory. Several tests check that the pad creates it.
    const QString folder = QDir(wendle::test::scratchDir()).filePath("data/Wendle");
    const QString path = folder + "/scratchpad.txt";
    // The pads' failed saves are held in this shared tracker, which outlives each pad. Tests
    // trigger retries with retryNow.
    UnsavedChanges unsaved{std::chrono::hours(1)};
};

TEST_F(ScratchpadFile, NoFileMeansEmptyAndLeavingCreatesAnEmptyFile)
{
    Scratchpad pad(unsaved, path);
    pad.load();
    EXPECT_EQ(pad.text(), "");
    // load creates the folder even when there is no file to read.
    EXPECT_TRUE(QDir(folder).exists()) << "the folder is made when the file is located";
    // Saving empty text still writes a file of zero bytes.
    pad.saveNow();
    EXPECT_EQ(contents(path), QByteArray());
}

TEST_F(ScratchpadFile, TypingIsSavedOnceAfterThePause)
{
    // With a 200 ms pause, each edit restarts the wait, so the three edits give one write of the
    // last text.
    Scratchpad pad(unsaved, path, std::chrono::milliseconds(200));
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
    Scratchpad pad(unsaved, path, std::chrono::milliseconds(200));
    pad.setText("quick");
    // saveNow writes at once and cancels the pending debounced save.
    pad.saveNow();
    EXPECT_EQ(contents(path), "quick");
    EXPECT_FALSE(pad.hasPendingSave());
    QFile::remove(path);
    // The predicate is never true, so this just waits 300 ms, longer than the 200 ms pause, to
    // show the cancelled save never fires.
    wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(QFile::exists(path)) << "the cancelled save does not write again";
}

TEST_F(ScratchpadFile, TextSurvivesExactlyAcrossPages)
{
    // Multi-byte characters and a trailing line break, to check the bytes round-trip exactly.
    const QString text = QString::fromUtf8("Crème brûlée, Привет, 🙂\n");
    {
        Scratchpad pad(unsaved, path);
        pad.setText(text);
        pad.saveNow();
    }
    EXPECT_EQ(contents(path), text.toUtf8()) << "UTF-8, the line break kept, nothing added";
    Scratchpad next(unsaved, path);
    next.load();
    EXPECT_EQ(next.text(), text);
    // Clearing and saving leaves an empty file rather than removing it.
    next.clear();
    next.saveNow();
    EXPECT_EQ(contents(path), QByteArray());
}

TEST_F(ScratchpadFile, PendingSaveIsWrittenWhenThePadGoesAway)
{
    {
        // The 30 second pause never fires during the test, so only the destructor can write the
        // text.
        Scratchpad pad(unsaved, path, std::chrono::seconds(30));
        pad.setText("typed just before quitting");
    }
    EXPECT_EQ(contents(path), "typed just before quitting");
}

TEST_F(ScratchpadFile, RemovedFolderIsMadeAgain)
{
    Scratchpad pad(unsaved, path);
    pad.load();
    // The folder is removed after load, and saveNow must create it again.
    QDir(folder).removeRecursively();
    pad.setText("again");
    pad.saveNow();
    EXPECT_EQ(contents(path), "again");
}

TEST_F(ScratchpadFile, FileThatIsNotUtf8IsKeptAsideNotOverwritten)
{
    QDir().mkpath(folder);
    // The length is given explicitly, so exactly these ten bytes are written.
    const QByteArray latin1("caf\xe9 notes", 10);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(latin1);
    }
    Scratchpad pad(unsaved, path);
    pad.load();
    // The unreadable file is moved to the .corrupt name and the pad starts empty.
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
    // Each round writes new unreadable bytes at the path and loads them with a fresh pad.
    for (const QByteArray& unreadable : {first, second}) {
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(unreadable);
        }
        Scratchpad pad(unsaved, path);
        pad.load();
        EXPECT_EQ(pad.text(), "");
    }
    // The second file goes to .corrupt.1, because .corrupt is already taken.
    EXPECT_EQ(contents(path + ".corrupt"), first) << "the first one set aside is never replaced";
    EXPECT_EQ(contents(path + ".corrupt.1"), second);
}

// The disk is full when the pad saves: the file keeps the text saved
// before, the user is told the scratchpad is not saved, and once there is
// room the text as it is by then is written, also after the pad is gone.
TEST_F(ScratchpadFile, ASaveOntoAFullDiskIsToldHeldAndWrittenOnceThereIsRoom)
{
    // A small volume mounted at the folder, so that filling it makes saves fail.
    SmallVolume volume(folder, 256 * 1024);
    ASSERT_TRUE(volume.error().isEmpty()) << volume.error().toStdString();
    // The line is 21 bytes, so 200 repeats give 4200 bytes, which fit before the volume is filled.
    const QByteArray earlier = QByteArray("shopping: milk, eggs\n").repeated(200);
    {
        auto pad = std::make_unique<Scratchpad>(unsaved, path);
        pad->setText(QString::fromUtf8(earlier));
        pad->saveNow();
        ASSERT_EQ(contents(path), earlier);
        // After fill there is no room left, so the next save fails.
        ASSERT_TRUE(volume.fill());

        pad->setText(QString::fromUtf8(earlier) + "call the plumber");
        pad->saveNow();
        // The failed save leaves the earlier file whole instead of truncating it.
        EXPECT_EQ(contents(path), earlier) << "the last good file is whole";
        EXPECT_TRUE(unsaved.unsavedRecords().contains("scratchpad")) << unsaved.message().toStdString();
        EXPECT_TRUE(unsaved.message().contains("couldn't save your scratchpad")) << unsaved.message().toStdString();

        // The text changes while the save is held, and the retry must write this newer text.
        pad->setText("call the plumber at nine");
        unsaved.retryNow();
        EXPECT_EQ(contents(path), earlier) << "still no room";
        EXPECT_FALSE(unsaved.isEmpty());

        volume.makeRoom();
        unsaved.retryNow();
        EXPECT_EQ(contents(path), "call the plumber at nine") << "the text as it is when there is room";
        EXPECT_TRUE(unsaved.isEmpty()) << unsaved.message().toStdString();

        // With the volume full again, the pad is destroyed with new text. Its failed save stays
        // held in the tracker after the pad is gone.
        ASSERT_TRUE(volume.fill());
        pad->setText("last words before quitting");
    }  // the pad goes, its last save held
    EXPECT_EQ(contents(path), "call the plumber at nine");
    ASSERT_FALSE(unsaved.isEmpty()) << "the pad's last text is held after it is gone";
    volume.makeRoom();
    unsaved.retryNow();
    // The retry writes the text of the pad that no longer exists.
    EXPECT_EQ(contents(path), "last words before quitting");
    EXPECT_TRUE(unsaved.isEmpty());
}

// A save held on a full disk, then the Home page shown again and left: the
// page starts from the held text, not from the older file, and leaving it
// keeps that text held until it lands.
TEST_F(ScratchpadFile, APageShownWhileASaveIsHeldStartsFromTheHeldTextNotTheOlderFile)
{
    SmallVolume volume(folder, 256 * 1024);
    ASSERT_TRUE(volume.error().isEmpty()) << volume.error().toStdString();
    {
        Scratchpad first(unsaved, path);
        first.setText("older list");
        first.saveNow();
        ASSERT_TRUE(volume.fill());
        first.setText("newer list, typed on a full disk");
        first.saveNow();
        ASSERT_EQ(contents(path), "older list");
    }  // Home is left
    Scratchpad again(unsaved, path);
    again.load();
    // load takes the text held in the tracker over the older contents of the file.
    EXPECT_EQ(again.text(), "newer list, typed on a full disk");
    // The save fails again on the full volume, so the text stays held.
    again.saveNow();  // Home is left once more
    EXPECT_TRUE(unsaved.unsavedRecords().contains("scratchpad")) << "still no room";

    volume.makeRoom();
    unsaved.retryNow();
    EXPECT_EQ(contents(path), "newer list, typed on a full disk");
    EXPECT_TRUE(unsaved.isEmpty());
    Scratchpad later(unsaved, path);
    later.load();
    // Once nothing is held, load reads the file, which now has the newer text.
    EXPECT_EQ(later.text(), "newer list, typed on a full disk") << "read from the file once nothing is held";
}

}  // namespace
