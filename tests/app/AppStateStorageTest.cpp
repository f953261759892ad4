/*
 * Exercises how AppState persists its lists. It checks debounced saves whose delay depends on
 * whether any entry is still working, flushing of pending saves, and keeping stored data when a
 * list fails to encode. It checks incremental encoding through RecordListEncoder, and notes kept
 * as one JSON file each under the export root's Notes/default folder, with sync reasons raised
 * after writes and deletes. It also covers rebuilding empty lists from the export folders, moving
 * inline meeting summaries into Markdown files, and exporting completed transcriptions. Fixture
 * tests seed the store or folders first, call start() to build the state, and call restart() to
 * load it again from what was written.
 */
#include "AppStateFixture.h"

#include <QSignalSpy>


namespace {

using StorageTest = AppStateFixture;

// Builds a meeting with a fresh id and a fixed date, audio path and language, so meetings differ
// only by title and status; consent is stamped at the meeting date.
MeetingEntry meeting(const QString& title, MeetingStatus status)
{
    MeetingEntry m;
    m.id = QUuid::createUuid();
    m.title = title;
    m.date = QDateTime(QDate(2024, 5, 2), QTime(9, 0));
    m.status = std::move(status);
    m.audioFilePath = QUrl::fromLocalFile("/tmp/a.wav");
    m.language = "en";
    m.consentAcknowledgedAt = m.date;
    return m;
}

NoteEntry note(const char* title, qint64 minutesAgo)
{
    // The two timestamps share one time, minutesAgo minutes before now in UTC: 10 gives 600
    // seconds back, so a smaller value sorts as newer.
    const QDateTime t = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
    return NoteEntry{QUuid::createUuid(), QLatin1String(title), QStringLiteral("text"), t, t, 0, "en", {}};
}

// Creates missing parent folders before writing. ASSERT_TRUE in a void helper only returns from
// the helper, so a failed open does not stop the calling test.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// The save delay is busySave while any entry is in a working status and quietSave otherwise.
TEST_F(StorageTest, DebounceChoosesItsDelayFromTheRunningWork)
{
    AppState& s = start();
    using FS = FileTranscriptionStatus;
    // Diarizing and Queued expect the quiet delay; Analyzing and Downloading expect the busy one.
    const std::pair<FS, bool> fileCases[] = {{FS{FS::Diarizing{}}, false}, {FS{FS::Analyzing{}}, true},
                                             {FS{FS::Downloading{0.1}}, true}, {FS{FS::Queued{}}, false}};
    for (const auto& [status, busy] : fileCases) {
        FileTranscriptionEntry e;
        e.id = QUuid::createUuid();
        e.status = status;
        // A Completed copy listed ahead of e, so the delay has to be decided by looking past the
        // first entry.
        FileTranscriptionEntry done = e;
        done.status = FS{FS::Completed{}};
        s.setFileTranscriptions({done, e});
        EXPECT_EQ(s.fileTranscriptionSaveDelay(), busy ? timing.busySave : timing.quietSave);
    }
    // An empty list, and one with only finished or failed meetings, both give the quiet delay; a
    // meeting still processing gives the busy one.
    s.setMeetings({});
    EXPECT_EQ(s.meetingSaveDelay(), timing.quietSave);
    s.setMeetings({meeting("a", MeetingStatus{MeetingStatus::Completed{}}), meeting("b", MeetingStatus{MeetingStatus::Failed{"x"}})});
    EXPECT_EQ(s.meetingSaveDelay(), timing.quietSave);
    s.setMeetings({meeting("a", MeetingStatus{MeetingStatus::Processing{ProcessingStep{ProcessingStep::Summarizing{}}}})});
    EXPECT_EQ(s.meetingSaveDelay(), timing.busySave);
}

TEST_F(StorageTest, ABurstOfChangesIsWrittenOnceAndPendingSavesAreFlushed)
{
    AppState& s = start();
    // Start-up may schedule saves of its own; waiting for them to settle before watchWrites keeps
    // them out of the counts.
    ASSERT_TRUE(wendle::test::waitUntil([&] { return !s.hasPendingSaves(); }));
    watchWrites();
    for (int i = 0; i < 3; ++i)
        s.setMeetings({meeting(QStringLiteral("take %1").arg(i), MeetingStatus{MeetingStatus::Recording{}})});
    // Nothing is written at once, because the debounce timer has not fired yet.
    EXPECT_EQ(countWrites("meetings"), 0);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return countWrites("meetings") == 1; }));
    // Only the last of the three lists reaches storage, so its first title is "take 2".
    EXPECT_EQ(storedJson("meetings").array().first().toObject().value("title").toString(), QStringLiteral("take 2"));

    s.setMeetings({meeting("pending", MeetingStatus{MeetingStatus::Completed{}})});
    // A modification that changes nothing still schedules a fileTranscriptions save, as the count
    // of 1 below shows.
    s.modifyFileTranscriptions([](QList<FileTranscriptionEntry>&) {});
    EXPECT_TRUE(s.hasPendingSaves());
    // Writes both scheduled lists at once instead of waiting for their timers.
    s.flushPendingSaves();
    EXPECT_FALSE(s.hasPendingSaves());
    EXPECT_EQ(countWrites("meetings"), 2);
    EXPECT_EQ(countWrites("fileTranscriptions"), 1);
}

// When one meeting cannot be encoded, saveMeetings keeps the previously stored JSON and logs the
// failure instead of writing anything.
TEST_F(StorageTest, ARecordThatCannotBeEncodedLeavesTheStoredListAndSaysSo)
{
    AppState& s = start();
    s.setMeetings({meeting("good", MeetingStatus{MeetingStatus::Completed{}})});
    s.saveMeetings();
    MeetingEntry bad = meeting("bad", MeetingStatus{MeetingStatus::Completed{}});
    // NaN has no JSON representation, so encoding this list fails.
    bad.duration = std::nan("");
    s.setMeetings({bad});
    s.saveMeetings();
    EXPECT_EQ(storedJson("meetings").array().first().toObject().value("title").toString(), QStringLiteral("good"));
    EXPECT_FALSE(logLines().filter(QStringLiteral("[AppState] Failed to encode meetings")).isEmpty());
}

// Builds a completed transcription dated one second later per index, with segmentCount 30-second
// segments: 3 segments span 0–30, 30–60 and 60–90.
FileTranscriptionEntry transcribed(int index, int segmentCount)
{
    FileTranscriptionEntry e;
    e.id = QUuid::createUuid();
    e.fileName = QStringLiteral("talk %1.mp3").arg(index);
    e.dateAdded = QDateTime(QDate(2024, 5, 2), QTime(9, 0)).addSecs(index);
    e.status = FileTranscriptionStatus{FileTranscriptionStatus::Completed{}};
    for (int i = 0; i < segmentCount; ++i) {
        const QString words = QStringLiteral("segment %1 of talk %2").arg(i).arg(index);
        e.segments.append({QUuid::createUuid(), 30.0 * i, 30.0 * (i + 1), words, words, std::nullopt});
    }
    return e;
}

QByteArray encodedWhole(const QList<FileTranscriptionEntry>& list)
{
    // Reference bytes from encoding the whole list afresh; value() assumes the encode succeeds.
    return wendle::json::encode(wendle::json::encodeList(list)).value();
}

// The encoder's output must match a fresh encoding byte for byte, while reencodedLastTime counts
// the entries encoded anew rather than reused.
TEST(RecordListEncoder, EncodesOnlyWhatChangedAndGivesTheWholeListsBytes)
{
    QList<FileTranscriptionEntry> library;
    for (int i = 0; i < 40; ++i)
        library.append(transcribed(i, 25));
    library.first().status = FileTranscriptionStatus{FileTranscriptionStatus::Processing{0.1}};
    RecordListEncoder<FileTranscriptionEntry> encoder;
    ASSERT_EQ(encoder.encode(library), encodedWhole(library));
    // The first call has nothing to reuse, so all 40 entries are encoded.
    EXPECT_EQ(encoder.reencodedLastTime(), 40);

    // A finished chunk, changed through a copy of the list as the app changes it.
    QList<FileTranscriptionEntry> next = library;
    // Only the first entry of the copied list changes, so one entry is encoded again and the other
    // 39 are reused.
    next.first().segments.append({QUuid::createUuid(), 750, 780, "more", "more", std::nullopt});
    next.first().completedChunks = 2;
    ASSERT_EQ(encoder.encode(next), encodedWhole(next));
    EXPECT_EQ(encoder.reencodedLastTime(), 1);

    // One segment's text edited in place: equal sizes, new content.
    next[7].segments[3].text = QStringLiteral("edited");
    ASSERT_EQ(encoder.encode(next), encodedWhole(next));
    // Only entry 7 is encoded again.
    EXPECT_EQ(encoder.reencodedLastTime(), 1);

    // Removed, moved and unchanged entries reuse what was encoded.
    next.removeAt(5);
    next.move(10, 0);
    ASSERT_EQ(encoder.encode(next), encodedWhole(next));
    // No entry's content changed, so nothing is encoded again even though positions shifted.
    EXPECT_EQ(encoder.reencodedLastTime(), 0);

    // What JSON cannot carry fails the whole list and forgets nothing.
    QList<FileTranscriptionEntry> broken = next;
    broken[2].duration = std::nan("");
    QString error;
    // Failure comes back as a false result, with the reason in the error out-parameter.
    EXPECT_FALSE(encoder.encode(broken, &error));
    EXPECT_FALSE(error.isEmpty());
    // Zero entries are encoded again here, which shows the failed call kept the earlier encodings.
    ASSERT_EQ(encoder.encode(next), encodedWhole(next));
    EXPECT_EQ(encoder.reencodedLastTime(), 0);

    // An empty list yields just the bracket pair.
    EXPECT_EQ(encoder.encode({}), QByteArray("[]"));
}

// After each chunk, saveFileTranscriptionsNow must store exactly the in-memory list even though
// only the first entry changed. A later rename of another entry must survive a flush and a
// restart.
TEST_F(StorageTest, EachFinishedChunkIsStoredWithTheRestOfTheLibraryUnchanged)
{
    AppState& s = start();
    QList<FileTranscriptionEntry> library;
    for (int i = 0; i < 12; ++i)
        library.append(transcribed(i, 10));
    // The first entry starts in progress with no segments, so after four chunks it holds exactly
    // 4.
    library.first().status = FileTranscriptionStatus{FileTranscriptionStatus::Processing{0}};
    library.first().segments.clear();
    s.setFileTranscriptions(library);
    for (int chunk = 1; chunk <= 4; ++chunk) {
        s.modifyFileTranscriptions([&](QList<FileTranscriptionEntry>& list) {
            const QString words = QStringLiteral("chunk %1").arg(chunk);
            list.first().segments.append({QUuid::createUuid(), 30.0 * chunk, 30.0 * (chunk + 1), words, words, std::nullopt});
            list.first().completedChunks = chunk;
            // Progress rises 0.2 per chunk, so chunk 4 gives 0.8.
            list.first().status.value = FileTranscriptionStatus::Processing{chunk / 5.0};
        });
        s.saveFileTranscriptionsNow();
        // Decoding the stored JSON and comparing it with the live list checks the stored content,
        // not only that a write happened.
        const auto stored = wendle::json::decodeList<FileTranscriptionEntry>(storedJson("fileTranscriptions").array());
        ASSERT_TRUE(stored) << stored.error().toStdString();
        EXPECT_EQ(stored.value(), s.fileTranscriptions()) << "after chunk " << chunk;
    }
    // An entry other than the first, changed through the debounced path and then flushed before
    // the restart.
    s.modifyFileTranscriptions([](QList<FileTranscriptionEntry>& list) { list[3].fileName = QStringLiteral("renamed.mp3"); });
    s.flushPendingSaves();
    restart();
    EXPECT_EQ(state->fileTranscriptions().at(3).fileName, QStringLiteral("renamed.mp3"));
    EXPECT_EQ(state->fileTranscriptions().first().segments.size(), 4);
}

// Each note is stored as a file named by the id's text. Adding writes at once, updates are
// debounced and report note_saved when written, and removing deletes the file and drops any
// pending save.
TEST_F(StorageTest, NotesAreWrittenDebouncedAndRemoved)
{
    AppState& s = start();
    const QString folder = QDir(exportRoot()).filePath("Notes/default");
    const NoteEntry first = note("first", 10);
    // addNote writes the file straight away and makes the new note active.
    s.addNote(first);
    const QString firstFile = QDir(folder).filePath(wendle::json::uuidText(first.id) + ".json");
    EXPECT_TRUE(QFileInfo::exists(firstFile));
    EXPECT_EQ(s.activeNoteId(), first.id);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return syncReasons == QStringList{"note_saved"}; }));

    const NoteEntry second = note("second", 20);
    s.addNote(second);
    // second is 20 minutes old, older than first, yet it is placed first.
    EXPECT_EQ(s.notes().first().id, second.id) << "a new note goes first without sorting";
    s.updateNote(first.id, [](NoteEntry& n) {
        n.title = "edited once";
        n.updatedAt = QDateTime::currentDateTimeUtc();
    });
    // Two quick edits to the same note; afterwards the file is checked for the last title only.
    s.updateNote(first.id, [](NoteEntry& n) { n.title = "edited twice"; });
    EXPECT_EQ(s.notes().first().id, first.id) << "a changed time re-sorts, newest first";
    // An id that matches no note.
    s.updateNote(QUuid::createUuid(), [](NoteEntry& n) { n.title = "nobody"; });
    ASSERT_TRUE(wendle::test::waitUntil([&] { return !s.hasPendingSaves(); }));
    QFile saved(firstFile);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(saved.readAll()).object().value("title").toString(), QStringLiteral("edited twice"));
    ASSERT_TRUE(wendle::test::waitUntil([&] { return syncReasons.count("note_saved") == 3; }));

    // An edit followed at once by removal: no save may remain pending, or the deleted file could
    // be written back.
    s.updateNote(second.id, [](NoteEntry& n) { n.rawText = "never saved"; });
    s.removeNote(second.id);
    EXPECT_FALSE(s.hasPendingSaves());
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(wendle::json::uuidText(second.id) + ".json")));
    ASSERT_TRUE(wendle::test::waitUntil([&] { return syncReasons.contains("note_deleted"); }));
    // Removing the active note clears activeNoteId.
    s.setActiveNoteId(first.id);
    s.removeNote(first.id);
    EXPECT_FALSE(s.activeNoteId());
    EXPECT_TRUE(s.notes().isEmpty());
}

// Loading reads the note files in the folder and sorts them newest first. It skips a file that
// fails to decode without deleting it, and ignores readme.txt; CAPS.JSON is not among the loaded
// notes either, though its content is a valid note.
TEST_F(StorageTest, NotesLoadSkipsWhatDoesNotDecodeAndLeavesItThere)
{
    const QString folder = QDir(exportRoot()).filePath("Notes/default");
    const NoteEntry older = note("older", 60);
    const NoteEntry newer = note("newer", 5);
    for (const NoteEntry& n : {older, newer})
        writeFile(QDir(folder).filePath(wendle::json::uuidText(n.id) + ".json"), wendle::json::encode(n.toJson()).value());
    // Truncated JSON that cannot decode.
    writeFile(QDir(folder).filePath("damaged.json"), "{\"id\":");
    writeFile(QDir(folder).filePath("readme.txt"), "hello");
    writeFile(QDir(folder).filePath("CAPS.JSON"), wendle::json::encode(note("caps", 1).toJson()).value());
    AppState& s = start();
    ASSERT_EQ(s.notes().size(), 2);
    // newer is 5 minutes old and older is 60, so newer sorts first.
    EXPECT_EQ(s.notes().at(0).title, QStringLiteral("newer"));
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath("damaged.json")));
}

// saveNoteToDisk returns false when the write fails. A failed addNote must raise no note_saved,
// and each of the two failures is logged.
TEST_F(StorageTest, ANoteThatCannotBeWrittenIsLoggedAndNotReportedToTheSync)
{
    AppState& s = start();
    // A plain file where the notes folder belongs makes every note write fail.
    const QString folder = QDir(exportRoot()).filePath("Notes/default");
    QDir(folder).removeRecursively();
    writeFile(folder, "not a folder");
    const NoteEntry n = note("unwritable", 1);
    EXPECT_FALSE(s.saveNoteToDisk(n));
    s.addNote(note("also unwritable", 1));
    // Lets any queued signal reach syncReasons before it is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(syncReasons.contains("note_saved"));
    EXPECT_EQ(logLines().filter(QStringLiteral("[AppState] Failed to write note ")).size(), 2);
}

// When the lists are empty at start, AppState rebuilds them from the export folders. A
// transcription folder needs metadata.json, a meeting folder holding only metadata.json is
// skipped, and a stored flag keeps meeting recovery from running twice.
TEST_F(StorageTest, ListsFoundEmptyAreRebuiltOnceFromTheExportFolders)
{
    const QString transcriptions = QDir(exportRoot()).filePath("Transcriptions");
    // The duration given as text parses to 12.5, and analysisProfile "podcast" maps to
    // AnalysisProfile::Podcast.
    writeFile(transcriptions + "/talk-2024-05-01/metadata.json",
              R"({"fileName":"talk.mp3","duration":"12.5","language":"de","dateAdded":"2024-05-01T10:00:00Z","analysisProfile":"podcast"})");
    writeFile(transcriptions + "/talk-2024-05-01/segments.json",
              R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","startTime":0,"endTime":1,"text":"a","originalText":"a"}])");
    // An unparsable duration becomes 0, a missing fileName falls back to the folder name, and
    // sourceURL becomes a Url source.
    writeFile(transcriptions + "/video-2024-05-03/metadata.json",
              R"({"duration":"twelve","dateAdded":"2024-05-03T10:00:00Z","sourceURL":"https://v"})");
    // There is no metadata.json here, so this folder is not recovered.
    writeFile(transcriptions + "/no-metadata/segments.json", "[]");
    const QString meetings = QDir(exportRoot()).filePath("Meetings");
    // The date is read from the yyyy-MM-dd in the folder name, despite the -2 suffix after it.
    writeFile(meetings + "/standup-2024-05-02-2/transcript.txt", "hello");
    // The title comes from the first heading, trimmed, and the one-liner from the first quote
    // line; the later heading is ignored.
    writeFile(meetings + "/review/summary.md", "  # Design review  \n> Agreed on the plan\n# Other\n");
    // dateAdded does not parse; the check below shows that date is not used in its place.
    writeFile(meetings + "/review/metadata.json", R"({"dateAdded":"nonsense","date":"2024-06-01T00:00:00Z","duration":30})");
    writeFile(meetings + "/empty-2024-01-01/metadata.json", R"({"title":"x"})");

    AppState& s = start();
    ASSERT_EQ(s.fileTranscriptions().size(), 2);
    // Newest first: 2024-05-03 comes before 2024-05-01.
    const FileTranscriptionEntry& newest = s.fileTranscriptions().at(0);
    EXPECT_EQ(newest.folderName, QStringLiteral("video-2024-05-03"));
    EXPECT_EQ(newest.fileName, QStringLiteral("video-2024-05-03"));
    EXPECT_EQ(newest.duration, 0);
    EXPECT_EQ(newest.source, (MediaSource{MediaSource::Url{"https://v", std::nullopt, std::nullopt}}));
    const FileTranscriptionEntry& talk = s.fileTranscriptions().at(1);
    EXPECT_DOUBLE_EQ(talk.duration, 12.5);
    EXPECT_EQ(talk.profile, AnalysisProfile::Podcast);
    EXPECT_EQ(talk.segments.size(), 1);
    EXPECT_TRUE(talk.status.is<FileTranscriptionStatus::Completed>());
    // The recovered list is also written to the store.
    EXPECT_EQ(storedJson("fileTranscriptions").array().size(), 2);
    EXPECT_TRUE(logged("[AppState] Recovered 2 transcriptions from disk"));

    ASSERT_EQ(s.meetings().size(), 2);
    const MeetingEntry& standup = s.meetings().at(1);
    EXPECT_EQ(standup.title, QStringLiteral("standup-2024-05-02-2"));
    EXPECT_EQ(standup.date, QDate(2024, 5, 2).startOfDay());
    EXPECT_FALSE(standup.summaryFilePath);
    EXPECT_FALSE(standup.oneLiner);
    const MeetingEntry& review = s.meetings().at(0);
    EXPECT_EQ(review.title, QStringLiteral("Design review"));
    EXPECT_EQ(review.oneLiner, QStringLiteral("Agreed on the plan"));
    EXPECT_EQ(review.summaryFilePath, QStringLiteral("Meetings/review/summary.md"));
    EXPECT_NE(review.date.date(), QDate(2024, 6, 1)) << "an unparsable dateAdded is not followed by date";
    // Recovered meetings have no audio, so their audio path is /dev/null.
    EXPECT_EQ(review.audioFilePath.path(), QStringLiteral("/dev/null"));
    // This flag lets later starts skip recovery, which is why the emptied list below stays empty.
    EXPECT_TRUE(store->boolReading("meetingDiskRecoveryAttempted"));

    // Once tried, an emptied list stays empty.
    s.setMeetings({});
    s.flushPendingSaves();
    EXPECT_TRUE(restart().meetings().isEmpty());
}

// A meeting stored with an inline summary and no summaryFilePath gets a summary.md under
// Meetings/<title>-<day>, with -2 added when that folder is already taken. Its transcript moves
// into the folder, and the inline summary is replaced by its oneLiner.
TEST_F(StorageTest, OlderMeetingSummariesMoveToMarkdownAndIntoTheirFolders)
{
    MeetingEntry older = meeting("Standup", MeetingStatus{MeetingStatus::Completed{}});
    older.summary = MeetingSummary{"first gist", {"d"}, {}, {}, {}};
    // Same title and day as older, one hour later, so both want the same folder name.
    MeetingEntry newer = older;
    newer.id = QUuid::createUuid();
    newer.date = older.date.addSecs(3600);
    newer.summary->oneLiner = "second gist";
    const QString transcript = QDir(root).filePath("work/transcript.txt");
    writeFile(transcript, "words");
    newer.transcriptFilePath = QUrl::fromLocalFile(transcript);
    MeetingEntry both = meeting("Both", MeetingStatus{MeetingStatus::Completed{}});
    both.summary = MeetingSummary{"kept", {}, {}, {}, {}};
    // This meeting already has a summary path, so migration leaves it alone, giving 2/2 rather
    // than 3.
    both.summaryFilePath = "Meetings/both/summary.md";
    // Seeded before start so that migration runs on load.
    store->setData("meetings", wendle::json::encode(QJsonArray{newer.toJson(), older.toJson(), both.toJson()}).value());

    AppState& s = start();
    ASSERT_TRUE(wendle::test::waitUntil([&] { return logged("[MeetingMigration] Complete — 2/2 migrated"); }));
    // Folder names use the local calendar day of the meeting date.
    const QString day = older.date.toLocalTime().toString("yyyy-MM-dd");
    const auto byId = [&](const QUuid& id) { return *s.meeting(id); };
    // The list holds the newer meeting first, so it is moved first.
    EXPECT_EQ(byId(newer.id).summaryFilePath, "Meetings/standup-" + day + "/summary.md");
    EXPECT_EQ(byId(older.id).summaryFilePath, "Meetings/standup-" + day + "-2/summary.md");
    EXPECT_EQ(byId(newer.id).oneLiner, QStringLiteral("second gist"));
    EXPECT_FALSE(byId(newer.id).summary);
    EXPECT_TRUE(byId(both.id).summary) << "a meeting that has a summary path keeps its inline summary";
    QFile md(QDir(exportRoot()).filePath("Meetings/standup-" + day + "-2/summary.md"));
    ASSERT_TRUE(md.open(QIODevice::ReadOnly));
    EXPECT_TRUE(md.readAll().startsWith("# Standup\n\n> first gist\n"));
    EXPECT_TRUE(QFileInfo::exists(QDir(exportRoot()).filePath("Meetings/standup-" + day + "/transcript.txt")));
    EXPECT_FALSE(QFileInfo::exists(QDir(exportRoot()).filePath("standup.md")));
    s.flushPendingSaves();
    // The new paths survive a flush and a restart.
    EXPECT_EQ(restart().meeting(older.id)->summaryFilePath, "Meetings/standup-" + day + "-2/summary.md");
}

// If the summary file cannot be written, the meeting keeps its inline summary and gets no path,
// and exactly one failure line names its id.
TEST_F(StorageTest, ASummaryThatCannotBeWrittenLeavesItsMeetingAsItWas)
{
    // A plain file where the output folder belongs: nothing can be written into it.
    writeFile(exportRoot(), "not a folder");
    MeetingEntry m = meeting("Standup", MeetingStatus{MeetingStatus::Completed{}});
    m.summary = MeetingSummary{"gist", {}, {}, {}, {}};
    store->setData("meetings", wendle::json::encode(QJsonArray{m.toJson()}).value());
    AppState& s = start();
    EXPECT_EQ(s.meeting(m.id)->summary, m.summary);
    EXPECT_FALSE(s.meeting(m.id)->summaryFilePath);
    EXPECT_TRUE(logLines().filter(QStringLiteral("[AppState] Migration failed for meeting ") + wendle::json::uuidText(m.id)).size() == 1);
}

// At start, when a completed transcription has no folderName, exportTranscriptions receives the
// whole list and the export root. The id/folder pairs it returns are applied to the matching
// entries and saved; once none is left to export, the hook is not called.
TEST_F(StorageTest, CompletedTranscriptionsWithoutAFolderAreExported)
{
    using FS = FileTranscriptionStatus;
    QList<FileTranscriptionEntry> entries;
    for (const auto& [status, folder] : {std::pair{FS{FS::Completed{}}, std::optional<QString>()},
                                         std::pair{FS{FS::Completed{}}, std::optional<QString>("done-2024-05-01")},
                                         std::pair{FS{FS::Queued{}}, std::optional<QString>()}}) {
        FileTranscriptionEntry e;
        e.id = QUuid::createUuid();
        e.fileName = "talk.mp3";
        e.dateAdded = QDateTime::currentDateTimeUtc();
        e.status = status;
        e.folderName = folder;
        entries.append(e);
    }
    QJsonArray stored;
    for (const FileTranscriptionEntry& e : entries)
        stored.append(e.toJson());
    store->setData("fileTranscriptions", wendle::json::encode(stored).value());
    // Atomic because the hook may run on another thread.
    std::atomic<int> calls{0};
    exportTranscriptions = [&](QList<FileTranscriptionEntry> all, QString root) {
        ++calls;
        EXPECT_EQ(all.size(), 3);
        EXPECT_EQ(root, exportRoot());
        // Only the first entry is given a folder; the Queued one stays without.
        return QList<std::pair<QUuid, QString>>{{all.first().id, QStringLiteral("talk-2024-05-02")}};
    };
    AppState& s = start();
    ASSERT_TRUE(wendle::test::waitUntil([&] { return s.fileTranscriptions().first().folderName.has_value(); }));
    EXPECT_EQ(s.fileTranscriptions().first().folderName, QStringLiteral("talk-2024-05-02"));
    EXPECT_FALSE(s.fileTranscriptions().at(2).folderName);
    EXPECT_EQ(storedJson("fileTranscriptions").array().first().toObject().value("folderName").toString(),
              QStringLiteral("talk-2024-05-02"));
    EXPECT_EQ(calls.load(), 1);

    calls = 0;
    // Removing the Queued entry leaves only completed entries that already have folders.
    s.modifyFileTranscriptions([](QList<FileTranscriptionEntry>& list) { list.removeAt(2); });
    s.flushPendingSaves();
    restart();
    // Lets any export started by the restart run before the calls are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls.load(), 0) << "nothing left to export starts no work";
}

// meetingFolder returns a folder under meetingsDirectory named by uuidText of the id. It creates
// the folder again after it is deleted, and adds no meeting to the state.
TEST_F(StorageTest, MeetingWorkingFoldersAreNamedByTheUpperCaseId)
{
    const QUuid id = QUuid::createUuid();
    const QString folder = AppState::meetingFolder(id);
    EXPECT_EQ(folder, QDir(AppState::meetingsDirectory()).filePath(wendle::json::uuidText(id)));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    QDir(folder).removeRecursively();
    EXPECT_EQ(AppState::meetingFolder(id), folder);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    AppState& s = start();
    EXPECT_FALSE(s.meeting(id));
}

}  // namespace
