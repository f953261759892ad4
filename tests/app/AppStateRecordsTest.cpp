/*
 * Tests the storage side of the app state. Stored JSON arrays are loaded with a per-entry
 * fallback, and the original bytes are kept under a ".unreadable" key before a reduced list is
 * written back. The tests also cover history totals and the review prompt, word counting, and the
 * reset of records left mid-process when the app quit. Google Drive config and manifest are
 * decoded and migrated. A full store must reload unchanged, and removals and Drive changes must
 * write the expected keys. Most tests seed the fixture's store, then call start() or restart() to
 * read it as a launch would.
 */
#include "AppStateFixture.h"

#include "app/RecordListLoader.h"

#include <QSignalSpy>

namespace {

using RecordsTest = AppStateFixture;

// kEntryBad has no "text", so it fails to decode on its own. kEntryA has no "language".
const char* kEntryA = R"({"id":"11111111-1111-1111-1111-111111111111","text":"Hello, world.","modelId":"m","timestamp":1,"durationSeconds":2})";
const char* kEntryB = R"({"id":"22222222-2222-2222-2222-222222222222","text":"one two three","modelId":"m","timestamp":2,"durationSeconds":4,"language":"de"})";
const char* kEntryBad = R"({"id":"33333333-3333-3333-3333-333333333333","modelId":"m","timestamp":3,"durationSeconds":1})";

// Joins raw JSON items inside brackets. A size above 1 means an item already follows the "[", so
// {A, B} gives "[A,B]" and an empty list gives "[]".
QByteArray array(std::initializer_list<const char*> items)
{
    QByteArray out("[");
    for (const char* item : items) {
        if (out.size() > 1)
            out += ',';
        out += item;
    }
    return out + ']';
}

// A missing key and an empty array both read as zero entries and are not unreadable. Any failed
// bulk decode logs the fallback line. Only a partly good array adds a per-entry skip line and a
// recovered count. A value stored as a string is unreadable but logs nothing.
TEST_F(RecordsTest, ListLoaderReadsWhatItCanAndSaysWhatItSkipped)
{
    struct Case {
        const char* name;
        std::function<void(DefaultsStore&)> put;
        qsizetype loaded;
        bool unreadable;
        QStringList lines;
    };
    const QString bulk = QStringLiteral("[AppState] Bulk decode of meeting failed — falling back to per-entry decode");
    const Case cases[] = {
        {"missing", [](DefaultsStore&) {}, 0, false, {}},
        {"all valid", [](DefaultsStore& s) { s.setData("k", array({kEntryA, kEntryB})); }, 2, false, {}},
        {"empty array", [](DefaultsStore& s) { s.setData("k", "[]"); }, 0, false, {}},
        {"one bad of three", [](DefaultsStore& s) { s.setData("k", array({kEntryA, kEntryBad, kEntryB})); }, 2, true,
         {bulk, QStringLiteral("[AppState] Recovered 2/3 meeting entries")}},
        {"numbers", [](DefaultsStore& s) { s.setData("k", "[1,2,3]"); }, 0, true, {bulk}},
        {"not JSON", [](DefaultsStore& s) { s.setData("k", "\x01garbage"); }, 0, true, {bulk}},
        {"a string, not data", [](DefaultsStore& s) { s.setString("k", QString::fromLatin1(array({kEntryA}))); }, 0, true, {}},
    };
    for (const Case& c : cases) {
        // Clears the key so that a value from the previous case cannot leak into the "missing"
        // case.
        store->remove("k");
        c.put(*store);
        // Records the log length so that only lines from this load are compared.
        const qsizetype before = logLines().size();
        bool unreadable = false;
        const QList<TranscriptionEntry> list =
            loadArrayFromDefaults<TranscriptionEntry>(*store, "k", QStringLiteral("meeting"), &unreadable);
        EXPECT_EQ(list.size(), c.loaded) << c.name;
        EXPECT_EQ(unreadable, c.unreadable) << c.name;
        QStringList lines = logLines().mid(before);
        // The skip line ends with decoder error text, so only its prefix is checked. It is then
        // dropped so the remaining two lines compare exactly.
        if (c.loaded == 2 && c.unreadable) {
            ASSERT_EQ(lines.size(), 3) << c.name;
            EXPECT_TRUE(lines[1].startsWith(QStringLiteral("[AppState] Skipped corrupt meeting entry at index 1: ")));
            lines.removeAt(1);
        }
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

// Totals come from the two entries that survive: "Hello, world." (2 words) and "one two three" (3)
// give 5 words, and 2 s plus 4 s give 6 s.
TEST_F(RecordsTest, UnreadableHistoryIsKeptBeforeTheReducedListIsSaved)
{
    const QByteArray original = array({kEntryA, kEntryBad, kEntryB});
    store->setData("transcriptionHistory", original);
    AppState& s = start();
    ASSERT_EQ(s.transcriptionHistory().size(), 2);
    EXPECT_EQ(store->data("transcriptionHistory.unreadable"), original);
    EXPECT_EQ(storedJson("transcriptionHistory").array().size(), 2);
    EXPECT_EQ(s.totalWords(), 5);
    EXPECT_DOUBLE_EQ(s.totalDurationSeconds(), 6);
    EXPECT_TRUE(storedJson("transcriptionHistory").array().at(0).toObject().contains("language"))
        << "an entry stored without a language is written back with it";

    // After the restart the saved list decodes cleanly, so the backup keeps the original bytes and
    // no second backup key appears.
    restart();
    EXPECT_EQ(store->data("transcriptionHistory.unreadable"), original) << "a clean list adds no backup";
    EXPECT_FALSE(store->contains("transcriptionHistory.unreadable-2"));
}

// Nine entries of two words at 1.5 s each give 18 words and 13.5 s. The prompt stays off while
// What's New is shown and appears on the next entry once it is closed. A review submitted 179 days
// ago blocks the prompt. At 181 days, with the last prompt 91 days back, it shows again.
TEST_F(RecordsTest, HistoryStatisticsAndTheReviewPrompt)
{
    AppState& s = start();
    auto entry = [](const char* text) {
        return TranscriptionEntry{QUuid::createUuid(), QLatin1String(text), QStringLiteral("m"),
                                  QDateTime::currentDateTimeUtc(), 1.5, QStringLiteral("en")};
    };
    for (int i = 0; i < 9; ++i)
        s.addTranscription(entry("Hello, world."));
    EXPECT_EQ(s.totalWords(), 18);
    EXPECT_DOUBLE_EQ(s.totalDurationSeconds(), 13.5);
    EXPECT_FALSE(s.showReviewPrompt());
    s.setShowWhatsNew(true);
    s.addTranscription(entry("x"));
    EXPECT_FALSE(s.showReviewPrompt());
    EXPECT_FALSE(s.shouldShowReviewCard());
    s.setShowWhatsNew(false);
    s.addTranscription(entry("x"));
    EXPECT_TRUE(s.showReviewPrompt());
    EXPECT_TRUE(s.shouldShowReviewCard());
    EXPECT_EQ(storedJson("transcriptionHistory").array().size(), 11);

    s.setShowReviewPrompt(false);
    s.setLastReviewSubmittedDate(QDateTime::currentDateTimeUtc().addDays(-179));
    s.addTranscription(entry("x"));
    EXPECT_FALSE(s.showReviewPrompt());
    s.setLastReviewSubmittedDate(QDateTime::currentDateTimeUtc().addDays(-181));
    s.setLastReviewPromptDate(QDateTime::currentDateTimeUtc().addDays(-91));
    s.addTranscription(entry("x"));
    EXPECT_TRUE(s.showReviewPrompt());
}

// Punctuation-only text counts as zero, and an apostrophe keeps "don't" as one word. Text without
// spaces is split into words rather than single characters, so "我们今天开会" counts as 3.
TEST_F(RecordsTest, WordCountIgnoresPunctuationAndSpaces)
{
    const std::pair<const char*, qint64> cases[] = {
        {"", 0}, {"Hello, world.", 2}, {"  spaced   out  ", 2}, {"don't stop", 2}, {"3 apples", 2}, {"!!! ...", 0},
        // Words, not ideographs, in scripts written without spaces.
        {"我们今天开会", 3}, {"今日は会議があります。", 6}, {"Wendle 很好用", 3},
    };
    for (const auto& [text, words] : cases)
        EXPECT_EQ(AppState::wordCount(QString::fromUtf8(text)), words) << text;
}

// Downloading and Processing go back to Queued, Diarizing becomes Completed, and Analyzing fails
// with the interrupted message. Queued, Completed and Failed entries are left alone. Segments are
// always kept. The second call returns false because nothing is left to change.
TEST_F(RecordsTest, StuckFileTranscriptionsAreRequeuedFinishedOrFailed)
{
    using S = FileTranscriptionStatus;
    const S before[] = {S{S::Downloading{0.3}}, S{S::Processing{0.4}}, S{S::Diarizing{}}, S{S::Analyzing{}},
                        S{S::Queued{}},         S{S::Completed{}},      S{S::Failed{QStringLiteral("x")}}};
    const S after[] = {S{S::Queued{}},    S{S::Queued{}}, S{S::Completed{}},
                       S{S::Failed{QStringLiteral("Interrupted — app quit unexpectedly")}},
                       S{S::Queued{}},    S{S::Completed{}}, S{S::Failed{QStringLiteral("x")}}};
    QList<FileTranscriptionEntry> list;
    for (const S& status : before) {
        FileTranscriptionEntry e;
        e.id = QUuid::createUuid();
        e.status = status;
        e.segments = {FileTranscriptionSegment{QUuid::createUuid(), 0, 1, "a", "a", std::nullopt}};
        list.append(e);
    }
    EXPECT_TRUE(AppState::resetStuckFileTranscriptions(list));
    for (qsizetype i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].status, after[i]) << i;
        EXPECT_EQ(list[i].segments.size(), 1);
    }
    EXPECT_FALSE(AppState::resetStuckFileTranscriptions(list));
}

// The stage, not the processing step, decides the error: a Transcribing step at the Diarized stage
// fails with the diarization code. Diarizing with a transcript completes, and the diarization
// error is recorded on its own field. "/dev/null" counts as lost audio, giving "audio_missing".
// The stage itself is never changed.
TEST_F(RecordsTest, StuckMeetingsFailWithTheErrorOfTheirStage)
{
    using Step = ProcessingStep;
    const auto processing = [](Step step) { return MeetingStatus{MeetingStatus::Processing{step}}; };
    const QString stallTranscription = UserFacingError::stalled(TransientReason::unknown, "transcription").message;
    const QString stallSummary = UserFacingError::stalled(TransientReason::unknown, "summary").telemetryCode;
    const QString diarization = UserFacingError::localProcessingFailed("diarization").telemetryCode;
    struct Case {
        const char* name;
        MeetingStatus status;
        MeetingStage stage;
        QString audio;
        bool hasTranscript;
        const char* expectedStatus;  // "completed" or "failed"
        // Compared with the telemetryCode inside failureUserError; an empty QString stands for no
        // error object.
        QString failureCode;         // telemetry code of failureUserError, empty when none
        QString diarizationCode;
    };
    const Case cases[] = {
        {"diarizing with transcript", processing(Step{Step::Diarizing{}}), MeetingStage::Diarizing, "/a.wav", true,
         "completed", {}, diarization},
        {"diarizing without anything", processing(Step{Step::Diarizing{}}), MeetingStage::Diarizing, "/a.wav", false,
         "failed", diarization, {}},
        {"recording, audio lost", MeetingStatus{MeetingStatus::Recording{}}, MeetingStage::Recording, "/dev/null", false,
         "failed", "audio_missing", {}},
        {"recording, audio kept", MeetingStatus{MeetingStatus::Recording{}}, MeetingStage::Recording, "/a.wav", false,
         "failed", "stalled:unknown:transcription", {}},
        {"transcribing step, diarized stage", processing(Step{Step::Transcribing{3, 8}}), MeetingStage::Diarized,
         "/a.wav", false, "failed", diarization, {}},
        {"summarizing", processing(Step{Step::Summarizing{}}), MeetingStage::Summarizing, "/a.wav", true, "failed",
         stallSummary, {}},
    };
    for (const Case& c : cases) {
        MeetingEntry m;
        m.id = QUuid::createUuid();
        m.status = c.status;
        m.stage = c.stage;
        m.audioFilePath = QUrl::fromLocalFile(c.audio);
        if (c.hasTranscript)
            m.transcriptFilePath = QUrl::fromLocalFile("/t.txt");
        QList<MeetingEntry> list{m};
        EXPECT_TRUE(AppState::resetStuckMeetings(list)) << c.name;
        const MeetingEntry& r = list.first();
        EXPECT_EQ(r.status.isCompleted(), QLatin1String(c.expectedStatus) == "completed") << c.name;
        EXPECT_EQ(r.failureUserError ? r.failureUserError->value("telemetryCode").toString() : QString(), c.failureCode)
            << c.name;
        EXPECT_EQ(r.diarizationUserError ? r.diarizationUserError->value("telemetryCode").toString() : QString(),
                  c.diarizationCode)
            << c.name;
        // A failed status carries the same message as its user-facing error object.
        if (r.status.isFailed()) {
            EXPECT_EQ(std::get<MeetingStatus::Failed>(r.status.value).error,
                      r.failureUserError->value("message").toString())
                << c.name;
        }
        EXPECT_EQ(r.stage, c.stage) << c.name;
    }
    // Completed and already-failed meetings are not stuck, so the reset reports no change.
    MeetingEntry done;
    done.status = MeetingStatus{MeetingStatus::Completed{}};
    done.stage = MeetingStage::Transcribed;
    QList<MeetingEntry> untouched{done, MeetingEntry{}};
    untouched[1].status = MeetingStatus{MeetingStatus::Failed{"x"}};
    EXPECT_FALSE(AppState::resetStuckMeetings(untouched));
    // stallTranscription is only checked to be non-empty, since the table spells the matching code
    // out literally.
    EXPECT_FALSE(stallTranscription.isEmpty());
}

// The reset runs at launch and is saved at once, so the stored status type reads "failed" without
// any later call.
TEST_F(RecordsTest, StuckRecordsAreResetAndSavedAtStartUp)
{
    FileTranscriptionEntry file;
    file.id = QUuid::createUuid();
    file.fileName = "talk.mp3";
    file.dateAdded = QDateTime::currentDateTimeUtc();
    file.status = FileTranscriptionStatus{FileTranscriptionStatus::Analyzing{}};
    file.folderName = "talk-2024-05-02";
    store->setData("fileTranscriptions", wendle::json::encode(QJsonArray{file.toJson()}).value());
    AppState& s = start();
    EXPECT_TRUE(s.fileTranscriptions().first().status.is<FileTranscriptionStatus::Failed>());
    const QJsonObject saved = storedJson("fileTranscriptions").array().first().toObject();
    EXPECT_EQ(saved.value("status").toObject().value("type").toString(), QStringLiteral("failed"));
}

// A config with an unknown status fails to decode: it reads as disabled, logs once and keeps its
// bytes under ".unreadable". The legacy file list moves into "googleDriveSyncManifest" and its old
// key is removed.
TEST_F(RecordsTest, DriveStateLoadsMigratesAndFallsBack)
{
    storeJson("googleDriveSync", R"({"isEnabled":true,"status":"paused"})");
    storeJson("googleDriveSyncedFiles",
              R"([{"relativePath":"a","driveFileId":"1","modifiedAt":1,"byteCount":2},{"relativePath":"b","driveFileId":"2","modifiedAt":1,"byteCount":2},{"relativePath":"c","driveFileId":"3","modifiedAt":1,"byteCount":2}])");
    AppState& s = start();
    EXPECT_EQ(s.googleDriveSync(), GoogleDriveSyncConfig::disabled());
    EXPECT_TRUE(logLines().filter(QStringLiteral("[AppState] Failed to decode Google Drive sync config: ")).size() == 1);
    EXPECT_EQ(store->data("googleDriveSync.unreadable"), QByteArray(R"({"isEnabled":true,"status":"paused"})"));
    EXPECT_TRUE(logged(QStringLiteral("[AppState] Migrating Google Drive manifest: 3 files, 0 folders")));
    EXPECT_EQ(s.googleDriveSyncedFiles().size(), 3);
    EXPECT_FALSE(store->contains("googleDriveSyncedFiles"));
    EXPECT_EQ(storedJson("googleDriveSyncManifest").object().value("files").toArray().size(), 3);

    // An unreadable manifest gives empty file and folder lists and keeps its bytes. The legacy
    // folder key does not fill the folder list.
    storeJson("googleDriveSyncManifest", R"({"files":[]})");
    storeJson("googleDriveSyncedFolders", R"([{"relativePath":"x","driveFolderId":"y"}])");
    AppState& again = restart();
    EXPECT_TRUE(again.googleDriveSyncedFiles().isEmpty());
    EXPECT_TRUE(again.googleDriveSyncedFolders().isEmpty());
    EXPECT_EQ(store->data("googleDriveSyncManifest.unreadable"), QByteArray(R"({"files":[]})"));
}

TEST_F(RecordsTest, APopulatedStoreLoadsAsItWasSaved)
{
    AppState& s = start();
    FileTranscriptionEntry file;
    file.id = QUuid::createUuid();
    file.fileName = "talk.mp3";
    file.dateAdded = QDateTime::currentDateTimeUtc();
    file.status = FileTranscriptionStatus{FileTranscriptionStatus::Failed{"no audio"}};
    file.language = "auto";
    file.folderName = "talk-2024-05-02";
    MeetingEntry meeting;
    meeting.id = QUuid::createUuid();
    meeting.title = "Weekly";
    meeting.date = QDateTime::currentDateTimeUtc();
    meeting.status = MeetingStatus{MeetingStatus::Completed{}};
    meeting.stage = MeetingStage::Completed;
    meeting.summaryFilePath = "Meetings/weekly-2024-05-02/summary.md";
    meeting.summaryRating = SummaryRating::ThumbsUp;
    meeting.audioFilePath = QUrl::fromLocalFile("/tmp/a.wav");
    meeting.language = "en";
    meeting.consentAcknowledgedAt = meeting.date;
    GoogleDriveSyncConfig drive;
    drive.isEnabled = true;
    drive.status = GoogleDriveSyncStatus::Synced;
    drive.lastSyncCompletedAt = QDateTime::currentDateTimeUtc();
    s.setFileTranscriptions({file});
    s.setMeetings({meeting});
    s.setGoogleDriveSync(drive);
    s.replaceGoogleDriveSyncManifest({GoogleDriveSyncedFile{"Notes/default/a.json", "f", QDateTime::currentDateTimeUtc(), 9, "sum"}},
                                     {GoogleDriveSyncedFolder{"Notes", "d"}});
    s.addTranscription(TranscriptionEntry{QUuid::createUuid(), "two words", "whisper-small.en",
                                          QDateTime::currentDateTimeUtc(), 3, "en"});
    s.addNote(NoteEntry{QUuid::createUuid(), "n", "t", QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(), 0, "en", {}});
    // Flushes pending writes before the snapshot so that the restart reads every value set above.
    s.flushPendingSaves();
    const auto files = s.fileTranscriptions();
    const auto meetings = s.meetings();
    const auto history = s.transcriptionHistory();
    const auto notes = s.notes();
    const auto syncedFiles = s.googleDriveSyncedFiles();

    AppState& again = restart();
    EXPECT_EQ(again.fileTranscriptions(), files);
    EXPECT_EQ(again.meetings(), meetings);
    EXPECT_EQ(again.transcriptionHistory(), history);
    EXPECT_EQ(again.notes(), notes);
    EXPECT_EQ(again.googleDriveSync(), drive);
    EXPECT_EQ(again.googleDriveSyncedFiles(), syncedFiles);
    EXPECT_EQ(again.totalWords(), 2);
    EXPECT_DOUBLE_EQ(again.totalDurationSeconds(), 3);
    EXPECT_FALSE(store->contains("meetings.unreadable"));
    EXPECT_FALSE(store->contains("fileTranscriptions.unreadable"));
}

// Entries a and b share an id, so removing it drops both and leaves one entry, with one change
// signal. Removing an unknown id leaves the list as it is.
TEST_F(RecordsTest, RecordOperations)
{
    AppState& s = start();
    watchWrites();
    FileTranscriptionEntry a;
    a.id = QUuid::createUuid();
    a.status = FileTranscriptionStatus{FileTranscriptionStatus::Completed{}};
    FileTranscriptionEntry b = a;
    FileTranscriptionEntry c = a;
    c.id = QUuid::createUuid();
    s.setFileTranscriptions({a, b, c});
    QSignalSpy changed(&s, &AppState::fileTranscriptionsChanged);
    s.removeFileTranscription(a.id);
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(s.fileTranscriptions().size(), 1);
    s.removeFileTranscription(QUuid::createUuid());
    ASSERT_TRUE(wendle::test::waitUntil([&] { return countWrites("fileTranscriptions") == 1; }));
    EXPECT_EQ(storedJson("fileTranscriptions").array().size(), 1);

    GoogleDriveSyncConfig config;
    config.isEnabled = true;
    config.remoteRootFolderId = "root";
    config.lastSyncCompletedAt = QDateTime::currentDateTimeUtc();
    config.status = GoogleDriveSyncStatus::Failed;
    config.error = "offline";
    // These four calls make three writes. The disabled config keeps the root folder id and the
    // last sync time, drops the error and clears the progress.
    s.setGoogleDriveSync(config);
    s.setGoogleDriveSyncProgress(GoogleDriveSyncProgress{1, 2});
    s.disableGoogleDriveSync();
    s.disableGoogleDriveSync();
    EXPECT_EQ(countWrites("googleDriveSync"), 3);
    const QJsonObject stored = storedJson("googleDriveSync").object();
    EXPECT_EQ(stored.value("remoteRootFolderId").toString(), QStringLiteral("root"));
    EXPECT_TRUE(stored.contains("lastSyncCompletedAt"));
    EXPECT_FALSE(stored.contains("error"));
    EXPECT_FALSE(s.googleDriveSyncProgress());

    s.replaceGoogleDriveSyncManifest({GoogleDriveSyncedFile{"a.md", "f", QDateTime::currentDateTimeUtc(), 1, {}}},
                                     {GoogleDriveSyncedFolder{"Notes", "d"}});
    EXPECT_EQ(countWrites("googleDriveSyncManifest"), 1);
    EXPECT_EQ(storedJson("googleDriveSyncManifest").object().value("folders").toArray().size(), 1);
    // Folders are stored inside the manifest key, so setting them alone rewrites the manifest.
    s.setGoogleDriveSyncedFolders({});
    EXPECT_EQ(countWrites("googleDriveSyncManifest"), 2);
}

}  // namespace
