// The STORAGE card over real folders: meetings of both layouts and notes move
// with the output folder, all or nothing, and a new launch finds them there.
#include "SettingsFixture.h"
#include "base/WendleLog.h"
#include "base/records/JsonValues.h"
#include "support/SmallVolume.h"
#include "ui/settings/OutputFolderMove.h"
#include "ui/settings/StorageSettingsModel.h"

#include <QFile>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Unlike the plain fixture, this state is given a Documents folder under the home directory, so
// the default output folder lies there (~/Documents/Wendle) and tests can move it elsewhere.
class StorageSettings : public SettingsFixture {
protected:
    StorageSettings()
    {
        // Computed once, so each reopen() hands the same folder to the new state.
        documents = QDir(QDir::homePath()).filePath("Documents");
        reopen();
    }

    // A new launch over the same store and folders.
    void reopen()
    {
        // Resetting first means only one AppState works over the store at a time.
        state.reset();
        AppState::Options options;
        options.store = store.get();
        options.documentsDirectory = documents;
        state = std::make_unique<AppState>(std::move(options));
    }

    // Parent folders are created first because meeting paths are nested. The default content
    // "text" is what the cross-disk test reads back from the transcript.
    static void write(const QString& path, const QByteArray& bytes = "text")
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // An ASSERT in a void helper leaves only the helper, not the calling test.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // One meeting of the flat layout, one of the current export, one note.
    void seed()
    {
        // All paths hang off the state's current output folder, so seed must run after any
        // SmallVolume has been set up at that folder.
        const QString root = state->summaryDirectory();
        write(root + "/Meetings/2026-12-01 Standup/summary.md", "# Standup");
        write(root + "/Meetings/2026-12-01 Standup/transcript.md");
        write(root + "/Meetings/2026-12-02 Review/summary.md", "# Review");
        // The flat meeting names its summary file by a path relative to the output folder. The
        // current one names only its export folder. A move has to resolve both forms to find what
        // to carry.
        MeetingEntry flat;
        flat.id = QUuid::createUuid();
        flat.summaryFilePath = "Meetings/2026-12-01 Standup/summary.md";
        MeetingEntry current;
        current.id = QUuid::createUuid();
        current.exportFolderName = "2026-12-02 Review";
        state->setMeetings({flat, current});
        // Meetings are saved to the store and the note is written at once through
        // flushPendingSaves, so both exist on disk before any move.
        state->saveMeetings();
        NoteEntry note{QUuid::createUuid(), "Groceries", "milk", QDateTime::currentDateTime(),
                       QDateTime::currentDateTime(), 3.0, "en", {}};
        state->addNote(note);
        state->flushPendingSaves();
        // Guards the seed: without the note file on disk, the later checks that notes moved would
        // prove nothing.
        ASSERT_FALSE(QDir(root + "/Notes/default").entryList(QDir::Files).isEmpty());
    }

    QString documents;
};

TEST_F(StorageSettings, AChangeMovesMeetingsAndNotesAndANewLaunchFindsThem)
{
    seed();
    const QString before = state->summaryDirectory();
    const QString chosen = QDir(wendle::test::scratchDir()).filePath("Chosen/Output");
    StorageSettingsModel card(*state);
    EXPECT_FALSE(card.showsReset());
    // The answer arrives as a file URL string, and folderPath reports the plain path.
    card.chooseFolder(QUrl::fromLocalFile(chosen).toString());

    EXPECT_EQ(card.folderPath(), chosen);
    EXPECT_TRUE(card.showsReset());
    EXPECT_TRUE(QFile::exists(chosen + "/Meetings/2026-12-01 Standup/summary.md"));
    EXPECT_TRUE(QFile::exists(chosen + "/Meetings/2026-12-01 Standup/transcript.md"));
    EXPECT_TRUE(QFile::exists(chosen + "/Meetings/2026-12-02 Review/summary.md"));
    // The old meeting folder is gone, so the change moved the folder rather than copying it.
    EXPECT_FALSE(QDir(before + "/Meetings/2026-12-02 Review").exists());
    EXPECT_EQ(state->notes().size(), 1);

    // A fresh state over the same store must read the chosen folder back and find the note there.
    reopen();
    EXPECT_EQ(QDir::cleanPath(state->summaryDirectory()), chosen);
    ASSERT_EQ(state->notes().size(), 1);
    EXPECT_EQ(state->notes().first().title, "Groceries");
}

TEST_F(StorageSettings, AnExistingTargetAbandonsTheChangeAndMovesEverythingBack)
{
    seed();
    const QString before = state->summaryDirectory();
    const QString chosen = QDir(wendle::test::scratchDir()).filePath("Chosen");
    // A file already in the target's notes folder collides with the move. The card must give up,
    // restore everything and leave this file untouched.
    write(chosen + "/Notes/default/keep.json", "theirs");
    StorageSettingsModel card(*state);
    // A plain path, not a URL, is accepted as the answer as well.
    card.chooseFolder(chosen);

    EXPECT_EQ(QDir::cleanPath(state->summaryDirectory()), QDir::cleanPath(before));
    // An abandoned change stores no bookmark.
    EXPECT_FALSE(state->summaryDirectoryBookmark().has_value());
    EXPECT_TRUE(QFile::exists(before + "/Meetings/2026-12-01 Standup/summary.md"));
    EXPECT_TRUE(QFile::exists(before + "/Meetings/2026-12-02 Review/summary.md"));
    EXPECT_FALSE(QDir(chosen + "/Meetings/2026-12-01 Standup").exists());
    QFile theirs(chosen + "/Notes/default/keep.json");
    ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
    EXPECT_EQ(theirs.readAll(), "theirs");
}

TEST_F(StorageSettings, AMissingMeetingFolderAbandonsTheChange)
{
    seed();
    const QString before = state->summaryDirectory();
    // A listed meeting whose folder no longer exists stops the change. showsReset stays false and
    // the other meeting stays where it was.
    QDir(before + "/Meetings/2026-12-02 Review").removeRecursively();
    StorageSettingsModel card(*state);
    card.chooseFolder(QDir(wendle::test::scratchDir()).filePath("Elsewhere"));
    EXPECT_FALSE(card.showsReset());
    EXPECT_TRUE(QFile::exists(before + "/Meetings/2026-12-01 Standup/summary.md"));
}

TEST_F(StorageSettings, ResetBringsEverythingBackToTheDefaultFolder)
{
    seed();
    // Captured before any change, this is the default folder under Documents.
    const QString defaultFolder = state->summaryDirectory();
    const QString chosen = QDir(wendle::test::scratchDir()).filePath("Chosen");
    StorageSettingsModel card(*state);
    card.chooseFolder(chosen);
    ASSERT_TRUE(card.showsReset());

    card.reset();
    EXPECT_FALSE(card.showsReset());
    // Checked through a freshly opened store, so the removal of the bookmark must have reached the
    // file and not only memory.
    EXPECT_FALSE(reopenedStore()->data("summaryDirectoryBookmark").has_value());
    EXPECT_EQ(QDir::cleanPath(state->summaryDirectory()), QDir::cleanPath(defaultFolder));
    EXPECT_TRUE(QFile::exists(defaultFolder + "/Meetings/2026-12-02 Review/summary.md"));
    EXPECT_EQ(state->notes().size(), 1);
}

TEST_F(StorageSettings, ChoosingTheCurrentFolderMovesNothingAndKeepsIt)
{
    seed();
    const QString current = QDir::cleanPath(state->summaryDirectory());
    StorageSettingsModel card(*state);
    // Choosing the folder already in use still counts as a choice, so showsReset turns true, yet
    // nothing moves.
    card.chooseFolder(current);
    EXPECT_TRUE(card.showsReset());
    EXPECT_EQ(card.folderPath(), current);
    EXPECT_TRUE(QFile::exists(current + "/Meetings/2026-12-01 Standup/summary.md"));
}

TEST_F(StorageSettings, ShowsTheHomeFolderAsATilde)
{
    StorageSettingsModel card(*state);
    // The home prefix is shown as ~, while folderPath keeps the full cleaned path.
    EXPECT_EQ(card.folderText(), "~/Documents/Wendle");
    EXPECT_EQ(card.folderPath(), QDir::cleanPath(QDir::homePath() + "/Documents/Wendle"));
}

TEST_F(StorageSettings, TheChooserOpensAtTheFolderAndTakesItsAnswerWhateverTheNameHolds)
{
    StorageSettingsModel card(*state);
    // The chooser hands back the URL it was given or one the user picked.
    const QString odd = QDir(wendle::test::scratchDir()).filePath("Out #1 ?100% done");
    QDir().mkpath(odd);
    card.chooseFolder(QUrl::fromLocalFile(odd).toString(QUrl::FullyEncoded));
    EXPECT_EQ(card.folderPath(), odd);
    // folderUrl must also survive a round trip through its encoded text back to the same path.
    EXPECT_EQ(card.folderUrl().toLocalFile(), odd);
    EXPECT_EQ(QUrl(card.folderUrl().toString(QUrl::FullyEncoded)).toLocalFile(), odd);
}

// Marks a file immutable: not even root may delete it. Empty on success.
QString makeUndeletable(const QString& path)
{
    // Read-only access is enough, because the flag ioctls act on the open descriptor. Setting the
    // immutable bit needs the CAP_LINUX_IMMUTABLE capability, so without it the call fails and a
    // message comes back.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("cannot open ") + path;
    int flags = 0;
    // The current flags are read first and the bit is OR-ed in, so the file's other attribute
    // flags are kept. Because of the &&, a failed read never leads to a write.
    bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags |= FS_IMMUTABLE_FL;
    set = set && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return set ? QString() : QStringLiteral("cannot make ") + path + QStringLiteral(" immutable");
}

// The new folder is on another file system, so each item is copied, checked
// and then removed from the old one. One file there cannot be deleted: the
// rest of its meeting folder is gone by then, and the complete copy in the
// new folder is all that holds it. The change is abandoned, the copy stays,
// and the log says where.
TEST_F(StorageSettings, AnOriginalRemovedOnlyInPartKeepsItsWholeCopyAndTheLogSaysWhere)
{
    // Separate 8 MiB volumes at the default folder and at the target put them on different file
    // systems. That forces copy, check, then remove instead of a rename.
    SmallVolume oldDisk(QDir(documents).filePath("Wendle"), 8 * 1024 * 1024);
    ASSERT_TRUE(oldDisk.error().isEmpty()) << oldDisk.error().toStdString();
    const QString chosen = QDir(wendle::test::scratchDir()).filePath("Other disk");
    SmallVolume newDisk(chosen, 8 * 1024 * 1024);
    ASSERT_TRUE(newDisk.error().isEmpty()) << newDisk.error().toStdString();
    seed();
    const QString before = state->summaryDirectory();
    const QString standup = "/Meetings/2026-12-01 Standup";
    // The Standup summary becomes the file that cannot be removed. The assertions below expect the
    // transcript beside it to be gone already when removal fails.
    ASSERT_EQ(makeUndeletable(before + standup + "/summary.md"), QString());

    StorageSettingsModel card(*state);
    card.chooseFolder(chosen);

    EXPECT_EQ(QDir::cleanPath(state->summaryDirectory()), QDir::cleanPath(before)) << "the change is abandoned";
    EXPECT_FALSE(card.showsReset());
    // The removed transcript is the reason the copy in the new folder is kept rather than rolled
    // back.
    EXPECT_FALSE(QFile::exists(before + standup + "/transcript.md")) << "removed before the failure";
    QFile transcript(chosen + standup + "/transcript.md");
    EXPECT_TRUE(transcript.open(QIODevice::ReadOnly)) << "the only whole copy is kept";
    EXPECT_EQ(transcript.readAll(), "text");
    QFile summary(chosen + standup + "/summary.md");
    EXPECT_TRUE(summary.open(QIODevice::ReadOnly));
    EXPECT_EQ(summary.readAll(), "# Standup");
    // The expected log line names the meeting relative to the output folder and gives the full
    // path of the kept copy.
    QFile log(WendleLog::path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll())
                    .contains("[Settings] Kept Meetings/2026-12-01 Standup in both folders: the original could be "
                              "removed only in part; the whole copy is kept at "
                              + chosen + standup));
    // The Review meeting and the note went back to the old folder. Only Standup stays split
    // between the two.
    EXPECT_TRUE(QFile::exists(before + "/Meetings/2026-12-02 Review/summary.md")) << "the others moved back";
    EXPECT_FALSE(QDir(chosen + "/Meetings/2026-12-02 Review").exists());
    EXPECT_EQ(QDir(before + "/Notes/default").entryList(QDir::Files).size(), 1);
    EXPECT_EQ(state->notes().size(), 1);
}

// A note edited while the old folder's disk is full is held in memory. The
// change of folder brings the older file along and reads the notes there: the
// note keeps what the user typed last, and that is what lands in the new
// folder once the held save is tried again.
TEST_F(StorageSettings, ANoteHeldOnAFullDiskKeepsItsLatestTextThroughAChange)
{
    // A 1 MiB volume is small enough that fill() leaves no room for the edited note's file.
    SmallVolume oldDisk(QDir(documents).filePath("Wendle"), 1024 * 1024);
    ASSERT_TRUE(oldDisk.error().isEmpty()) << oldDisk.error().toStdString();
    seed();
    const QUuid id = state->notes().first().id;
    const QString file = "/Notes/default/" + wendle::json::uuidText(id) + ".json";
    ASSERT_TRUE(oldDisk.fill());
    // The edit cannot be written, so flushPendingSaves leaves it held in unsavedChanges under
    // "note:" followed by the id.
    state->updateNote(id, [](NoteEntry& note) { note.rawText = "milk, eggs and the plumber at nine"; });
    state->flushPendingSaves();
    ASSERT_TRUE(state->unsavedChanges().holds("note:" + wendle::json::uuidText(id)))
        << state->unsavedChanges().message().toStdString();

    const QString chosen = QDir(wendle::test::scratchDir()).filePath("Roomy");
    StorageSettingsModel card(*state);
    // The move brings along the older note file. Re-reading the notes there must not replace the
    // held text with that file's contents.
    card.chooseFolder(chosen);
    ASSERT_EQ(card.folderPath(), chosen);
    ASSERT_EQ(state->notes().size(), 1);
    EXPECT_EQ(state->notes().first().rawText, "milk, eggs and the plumber at nine");

    // retryNow writes the held save, now into the chosen folder, which empties the queue.
    state->unsavedChanges().retryNow();
    EXPECT_TRUE(state->unsavedChanges().isEmpty()) << state->unsavedChanges().message().toStdString();
    QFile saved(chosen + file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains("the plumber at nine"));
    // A new launch reads the note from the chosen folder and sees the latest text.
    reopen();
    ASSERT_EQ(state->notes().size(), 1);
    EXPECT_EQ(state->notes().first().rawText, "milk, eggs and the plumber at nine");
}

TEST(OutputFolderMoveTest, CopiesAcrossFileSystemsChecksAndRemovesTheOriginal)
{
    // /dev/shm is a separate file system from the scratch folder on this machine.
    const QString from = QDir(wendle::test::scratchDir()).filePath("From");
    QDir().mkpath(from + "/Meetings/A");
    QFile file(from + "/Meetings/A/summary.md");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A known size lets the copy be checked by length on the other side.
    file.write(QByteArray(5000, 's'));
    file.close();
    // A random name keeps runs apart, and the folder is removed at the end of the test.
    const QString to = QStringLiteral("/dev/shm/wendle-move-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    QStringList failed;
    // moveAll takes item paths relative to both roots and collects the ones that failed. True with
    // an empty list means every item was copied and its original removed.
    ASSERT_TRUE(OutputFolderMove::moveAll(from, to, {"Meetings/A"}, &failed));
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_EQ(QFileInfo(to + "/Meetings/A/summary.md").size(), 5000);
    EXPECT_FALSE(QDir(from + "/Meetings/A").exists());
    QDir(to).removeRecursively();
}

}  // namespace
