// Older flat meeting files move into per-meeting folders at launch, and
// stored locations that lost their file follow them.

#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "base/WendleLog.h"
#include "base/records/JsonValues.h"
#include "meetings/MeetingsStorageMigration.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace wendle::test;

namespace {

// A fatal assertion here returns only from this helper, not from the calling test. WriteOnly
// truncates any earlier content.
void touch(const QString& path, const QByteArray& content = "x")
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Returns each log line containing the prefix, cut to start at the prefix so anything before it on
// the line drops out. An unreadable log gives an empty list.
QStringList logged(const QString& prefix)
{
    QFile file(WendleLog::path());
    QStringList lines;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& raw : file.readAll().split('\n')) {
            // For example, "t=3 [MeetingsMigration] migrated ..." becomes "[MeetingsMigration]
            // migrated ...".
            const qsizetype at = raw.indexOf(prefix.toUtf8());
            if (at >= 0)
                lines.append(QString::fromUtf8(raw.mid(at)));
        }
    }
    return lines;
}

class MeetingsMigrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Points the log at a file in the scratch directory so logged() reads this test's lines.
        WendleLog::setPath(QDir(scratchDir()).filePath("wendle.log"));
        store = std::make_unique<DefaultsStore>(QDir(scratchDir()).filePath("defaults.sqlite3"));
    }
    // Builds an AppState on the fixture's shared store. With migrate false both migration hooks
    // stay unset, so records can first be saved in the old flat layout.
    std::unique_ptr<AppState> open(bool migrate)
    {
        AppState::Options options;
        options.store = store.get();
        options.documentsDirectory = QDir(scratchDir()).filePath("Documents");
        options.personalDictionaryPath = QDir(scratchDir()).filePath("dictionary.json");
        if (migrate) {
            options.services.migrateMeetingFlatFiles = [] { MeetingsStorageMigration::migrateFlatFilesIfNeeded(); };
            options.services.reconcileMeetingPaths = MeetingsStorageMigration::reconcileStoredPaths;
        }
        return std::make_unique<AppState>(std::move(options));
    }
    std::unique_ptr<DefaultsStore> store;
};

}  // namespace

TEST_F(MeetingsMigrationTest, FlatFilesMoveIntoMeetingFoldersAndRecordsFollow)
{
    const QDir root(AppState::meetingsDirectory());
    const QUuid id = QUuid::createUuid();
    // The record stores the id text in one case, while the wav on disk uses the lower-case form.
    // The move must still match them.
    const QString upper = wendle::json::uuidText(id);
    const QString lower = upper.toLower();
    const QUuid other = QUuid::createUuid();
    const QString otherText = wendle::json::uuidText(other);
    {
        auto state = open(false);
        MeetingEntry meeting;
        meeting.id = id;
        meeting.title = "Old";
        meeting.date = QDateTime::currentDateTimeUtc();
        meeting.status.value = MeetingStatus::Completed{};
        meeting.stage = MeetingStage::Completed;
        meeting.audioFilePath = QUrl::fromLocalFile(root.filePath(upper + ".wav"));
        meeting.diarizedTranscriptFilePath = QUrl::fromLocalFile(root.filePath(upper + "-diarized.json"));
        // A copy of the record whose audio path names a file outside the meetings directory. Its
        // audio path must come through the migration unchanged.
        MeetingEntry missing = meeting;
        missing.id = QUuid::createUuid();
        missing.audioFilePath = QUrl::fromLocalFile("/dev/null");
        state->setMeetings({meeting, missing});
        state->saveMeetings();
    }
    touch(root.filePath(lower + ".wav"), "audio");
    touch(root.filePath(upper + "-diarized.json"), "{}");
    // Already in its folder: the flat copy is an orphan.
    QDir().mkpath(root.filePath(otherText));
    touch(root.filePath(otherText + "/transcript.txt"), "kept");
    touch(root.filePath(otherText + ".txt"), "flat");
    // Names that must survive: not ids, a 36-character name that is not an id, and a hidden file.
    const QStringList untouched{"notes.txt", "readme.wav", "not-a-uuid-but-thirty-six-characters.wav", ".hidden.wav"};
    for (const QString& name : untouched)
        touch(root.filePath(name));

    auto state = open(true);
    // The size is 5, the length of "audio", so the moved file is the one written earlier.
    EXPECT_EQ(QFile(root.filePath(upper + "/audio.wav")).size(), 5);
    EXPECT_TRUE(QFileInfo::exists(root.filePath(upper + "/diarized.json")));
    EXPECT_FALSE(QFileInfo::exists(root.filePath(lower + ".wav")));
    EXPECT_FALSE(QFileInfo::exists(root.filePath(otherText + ".txt")));
    // The size is 4, the length of "kept", so the folder's file was not overwritten by the flat
    // "flat".
    EXPECT_EQ(QFile(root.filePath(otherText + "/transcript.txt")).size(), 4);
    for (const QString& name : untouched)
        EXPECT_TRUE(QFileInfo::exists(root.filePath(name))) << name.toStdString();

    const MeetingEntry moved = *state->meeting(id);
    EXPECT_EQ(moved.audioFilePath, QUrl::fromLocalFile(root.filePath(upper + "/audio.wav")));
    EXPECT_EQ(moved.diarizedTranscriptFilePath, QUrl::fromLocalFile(root.filePath(upper + "/diarized.json")));
    EXPECT_EQ(state->meetings().at(1).audioFilePath, QUrl::fromLocalFile("/dev/null"));
    // Order matters: the orphan drop, then 2 moved files (the wav and the diarized JSON) for 1
    // meeting, then the stored paths that were rewritten.
    EXPECT_EQ(logged("[MeetingsMigration]"),
              (QStringList{"[MeetingsMigration] dropped orphan flat " + otherText + ".txt (subfolder version exists)",
                           "[MeetingsMigration] migrated 2 flat file(s) covering 1 meeting(s)",
                           "[MeetingsMigration] reconciled 2 stored path(s) to new subfolder layout"}));

    // A second launch has nothing to do and says nothing.
    state.reset();
    // The line count is taken before reopening. An equal count afterwards shows the second launch
    // logged nothing.
    const qsizetype lines = logged("[MeetingsMigration]").size();
    state = open(true);
    EXPECT_EQ(logged("[MeetingsMigration]").size(), lines);
}
