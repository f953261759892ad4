// The meeting pipeline end to end: a recorded WAV through a scripted
// recogniser, summaries from fake OpenAI and Ollama servers, the export
// folder, failures and resuming.

#include "MeetingPipelineFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace wendle::test;

namespace {

// Yields telemetryCode from the stored error JSON, or an empty string when no error was stored, so
// a case expecting "" matches a meeting without one.
QString storedError(const std::optional<QJsonObject>& json)
{
    return json ? json->value("telemetryCode").toString() : QString();
}

}  // namespace

TEST_F(MeetingPipelineFixture, RecordingBecomesTranscriptSummaryAndExportFolder)
{
    recogniser.script = threeChunks;
    server.route("POST", "/v1/chat/completions", {FakeResponse::json(200, chatAnswer(summaryJson))});
    // 100 s of unbroken tone is cut at 45 and 90 s, so the scripted chunks start at 0, 45 and 90.
    const QUuid id = addMeeting(100);

    service->processAfterRecording(id);
    ASSERT_TRUE(waitUntil([this] { return finished(); }));

    const MeetingEntry done = meeting(id);
    EXPECT_TRUE(done.status.isCompleted());
    EXPECT_EQ(done.stage, MeetingStage::Completed);
    EXPECT_EQ(done.processingProgress, 1.0);
    EXPECT_EQ(recogniser.chunkStarts, (QList<double>{0, 45, 90}));
    // "Alpha beta gamma" and "Gamma delta" share "gamma", which is kept once. The silent third
    // chunk still adds a space, as the stitching case ("a b", "") → "a b " shows.
    EXPECT_EQ(read(workingFile(id, "transcript.txt")), QByteArray("Alpha beta gamma delta "));
    // The silent third chunk leaves no entry, so the second and last one spans 45–90 s.
    const QJsonArray chunks = QJsonDocument::fromJson(read(workingFile(id, "timestamped.json"))).array();
    ASSERT_EQ(chunks.size(), 2);
    EXPECT_EQ(chunks[1].toObject().value("startTime").toDouble(), 45);
    EXPECT_EQ(chunks[1].toObject().value("endTime").toDouble(), 90);

    // The folder name is the title lowercased with the slash dropped and the space as a hyphen,
    // followed by the meeting's date in year-month-day form.
    EXPECT_EQ(done.exportFolderName, QStringLiteral("weekly-syncplanning-2026-03-14"));
    EXPECT_EQ(done.summaryFilePath, QStringLiteral("Meetings/weekly-syncplanning-2026-03-14/summary.md"));
    EXPECT_EQ(done.oneLiner, QStringLiteral("Ship on Friday"));
    EXPECT_EQ(done.showFeedbackPrompt, true);
    const QString folder = exportFolder(id);
    // Keys are sorted, the duration is a string with one decimal, and the slash in the title is
    // escaped as "\/".
    EXPECT_EQ(read(QDir(folder).filePath("metadata.json")),
              QByteArray("{\n  \"dateAdded\" : \"2026-03-14T09:30:00Z\",\n  \"duration\" : \"100.0\",\n"
                         "  \"language\" : \"en\",\n  \"title\" : \"Weekly sync\\/planning\"\n}"));
    EXPECT_EQ(read(QDir(folder).filePath("transcript.txt")), read(workingFile(id, "transcript.txt")));
    EXPECT_EQ(read(QDir(folder).filePath("transcript-timestamped.json")), read(workingFile(id, "timestamped.json")));
    EXPECT_EQ(QString::fromUtf8(read(QDir(folder).filePath("summary.md"))),
              MeetingSummary({"Ship on Friday", {"Ship v2"}, {"Ana: tests"}, {"Release"}, {}})
                  .toMarkdown("Weekly sync/planning"));
    // The export is synced before completion is, each with its own reason.
    EXPECT_EQ(syncReasons, (QStringList{"meeting_exported", "meeting_completed"}));
    EXPECT_EQ(eventNames(), (QStringList{"meeting_transcription_started", "meeting_transcription_completed",
                                         "meeting_summary_started", "meeting_summary_completed"}));
    // Four words: the stitched transcript, with the repeated "gamma" counted once.
    EXPECT_EQ(event("meeting_transcription_completed").value("word_count").toInt(), 4);
    EXPECT_EQ(event("meeting_summary_started").value("kind").toString(), QStringLiteral("initial"));

    // What the pipeline reached is on disk at once, not behind the debounce.
    auto reopened = std::make_unique<DefaultsStore>(QDir(root).filePath(QStringLiteral("defaults.sqlite3")));
    // A second store opens the same SQLite file while the first is still open, showing the
    // completed stage was written without waiting for a debounce.
    const QJsonArray stored = QJsonDocument::fromJson(reopened->data("meetings").value_or(QByteArray())).array();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].toObject().value("stage").toString(), QStringLiteral("completed"));
}

TEST_F(MeetingPipelineFixture, OllamaSummaryStreamsFromTheLocalServer)
{
    recogniser.script = [](double, std::size_t) { return QStringLiteral("hello there"); };
    state->setSummarizationProvider(QStringLiteral("ollama"));
    state->setSummarizationModel(QStringLiteral("llama3"));
    state->setOllamaHost(server.baseUrl().toString());
    const QByteArray tags = R"({"models":[{"name":"llama3:latest"}]})";
    // The requested model is "llama3" while the server lists "llama3:latest"; the service asks for
    // the list exactly once.
    server.route("GET", "/api/tags", {FakeResponse::json(200, tags)});
    QList<QByteArray> lines;
    // The summary JSON is split after 20 characters into two streamed lines marked done:false,
    // then a closing done:true line; the service must join the pieces before parsing.
    for (const QString& piece : {summaryJson.left(20), summaryJson.mid(20)})
        lines.append(QJsonDocument(QJsonObject{{"response", piece}, {"done", false}}).toJson(QJsonDocument::Compact) + "\n");
    lines.append(R"({"response":"","done":true})" "\n");
    server.route("POST", "/api/generate", {FakeResponse::streamed(200, lines)});
    // A meeting language of "auto" reaches the recogniser as nullopt, while analytics still report
    // "auto".
    const QUuid id = addMeeting(3, MeetingStage::Recording, "auto");

    service->processAfterRecording(id);
    ASSERT_TRUE(waitUntil([this] { return finished(); }));
    EXPECT_EQ(meeting(id).oneLiner, QStringLiteral("Ship on Friday"));
    EXPECT_EQ(recogniser.languages, (QList<std::optional<QString>>{std::nullopt}));
    EXPECT_EQ(event("meeting_summary_started").value("summarization_provider").toString(), QStringLiteral("ollama"));
    EXPECT_EQ(event("meeting_transcription_started").value("language").toString(), QStringLiteral("auto"));
    EXPECT_EQ(server.requestsTo("GET", "/api/tags").size(), 1);
}

TEST_F(MeetingPipelineFixture, TranscriptionFailuresKeepAudioAndTheStage)
{
    struct Case {
        const char* name;
        double seconds;  // negative: no audio file at all
        std::optional<ModelError::Kind> failure;
        QString code;
    };
    const Case cases[] = {
        {"no model loaded", 10, ModelError::Kind::noModelLoaded, "no_transcription_model"},
        {"empty audio", 0, std::nullopt, "unknown:transcription"},
        {"missing audio file", -1, std::nullopt, "unknown:transcription"},
        {"silent chunks", 10, std::nullopt, "no_speech_detected"},
    };
    // The cases share one fixture: events are cleared, and the recogniser's failure is overwritten
    // each time; every case adds a new meeting.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        recogniser.failure = c.failure;
        // Whitespace-only text makes each chunk silent, which gives no_speech_detected when no
        // failure is set; a set failure throws before the script is used.
        recogniser.script = [](double, std::size_t) { return QStringLiteral("  "); };
        const QUuid id = addMeeting(c.seconds);
        service->processAfterRecording(id);
        // Waiting on the status as well as finished() means the failure has been recorded, not
        // merely that no pipeline is running.
        ASSERT_TRUE(waitUntil([&] { return finished() && !meeting(id).status.isRecording(); }));
        const MeetingEntry failed = meeting(id);
        EXPECT_TRUE(failed.status.isFailed());
        // The stage stays Recording, so a retry starts again from transcription, and the audio
        // survives whenever it was written.
        EXPECT_EQ(failed.stage, MeetingStage::Recording);
        EXPECT_EQ(storedError(failed.failureUserError), c.code);
        EXPECT_FALSE(failed.transcriptFilePath);
        EXPECT_EQ(QFileInfo::exists(failed.audioFilePath.toLocalFile()), c.seconds >= 0);
        EXPECT_TRUE(eventNames().contains("meeting_transcription_failed"));
    }
}

TEST_F(MeetingPipelineFixture, SummaryFailuresCompleteWithTheTranscriptKept)
{
    struct Case {
        const char* name;
        QList<FakeResponse> answers;
        QString code;
        int requests;
        std::vector<std::chrono::milliseconds> waits;
    };
    using namespace std::chrono_literals;
    // Unreadable replies and rate limits are each tried three times, with back-off waits of 2 s
    // and then 8 s; an invalid key is tried once, with no wait.
    const Case cases[] = {
        {"unreadable replies", {FakeResponse::json(200, chatAnswer("no json here"))}, "stalled:unknown:summary", 3,
         {2000ms, 8000ms}},
        {"rate limited then fine",
         {FakeResponse::json(429, R"({"error":{"message":"slow down"}})"),
          FakeResponse::json(429, R"({"error":{"message":"slow down"}})"), FakeResponse::json(200, chatAnswer(summaryJson))},
         "", 3, {2000ms, 8000ms}},
        {"invalid key", {FakeResponse::json(401, R"({"error":{"message":"bad key"}})")}, "invalid_api_key:openai", 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer fresh;
        server.route("POST", "/v1/chat/completions", c.answers);
        // The server and clock are shared across cases, so request counts and waits are taken as
        // differences from before this case.
        const qsizetype before = server.requestsTo("POST", "/v1/chat/completions").size();
        const std::size_t waitsBefore = clock->waits().size();
        recogniser.script = [](double, std::size_t) { return QStringLiteral("we agreed"); };
        const QUuid id = addMeeting(5);
        service->processAfterRecording(id);
        ASSERT_TRUE(waitUntil([&] { return finished() && meeting(id).status.isCompleted(); }));
        const MeetingEntry done = meeting(id);
        EXPECT_EQ(done.processingProgress, 1.0);
        EXPECT_TRUE(done.transcriptFilePath);
        EXPECT_EQ(server.requestsTo("POST", "/v1/chat/completions").size() - before, c.requests);
        const std::vector<std::chrono::milliseconds> waits(clock->waits().begin() + std::ptrdiff_t(waitsBefore),
                                                           clock->waits().end());
        EXPECT_EQ(waits, c.waits);
        // An empty code means the summary is expected to succeed in the end.
        if (c.code.isEmpty()) {
            EXPECT_EQ(done.stage, MeetingStage::Completed);
            EXPECT_FALSE(done.summaryError);
        } else {
            // The status is completed while the stage stays Summarizing, so a retry can resume
            // there; the transcript is already exported.
            EXPECT_EQ(done.stage, MeetingStage::Summarizing);
            EXPECT_EQ(storedError(done.summaryUserError), c.code);
            EXPECT_TRUE(QFileInfo::exists(exportFolder(id) + "/transcript.txt"));
        }
    }
}

TEST_F(MeetingPipelineFixture, RetryResumesAtTheSummaryWithoutRecognisingAgain)
{
    recogniser.script = threeChunks;
    // The first summary attempt gets 401, which is not retried; the retry later gets the good
    // answer.
    server.route("POST", "/v1/chat/completions",
                 {FakeResponse::json(401, R"({"error":{"message":"bad key"}})"), FakeResponse::json(200, chatAnswer(summaryJson))});
    const QUuid id = addMeeting(5);
    service->processAfterRecording(id);
    ASSERT_TRUE(waitUntil([&] { return finished() && meeting(id).summaryError.has_value(); }));
    // 5 s of tone is one chunk, at 0.
    EXPECT_EQ(recogniser.chunkStarts.size(), 1);

    events.clear();
    service->retryFromCheckpoint(id);
    // retryFromCheckpoint sets the Summarizing status and clears the error before it returns,
    // ahead of any summary work.
    EXPECT_EQ(meeting(id).status, (MeetingStatus{MeetingStatus::Processing{ProcessingStep{ProcessingStep::Summarizing{}}}}));
    EXPECT_FALSE(meeting(id).summaryError);
    ASSERT_TRUE(waitUntil([&] { return finished(); }));
    EXPECT_EQ(meeting(id).stage, MeetingStage::Completed);
    EXPECT_EQ(recogniser.chunkStarts.size(), 1) << "the audio is not recognised again";
    EXPECT_EQ(event("meeting_resumed_at_stage").value("resumed_at").toString(), QStringLiteral("summarizing"));
    EXPECT_EQ(event("meeting_summary_started").value("kind").toString(), QStringLiteral("resumed"));

    // A completed meeting stays as it is.
    service->retryFromCheckpoint(id);
    // Retrying a completed meeting starts nothing.
    EXPECT_FALSE(service->isPipelineRunning());
}

TEST_F(MeetingPipelineFixture, SecondRunCancelsTheFirstWhichWritesNothingMore)
{
    recogniser.script = threeChunks;
    // The hung request keeps the first run in the middle of its summary.
    server.route("POST", "/v1/chat/completions", {FakeResponse::hang()});
    const QUuid id = addMeeting(5);
    service->processAfterRecording(id);
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
    // Auto-summarize is switched off in the store directly, so the second run skips the summary
    // step and logs meeting_summary_skipped.
    store->setBool("isMeetingAutoSummarizeEnabled", false);
    // retranscribe cancels the first run; its hung request must leave no summaryError, no summary
    // path and no meeting_summary_failed event.
    service->retranscribe(id);
    ASSERT_TRUE(waitUntil([&] { return finished(); }));
    const MeetingEntry done = meeting(id);
    EXPECT_TRUE(done.status.isCompleted());
    EXPECT_FALSE(done.summaryError) << "the cancelled summary left no failure behind";
    EXPECT_FALSE(done.summaryFilePath);
    EXPECT_TRUE(eventNames().contains("meeting_summary_skipped"));
    EXPECT_FALSE(eventNames().contains("meeting_summary_failed"));
}

TEST_F(MeetingPipelineFixture, EditedSummaryIsKeptBeforeANewOneIsWritten)
{
    recogniser.script = threeChunks;
    server.route("POST", "/v1/chat/completions", {FakeResponse::json(200, chatAnswer(summaryJson))});
    const QUuid id = addMeeting(5);
    service->processAfterRecording(id);
    ASSERT_TRUE(waitUntil([&] { return finished(); }));
    const QString summaryPath = exportFolder(id) + "/summary.md";
    const QByteArray first = read(summaryPath);

    // Re-summarizing an untouched summary replaces it without a copy.
    service->resummarize(id);
    // The summary file was not edited, so re-summarizing overwrites it without keeping a copy.
    ASSERT_TRUE(waitUntil([&] { return finished(); }));
    EXPECT_FALSE(QFileInfo::exists(exportFolder(id) + "/summary-edited.md"));

    // Each pass overwrites summary.md with notes, then re-summarizes. The edit is kept under the
    // next free name, first summary-edited.md and then summary-edited-2.md, while summary.md again
    // equals the first summary, since the server answers the same each time.
    for (const char* kept : {"summary-edited.md", "summary-edited-2.md"}) {
        SCOPED_TRACE(kept);
        QFile edited(summaryPath);
        ASSERT_TRUE(edited.open(QIODevice::WriteOnly));
        edited.write(QByteArray("my notes ") + kept);
        edited.close();
        service->resummarize(id);
        ASSERT_TRUE(waitUntil([&] { return finished(); }));
        EXPECT_EQ(read(exportFolder(id) + "/" + kept), QByteArray("my notes ") + kept);
        EXPECT_EQ(read(summaryPath), first);
    }
}

TEST_F(MeetingPipelineFixture, FailedSummaryWriteKeepsItInlineAndDropsTheOldPath)
{
    struct Case {
        const char* name;
        std::optional<QString> previousPath;
        bool outputIsAFile;
    };
    // The first case has no previous path and no transcript. In the second, the output directory
    // is a plain file, so nothing can be created under it.
    const Case cases[] = {
        {"no transcript and no export folder", std::nullopt, false},
        {"output folder cannot be written", QStringLiteral("Meetings/old/summary.md"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        syncReasons.clear();
        const QUuid id = addMeeting(5, MeetingStage::Completed);
        state->modifyMeetings([&](QList<MeetingEntry>& list) { list.last().summaryFilePath = c.previousPath; });
        QString directory = state->summaryDirectory();
        if (c.outputIsAFile) {
            directory = QDir(root).filePath("not-a-folder");
            QFile file(directory);
            // Opening for write creates the empty file that blocks the directory.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        const MeetingSummary summary{"Inline", {"d"}, {}, {}, {}};
        bool done = false;
        // writeSummary is awaited inside an immediately invoked coroutine that sets `done`; its
        // arguments are taken by value, so they live in the coroutine frame.
        [](MeetingPipelineService* service, MeetingSummary summary, QUuid id, QString directory,
           bool* done) -> QCoro::Task<> {
            co_await service->writeSummary(summary, id, QStringLiteral("T"), directory, false);
            *done = true;
        }(service.get(), summary, id, directory, &done);
        ASSERT_TRUE(waitUntil([&] { return done; }));
        const MeetingEntry after = meeting(id);
        // The summary is kept inline on the meeting, the old path is cleared and no sync is
        // queued, while the meeting stays completed.
        EXPECT_EQ(after.summary, summary);
        EXPECT_EQ(after.oneLiner, QStringLiteral("Inline"));
        EXPECT_FALSE(after.summaryFilePath);
        EXPECT_TRUE(after.status.isCompleted());
        EXPECT_EQ(after.stage, MeetingStage::Completed);
        EXPECT_TRUE(syncReasons.isEmpty());
    }
}

TEST_F(MeetingPipelineFixture, WorkCutOffByACrashResumesFromItsStageAfterRestart)
{
    struct Case {
        const char* name;
        MeetingStage stage;
        bool processing;
        int recognisedChunks;
    };
    const Case cases[] = {
        {"killed while recording", MeetingStage::Recording, false, 1},
        {"killed while summarizing", MeetingStage::Summarizing, true, 0},
    };
    server.route("POST", "/v1/chat/completions", {FakeResponse::json(200, chatAnswer(summaryJson))});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recogniser.chunkStarts.clear();
        recogniser.script = [](double, std::size_t) { return QStringLiteral("we agreed"); };
        const QUuid id = addMeeting(7, c.stage);
        // A duration of 0 makes recovery find the length again. In the processing case, a
        // Summarizing status and a transcript file make recovery resume at the summary.
        state->modifyMeetings([&](QList<MeetingEntry>& list) {
            MeetingEntry& entry = list.last();
            entry.duration = 0;
            if (c.processing) {
                entry.status.value = MeetingStatus::Processing{ProcessingStep{ProcessingStep::Summarizing{}}};
                const QString transcript = workingFile(id, "transcript.txt");
                QFile file(transcript);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write("we agreed on Friday");
                entry.transcriptFilePath = QUrl::fromLocalFile(transcript);
            }
        });
        // The meetings are saved before restart, so the new process loads this mid-work state.
        state->saveMeetings();
        restart();

        const MeetingEntry recovered = meeting(id);
        // Work cut off by the restart is marked failed, with its stage kept for
        // retryFromCheckpoint.
        EXPECT_TRUE(recovered.status.isFailed());
        EXPECT_EQ(recovered.stage, c.stage);
        if (!c.processing) {
            // 7 s, read from the WAV header, replaces the zeroed duration.
            EXPECT_NEAR(recovered.duration, 7.0, 0.01) << "the length comes from the WAV";
        }
        service->retryFromCheckpoint(id);
        ASSERT_TRUE(waitUntil([&] { return finished(); }));
        EXPECT_EQ(meeting(id).stage, MeetingStage::Completed);
        EXPECT_EQ(meeting(id).oneLiner, QStringLiteral("Ship on Friday"));
        // The recording case recognises its single chunk; the summarizing case recognises nothing,
        // since its transcript exists.
        EXPECT_EQ(recogniser.chunkStarts.size(), c.recognisedChunks);
    }
}

TEST_F(MeetingPipelineFixture, SpeakerIdentificationWritesTheSpeakerTranscriptAndExportsIt)
{
    // Text by chunk start: 0 gives speech, starts under 5 give only spaces, and the rest give
    // "thanks".
    recogniser.script = [](double start, std::size_t) {
        if (start < 1)
            return QStringLiteral("hello everyone");
        if (start < 5)
            return QStringLiteral("   ");
        return QStringLiteral("thanks");
    };
    server.route("POST", "/v1/chat/completions", {FakeResponse::json(200, chatAnswer(summaryJson))});
    const QUuid id = addMeeting(8);
    service->processAfterRecording(id);
    ASSERT_TRUE(waitUntil([&] { return finished(); }));
    ASSERT_EQ(meeting(id).stage, MeetingStage::Completed);

    // S1 speaks twice in a row (merged across the pause), S2's only turn is
    // silent, S3 closes.
    recogniser.turns = {{"S1", 0, 1.5}, {"S1", 2, 3}, {"S2", 3, 4.5}, {"S3", 5, 8}};
    // S1's two turns merge into one 0–3 s turn recognised at 0; S2's turn at 3 s is blank and
    // dropped; S3 is recognised at 5. Only two speakers then remain.
    recogniser.chunkStarts.clear();
    service->identifySpeakers(id);
    ASSERT_TRUE(waitUntil([&] { return finished(); }));
    const MeetingEntry done = meeting(id);
    EXPECT_EQ(recogniser.chunkStarts, (QList<double>{0, 3, 5}));
    EXPECT_EQ(done.speakerCount, 2);
    EXPECT_EQ(done.stage, MeetingStage::Completed);
    EXPECT_TRUE(done.status.isCompleted());
    // Each prepare was matched by one cleanup.
    EXPECT_EQ(recogniser.diarizerHeld, 0) << "the diarizer is released";
    ASSERT_TRUE(done.diarizedTranscriptFilePath);
    const auto stored = DiarizedTranscript::fromJson(
        QJsonDocument::fromJson(read(workingFile(id, "diarized.json"))).object());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored.value().segments,
              (QList<DiarizedSegment>{{"S1", 0, 3, "hello everyone"}, {"S3", 5, 8, "thanks"}}));
    EXPECT_EQ(read(exportFolder(id) + "/transcript-diarized.json"), read(workingFile(id, "diarized.json")));
    // Diarizing writes its own file and leaves the plain transcript as it was.
    EXPECT_EQ(read(workingFile(id, "transcript.txt")), QByteArray("hello everyone")) << "the plain transcript stays";
    EXPECT_EQ(event("meeting_diarization_completed").value("speaker_count").toInt(), 2);
}

TEST_F(MeetingPipelineFixture, SpeakerIdentificationFailuresLeaveTheMeetingCompleted)
{
    struct Case {
        const char* name;
        ModelError::Kind failure;
        QString code;
        QString message;
        bool retry;
    };
    // An unavailable diarizer offers no retry action; one that is not ready offers one.
    const Case cases[] = {
        {"no diarizer on this system", ModelError::Kind::diarizerUnavailable, "diarizer_unavailable",
         "Speaker identification is not yet available on Linux", false},
        {"diarizer not ready", ModelError::Kind::diarizerNotReady, "local_failure:diarization",
         UserFacingError::localProcessingFailed("diarization").message, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid id = addMeeting(3, MeetingStage::Completed);
        // strayCleanups is never reset, so the check covers every case run so far.
        recogniser.diarizerFailure = c.failure;
        service->identifySpeakers(id);
        ASSERT_TRUE(waitUntil([&] { return finished(); }));
        const MeetingEntry after = meeting(id);
        EXPECT_TRUE(after.status.isCompleted());
        EXPECT_EQ(after.stage, MeetingStage::Completed);
        EXPECT_FALSE(after.diarizedTranscriptFilePath);
        const auto error = UserFacingError::fromJson(*after.diarizationUserError);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->telemetryCode, c.code);
        EXPECT_EQ(error->message, c.message);
        EXPECT_EQ(error->action.has_value(), c.retry);
        EXPECT_EQ(recogniser.strayCleanups, 0) << "a failed preparation holds nothing to clean up";
    }
}

TEST_F(MeetingPipelineFixture, AFailureAfterDiarizingReleasesTheDiarizerOnce)
{
    const QUuid id = addMeeting(8, MeetingStage::Completed);
    // Diarizing works; recognising the first turn fails.
    recogniser.turns = {{"S1", 0, 3}, {"S2", 3, 8}};
    // Diarizing succeeds, then recognising the first turn throws; the diarizer must still be
    // released exactly once.
    recogniser.failure = ModelError::Kind::noModelLoaded;
    service->identifySpeakers(id);
    ASSERT_TRUE(waitUntil([&] { return finished(); }));
    EXPECT_TRUE(meeting(id).diarizationUserError.has_value());
    EXPECT_EQ(recogniser.diarizerHeld, 0);
    EXPECT_EQ(recogniser.strayCleanups, 0) << "released once, never a second time for another caller";
}

TEST(TranscriptStitching, RepeatedWordsAtChunkEdgesAppearOnce)
{
    struct Case {
        QString existing, next, expected;
    };
    // "noon." with its period is not taken as a repeat of "noon", but a case-insensitive "at noon"
    // is. Text already covered, like "two three", adds nothing. An empty next adds one space. With
    // no overlap, the next chunk is appended as it is, but after "Y" is dropped, the rest is
    // joined by single spaces.
    const Case cases[] = {
        {"we meet on Monday at noon", "At noon. Then we go", "we meet on Monday at noon At noon. Then we go"},
        {"we meet on Monday at noon", "at noon then we go", "we meet on Monday at noon then we go"},
        {"one two  three", "two three", "one two  three"},
        {"a b", "", "a b "},
        {"x", "y   z", "x y   z"},
        {"x y", "Y   z", "x y z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.next.toStdString());
        EXPECT_EQ(MeetingPipelineService::stitchOverlappingText(c.existing, c.next), c.expected);
    }
}

TEST(DiarizedSummaryText, SpeakerLinesWithMinuteTimes)
{
    DiarizedTranscript transcript;
    transcript.segments = {{"S1", 5.2, 12.9, "hello everyone"}, {"S2", 75.9, 3600, "bye"}};
    // Times are truncated to whole seconds, not rounded: 12.9 gives 0:12, 75.9 gives 1:15, and
    // 3600 gives 60:00, since minutes do not roll into hours.
    EXPECT_EQ(MeetingPipelineService::formatDiarizedForSummarization(transcript),
              QStringLiteral("S1 [0:05-0:12]: hello everyone\nS2 [1:15-60:00]: bye"));
}
