// The queue over a real central state (SQLite store), the real audio loader
// on media made with ffmpeg, a scripted recogniser and a fake language-model
// server on 127.0.0.1.
#include "FakeHttpServer.h"
#include "app/AppStateFixture.h"
#include "dictation/AudioFileLoader.h"
#include "transcribe/FileTranscriptionService.h"
#include "transcribe/support/Await.h"
#include "transcribe/support/MediaFiles.h"
#include "transcribe/support/OpenAIAnswer.h"
#include "transcribe/support/RecoveryCheck.h"
#include "transcribe/support/ScriptedRecogniser.h"

#include <QJsonArray>
#include <QJsonObject>

using wendle::test::FakeHttpServer;
using wendle::test::FakeResponse;
using wendle::test::openAIAnswer;
using wendle::test::waitUntil;

namespace {

// The fake server returns this text as the model's answer, wrapped in a json code fence. The tests
// expect its oneLiner to appear as the entry's analysis, so the fenced JSON has to be parsed.
const char* const kAnalysis = "```json\n{\"oneLiner\":\"A call to serve.\",\"keyPoints\":[\"Ask what you can do\"],"
                              "\"actionItems\":[]}\n```";

// Builds a FileTranscriptionService over the fixture's state, with test doubles that record what
// the service asks for. events, stages and preflights collect the analytics calls, the stages
// passed to userFacingError, and the provider:model pairs passed to preflight.
class Queue : public AppStateFixture {
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        // The route is set before any service exists, so every analysis in these tests meets this
        // answer unless a test routes the path again.
        llm.route("POST", QStringLiteral("/v1/chat/completions"), {FakeResponse::json(200, openAIAnswer(QString::fromUtf8(kAnalysis)))});
        start();
        state->setIsTelemetryEnabled(true);
        // With provider openai and model gpt-test set here, preflight records "openai:gpt-test"
        // and snapshotLLMConfig reports gpt-test as the model.
        state->setSummarizationProvider(QStringLiteral("openai"));
        state->setSummarizationModel(QStringLiteral("gpt-test"));
        // makeService is separate so a test that calls start() again, with new timings, can
        // rebuild the service over the new state.
        makeService();
    }

    void makeService()
    {
        FileTranscriptionDependencies deps;
        // The scripted recogniser stands in for the models. Tests steer it through hold, turns,
        // text, loaded and diarizeFailure, and read calls back.
        deps.models = &recogniser;
        deps.pipeline.analysis.llm.endpoints = LLMEndpoints::allAt(llm.baseUrl());
        // Records the stage and returns UserFacingError::unknown(stage), so a test can compare an
        // entry's stored error with that value and check which stages failed.
        deps.pipeline.userFacingError = [this](std::exception_ptr, QString stage) {
            stages.append(stage);
            return UserFacingError::unknown(stage);
        };
        // Returns the member key on every call, so a test resets key to make the service see no
        // stored key.
        deps.loadKey = [this](CanonicalProvider) { return key; };
        // Records provider:model and never throws, so preflight never stops an analysis here.
        deps.preflight = [this](LLMProvider provider, std::optional<QString>, QString model) -> QCoro::Task<void> {
            preflights.append(LLMProviders::rawValue(provider) + QLatin1Char(':') + model);
            co_return;
        };
        deps.analytics = [this](const QString& event, const QVariantMap& properties) { events.append({event, properties}); };
        service = std::make_unique<FileTranscriptionService>(std::move(deps));
        service->setup(state.get());
    }

    // Searches the state's list by id and returns nullptr when no entry has that id, as after
    // cancel.
    const FileTranscriptionEntry* entry(const QUuid& id) const
    {
        for (const auto& e : state->fileTranscriptions())
            if (e.id == id)
                return &e;
        return nullptr;
    }

    // kind is a sample value used only for its type. decltype(kind) selects the status alternative
    // to test. The result is false when the entry is missing.
    bool hasStatus(const QUuid& id, auto kind) const
    {
        const auto* e = entry(id);
        return e && e->status.template is<decltype(kind)>();
    }

    // Blocks on the coroutine until the service accepts or refuses the file. A refusal fails the
    // test with the service's error text and returns a null QUuid.
    QUuid enqueue(const QString& path, AnalysisProfile profile = AnalysisProfile::None)
    {
        const auto outcome = QCoro::waitFor(service->enqueue(path, QStringLiteral("en"), false, profile));
        EXPECT_TRUE(outcome.id) << outcome.error.toStdString();
        return outcome.id.value_or(QUuid());
    }

    QStringList eventNames() const
    {
        QStringList names;
        for (const auto& e : events)
            names.append(e.first);
        return names;
    }

    // Returns an empty string until the entry has a folder name. Export folders sit under
    // Transcriptions/ in the export root.
    QString folderOf(const QUuid& id) const
    {
        const auto* e = entry(id);
        return e && e->folderName ? QDir(exportRoot()).filePath(QStringLiteral("Transcriptions/") + *e->folderName) : QString();
    }

    FakeHttpServer llm;
    wendle::test::ScriptedRecogniser recogniser;
    std::unique_ptr<FileTranscriptionService> service;
    std::optional<QString> key = QStringLiteral("sk-test");
    QList<std::pair<QString, QVariantMap>> events;
    QStringList stages;
    QStringList preflights;
};

}  // namespace

TEST_F(Queue, AudioAndVideoFilesRunOldestFirstAndEachGetsItsFolder)
{
    const QString wav = wendle::test::makeSpeechMedia(QStringLiteral("speech.wav"));
    // The 5 passed here makes the speech longer than in the other files. Entry b later has more
    // than one segment, which is the check that it ran in chunks.
    const QString mp3 = wendle::test::makeSpeechMedia(QStringLiteral("long speech.mp3"), 5, {QStringLiteral("-c:a"), QStringLiteral("libmp3lame")});
    const QString mp4 = wendle::test::makeSpeechVideo(QStringLiteral("video.mp4"));

    const QUuid a = enqueue(wav);
    const QUuid b = enqueue(mp3);
    const QUuid c = enqueue(mp4, AnalysisProfile::General);
    ASSERT_EQ(state->fileTranscriptions().size(), 3);
    // The list shows the newest entry first, even though the jobs run oldest first.
    EXPECT_EQ(state->fileTranscriptions().first().id, c);  // newest first

    // The long wait allows for real decoding of three media files, one of them chunked.
    ASSERT_TRUE(waitUntil([&] { return !service->isProcessing(); }, std::chrono::seconds(60)));
    for (const QUuid& id : {a, b, c}) {
        ASSERT_TRUE(hasStatus(id, FileTranscriptionStatus::Completed{})) << stageName(entry(id)->status).toStdString();
        // completedChunks is cleared once the run completes, so only a run in progress keeps a
        // chunk count.
        EXPECT_FALSE(entry(id)->completedChunks);
        // The folder name can arrive after the Completed status, so it gets its own wait.
        ASSERT_TRUE(waitUntil([&] { return entry(id)->folderName.has_value(); }));
        for (const char* file : {"metadata.json", "transcript.txt", "transcript.srt", "segments.json"})
            EXPECT_TRUE(QFile::exists(folderOf(id) + QLatin1Char('/') + QLatin1String(file))) << file;
    }
    EXPECT_GT(entry(b)->segments.size(), 1);  // the long file went in chunks
    QStringList completions;
    for (const QString& line : logLines())
        if (line.startsWith(QStringLiteral("FileTranscriptionService: completed ")))
            completions.append(line.section(QLatin1Char(' '), 2, 2));
    EXPECT_EQ(completions, (QStringList{"speech.wav", "long", "video.mp4"}));

    // Only the analysed job has the analysis files.
    ASSERT_TRUE(entry(c)->analysis);
    EXPECT_EQ(entry(c)->analysis->oneLiner, QStringLiteral("A call to serve."));
    EXPECT_TRUE(QFile::exists(folderOf(c) + "/analysis.json"));
    EXPECT_TRUE(QFile::exists(folderOf(c) + "/summary.md"));
    EXPECT_FALSE(QFile::exists(folderOf(a) + "/analysis.json"));
    // Only c has a profile, so exactly one chat request is made. It carries the key from loadKey
    // as a Bearer header.
    ASSERT_EQ(llm.requests().size(), 1);
    EXPECT_EQ(llm.requests().first().header("authorization"), QByteArray("Bearer sk-test"));

    EXPECT_EQ(syncReasons.count(QStringLiteral("file_transcription_completed")), 3);
    EXPECT_EQ(eventNames().count(QStringLiteral("media_transcription_completed")), 3);
    for (const auto& e : events)
        EXPECT_EQ(e.second.value("platform").toString(), QStringLiteral("linux")) << e.first.toStdString();

    // What the folders hold is what a lost list is rebuilt from.
    wendle::test::expectRecoveredFromFolders(exportRoot(), state->fileTranscriptions());

    // The list itself was stored.
    restart();
    ASSERT_EQ(state->fileTranscriptions().size(), 3);
    for (const auto& e : state->fileTranscriptions())
        EXPECT_TRUE(e.status.is<FileTranscriptionStatus::Completed>());
}

TEST_F(Queue, FilesTheLoaderCannotReadAreRefusedWithItsText)
{
    const QString text = wendle::test::writeFile(QStringLiteral("notes.txt"), "not audio\n");
    const QString empty = wendle::test::writeFile(QStringLiteral("empty.mp3"), QByteArray());
    const QString missing = QDir(root).filePath(QStringLiteral("missing.wav"));
    const QString folder = QDir(root).filePath(QStringLiteral("a folder.wav"));
    QDir().mkpath(folder);
    // The four paths are a text file, an empty .mp3, a path that does not exist and a directory
    // named like a .wav. Each must be refused, and none may add an entry or an analytics event.
    for (const QString& path : {text, empty, missing, folder}) {
        const auto outcome = QCoro::waitFor(service->enqueue(path, QStringLiteral("en"), false, AnalysisProfile::None));
        EXPECT_FALSE(outcome.id) << path.toStdString();
        const auto loader = AudioFileLoader::fileDuration(path);
        // The expected text is worked out per path. If the loader itself reports an error, its
        // text is used. If the loader read a duration, the text is its cannotOpenFile error with
        // the file name. The test therefore does not fix which path takes which branch.
        const QString expected = std::holds_alternative<AudioFileLoader::Error>(loader)
            ? std::get<AudioFileLoader::Error>(loader).userText()
            : AudioFileLoader::Error{AudioFileLoader::Error::Kind::cannotOpenFile, QFileInfo(path).fileName()}.userText();
        EXPECT_EQ(outcome.error, expected) << path.toStdString();
        EXPECT_FALSE(outcome.error.isEmpty());
        EXPECT_TRUE(logged(QStringLiteral("FileTranscriptionService: failed to read file info for ") + QFileInfo(path).fileName()
                           + QStringLiteral(": ") + expected));
    }
    EXPECT_TRUE(state->fileTranscriptions().isEmpty());
    EXPECT_TRUE(events.isEmpty());

    // Clearing loaded makes the recogniser report no model. A readable file is then refused with
    // the no-model message before anything is queued.
    recogniser.loaded.reset();
    const auto blocked = QCoro::waitFor(service->enqueue(wendle::test::makeSpeechMedia(QStringLiteral("ok.wav")),
                                                         QStringLiteral("en"), false, AnalysisProfile::None));
    EXPECT_FALSE(blocked.id);
    EXPECT_EQ(blocked.error, UserFacingError::noTranscriptionModel(state->modelSetupState()).message);
    EXPECT_TRUE(logged(QStringLiteral("FileTranscriptionService: enqueue blocked — no transcription model loaded")));
    EXPECT_TRUE(state->fileTranscriptions().isEmpty());
}

TEST_F(Queue, AQueuedFileDeletedBeforeItsTurnFailsAndTheQueueGoesOn)
{
    // The held promise makes the recogniser wait inside its first call. The doomed file can then
    // be deleted while it sits in the queue behind first.
    recogniser.hold = std::make_shared<QPromise<void>>();
    recogniser.hold->start();
    const QUuid first = enqueue(wendle::test::makeSpeechMedia(QStringLiteral("first.wav")));
    const QString doomedPath = wendle::test::makeSpeechMedia(QStringLiteral("doomed.wav"));
    const QUuid doomed = enqueue(doomedPath);
    const QUuid last = enqueue(wendle::test::makeSpeechMedia(QStringLiteral("last.wav")));
    ASSERT_TRUE(waitUntil([&] { return recogniser.calls.size() == 1; }));
    QFile::remove(doomedPath);
    recogniser.hold->finish();
    recogniser.hold.reset();

    ASSERT_TRUE(waitUntil([&] { return !service->isProcessing(); }));
    EXPECT_TRUE(hasStatus(first, FileTranscriptionStatus::Completed{}));
    // The missing file fails only its own entry. last still completes, and the failure event
    // reports processing as the stage.
    EXPECT_EQ(entry(doomed)->status, (FileTranscriptionStatus{FileTranscriptionStatus::Failed{"Audio file not found on disk."}}));
    EXPECT_TRUE(hasStatus(last, FileTranscriptionStatus::Completed{}));
    const auto failed = std::find_if(events.cbegin(), events.cend(), [](const auto& e) { return e.first == "media_transcription_failed"; });
    ASSERT_NE(failed, events.cend());
    EXPECT_EQ(failed->second.value("stage_at_failure").toString(), QStringLiteral("processing"));
}

TEST_F(Queue, AFinishedChunkIsStoredAtOnce)
{
    // Both save timers are ten minutes, far past the test's waits. A stored chunk can therefore
    // only come from a save made as the chunk finishes.
    timing.busySave = std::chrono::minutes(10);
    timing.quietSave = std::chrono::minutes(10);
    start();
    makeService();
    recogniser.hold = std::make_shared<QPromise<void>>();
    recogniser.hold->start();
    int released = 0;
    const QUuid id = enqueue(wendle::test::makeSpeechMedia(QStringLiteral("long.wav"), 5));
    // Let the first chunk through, then hold the second.
    ASSERT_TRUE(waitUntil([&] { return recogniser.calls.size() == 1; }));
    // The first hold is swapped for a new one before it is released. Chunk 1 can then finish while
    // chunk 2 stays blocked, and the stored row is read in between.
    auto firstHold = recogniser.hold;
    recogniser.hold = std::make_shared<QPromise<void>>();
    recogniser.hold->start();
    firstHold->finish();
    ++released;
    ASSERT_TRUE(waitUntil([&] { return recogniser.calls.size() == 2; }));

    const QJsonArray stored = storedJson(QStringLiteral("fileTranscriptions")).array();
    ASSERT_EQ(stored.size(), 1);
    // The stored id is the uuid in upper case without braces.
    EXPECT_EQ(stored.at(0)["id"].toString(), id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(stored.at(0)["completedChunks"].toInt(), 1);
    EXPECT_EQ(stored.at(0)["segments"].toArray().size(), 1);
    recogniser.hold->finish();
    recogniser.hold.reset();
    ASSERT_TRUE(waitUntil([&] { return !service->isProcessing(); }));
    EXPECT_EQ(released, 1);
}

TEST_F(Queue, RemovingTheRunningEntryStopsItWithoutAFailure)
{
    recogniser.hold = std::make_shared<QPromise<void>>();
    recogniser.hold->start();
    // A longer file is used so there is a second chunk for the cancel to interrupt.
    const QUuid id = enqueue(wendle::test::makeSpeechMedia(QStringLiteral("long.wav"), 5));
    ASSERT_TRUE(waitUntil([&] { return recogniser.calls.size() == 1; }));
    // Cancel removes the entry from the list straight away, while the recogniser is still held
    // inside chunk 1.
    service->cancel(id);
    EXPECT_FALSE(entry(id));
    recogniser.hold->finish();
    recogniser.hold.reset();
    ASSERT_TRUE(waitUntil([&] { return !service->isProcessing(); }));
    EXPECT_EQ(recogniser.calls.size(), 1);
    EXPECT_FALSE(eventNames().contains(QStringLiteral("media_transcription_failed")));
    // The expected log names chunk 2 of N, where N is the count of chunk boundaries the loader
    // computes for the same file. Chunk 1 was running when the cancel came, and the recogniser was
    // called only once.
    EXPECT_TRUE(logged(QStringLiteral("TranscriptionPipeline: cancelled during chunk 2/") + QString::number(
        std::get<std::vector<AudioFileLoader::ChunkBoundary>>(AudioFileLoader::computeChunkBoundaries(
            QDir(wendle::test::scratchDir()).filePath("long.wav"))).size())));
}

TEST_F(Queue, RetranscribingResetsTheEntryByItsSourceAndProfile)
{
    const QString path = wendle::test::makeSpeechMedia(QStringLiteral("again.wav"));
    const QUuid id = enqueue(path, AnalysisProfile::General);
    ASSERT_TRUE(waitUntil([&] { return !service->isProcessing() && entry(id)->folderName; }));
    ASSERT_TRUE(entry(id)->analysis);

    // Same profile kept: the old analysis stays visible until the new run ends.
    recogniser.hold = std::make_shared<QPromise<void>>();
    recogniser.hold->start();
    // With std::nullopt the profile is kept. The old analysis stays and the segments are cleared
    // at once, and the event reports no profile change.
    service->retranscribe(id, std::nullopt);
    EXPECT_TRUE(entry(id)->analysis);
    EXPECT_TRUE(entry(id)->segments.isEmpty());
    const auto retranscribed = std::find_if(events.cbegin(), events.cend(), [](const auto& e) { return e.first == "media_retranscribed"; });
    ASSERT_NE(retranscribed, events.cend());
    EXPECT_FALSE(retranscribed->second.value("has_profile_change").toBool());

    // Re-queued again while it runs, with another profile: the analysis goes
    // at once and the running pass never writes its result.
    ASSERT_TRUE(waitUntil([&] { return recogniser.calls.size() == 2; }));
    // The profile changes while chunk 1 of the new pass is held, so the analysis is dropped
    // immediately. The running pass ends without writing any analysis, and no second chat request
    // is made.
    service->retranscribe(id, AnalysisProfile::None);
    EXPECT_FALSE(entry(id)->analysis);
    EXPECT_EQ(entry(id)->profile, AnalysisProfile::None);
    recogniser.hold->finish();
    recogniser.hold.reset();
    ASSERT_TRUE(waitUntil([&] { return !service->isProcessing() && hasStatus(id, FileTranscriptionStatus::Completed{}); }));
    EXPECT_FALSE(entry(id)->analysis);
    EXPECT_EQ(llm.requests().size(), 1);

    // The file moved away: failed with the missing-file text, not queued.
    QFile::remove(path);
    // The file is checked at retranscribe time, so a missing file gives Failed with the
    // sourceFileMissing text and nothing starts.
    service->retranscribe(id, std::nullopt);
    EXPECT_EQ(entry(id)->status,
              (FileTranscriptionStatus{FileTranscriptionStatus::Failed{UserFacingError::sourceFileMissing("again.wav").message}}));
    EXPECT_FALSE(service->isProcessing());
}

TEST_F(Queue, AFailedAnalysisStillCompletesTheTranscript)
{
    // With no key, the analysis fails before any request is sent. userFacingError is called once
    // with the analysis stage, yet the transcript still completes.
    key.reset();  // no OpenAI key stored
    const QUuid id = enqueue(wendle::test::makeSpeechMedia(QStringLiteral("nokey.wav")), AnalysisProfile::Podcast);
    ASSERT_TRUE(waitUntil([&] { return !service->isProcessing() && entry(id)->folderName; }));
    const FileTranscriptionEntry& e = *entry(id);
    EXPECT_TRUE(e.status.is<FileTranscriptionStatus::Completed>());
    EXPECT_FALSE(e.segments.isEmpty());
    EXPECT_FALSE(e.analysis);
    ASSERT_TRUE(e.analysisError);
    ASSERT_TRUE(e.analysisUserError);
    EXPECT_EQ(UserFacingError::fromJson(*e.analysisUserError), UserFacingError::unknown(QStringLiteral("analysis")));
    EXPECT_EQ(stages, QStringList{QStringLiteral("analysis")});
    EXPECT_TRUE(llm.requests().isEmpty());
    EXPECT_TRUE(eventNames().contains(QStringLiteral("media_analysis_failed")));
    EXPECT_FALSE(QFile::exists(folderOf(id) + "/analysis.json"));
}

TEST_F(Queue, ReanalysisStoresExportsAndAsksForAMirrorRun)
{
    const QUuid id = enqueue(wendle::test::makeSpeechMedia(QStringLiteral("plain.wav")));
    ASSERT_TRUE(waitUntil([&] { return !service->isProcessing() && entry(id)->folderName; }));
    const QString folder = folderOf(id);
    EXPECT_FALSE(QFile::exists(folder + "/analysis.json"));

    // A completed entry without a profile is refused; the wrong status too.
    service->reanalyze(id);
    EXPECT_TRUE(logged(QStringLiteral("FileTranscriptionService: reanalyze — no profile set (id=") + id.toString(QUuid::WithoutBraces).toUpper() + ")"));

    bool analysing = false;
    // Analyzing can be passed through between two polls of waitUntil. Watching every list change
    // catches it even if it lasts only briefly.
    const QMetaObject::Connection watch = QObject::connect(state.get(), &AppState::fileTranscriptionsChanged, [&] {
        analysing = analysing || hasStatus(id, FileTranscriptionStatus::Analyzing{});
    });
    service->reanalyze(id, AnalysisProfile::General);
    ASSERT_TRUE(waitUntil([&] { return hasStatus(id, FileTranscriptionStatus::Completed{}) && entry(id)->analysis; }));
    QObject::disconnect(watch);
    EXPECT_TRUE(analysing);
    EXPECT_EQ(entry(id)->analysis->oneLiner, QStringLiteral("A call to serve."));
    EXPECT_EQ(preflights, QStringList{QStringLiteral("openai:gpt-test")});
    ASSERT_TRUE(waitUntil([&] { return syncReasons.contains(QStringLiteral("file_analysis_completed")); }));
    EXPECT_EQ(folderOf(id), folder);
    EXPECT_TRUE(QFile::exists(folder + "/analysis.json"));
    EXPECT_TRUE(QFile::exists(folder + "/summary.md"));
    EXPECT_TRUE(eventNames().contains(QStringLiteral("media_reanalyzed")));

    // Without a key: the text says so and nothing is asked.
    key.reset();
    // With no argument, the profile set by the previous reanalysis is used. The missing key is
    // reported in analysisError, the entry stays Completed, and the request count stays at the
    // earlier one.
    service->reanalyze(id);
    ASSERT_TRUE(waitUntil([&] { return entry(id)->analysisError.has_value(); }));
    EXPECT_EQ(entry(id)->analysisError, QStringLiteral("No API key configured for OpenAI. Add one in Settings → LLM."));
    EXPECT_TRUE(hasStatus(id, FileTranscriptionStatus::Completed{}));
    EXPECT_EQ(llm.requests().size(), 1);
}

TEST_F(Queue, ReTranscribingDuringAReanalysisCancelsItsRequest)
{
    const QUuid id = enqueue(wendle::test::makeSpeechMedia(QStringLiteral("r.wav")), AnalysisProfile::General);
    ASSERT_TRUE(waitUntil([&] { return !service->isProcessing() && entry(id)->folderName; }));
    // The fake server now leaves chat requests open, so the reanalysis is still waiting when
    // retranscribe runs.
    llm.route("POST", QStringLiteral("/v1/chat/completions"), {FakeResponse::hang()});
    service->reanalyze(id);
    ASSERT_TRUE(waitUntil([&] { return llm.requests().size() == 2; }));
    recogniser.hold = std::make_shared<QPromise<void>>();
    recogniser.hold->start();
    service->retranscribe(id, AnalysisProfile::None);
    // The aborted request ends the re-analysis without touching the re-queued entry.
    ASSERT_TRUE(waitUntil([&] { return logLines().filter(QStringLiteral("FileTranscriptionService: reanalyze failed")).size() == 1; }));
    // The retranscribe has re-queued the entry. The aborted reanalysis must neither mark it
    // Completed nor set analysisError on it.
    EXPECT_FALSE(hasStatus(id, FileTranscriptionStatus::Completed{}));
    EXPECT_FALSE(entry(id)->analysisError);
    recogniser.hold->finish();
    recogniser.hold.reset();
    ASSERT_TRUE(waitUntil([&] { return !service->isProcessing(); }));
    EXPECT_TRUE(hasStatus(id, FileTranscriptionStatus::Completed{}));
    EXPECT_FALSE(entry(id)->analysis);
}

TEST_F(Queue, SpeakerIdentificationRelabelsTheTranscriptAndRewritesItsFiles)
{
    const QUuid id = enqueue(wendle::test::makeSpeechMedia(QStringLiteral("two voices.wav")));
    ASSERT_TRUE(waitUntil([&] { return !service->isProcessing() && entry(id)->folderName; }));
    state->modifyFileTranscriptions([&](QList<FileTranscriptionEntry>& list) { list.first().editedText = QStringLiteral("edited"); });
    // Two adjacent S1 turns (0–3 and 3–5) and one S2 turn (5–11) give two segments, so the
    // adjacent S1 turns end up as a single segment.
    recogniser.turns = {{"S1", 0, 3}, {"S1", 3, 5}, {"S2", 5, 11}};
    // Each recognised piece reports its rounded start time. The segment starting at 0 reads "said
    // at 0", which shows which audio span each segment came from.
    recogniser.text = [](const auto& call) { return QStringLiteral("said at %1").arg(qRound(call.chunkStartTime)); };
    QList<FileTranscriptionStatus> seen;
    QObject::connect(state.get(), &AppState::fileTranscriptionsChanged, state.get(),
                     [&] { seen.append(state->fileTranscriptions().first().status); });

    service->identifySpeakers(id);
    EXPECT_TRUE(hasStatus(id, FileTranscriptionStatus::Diarizing{}));
    ASSERT_TRUE(waitUntil([&] { return syncReasons.contains(QStringLiteral("file_diarization_completed")); }));
    const FileTranscriptionEntry& e = *entry(id);
    EXPECT_TRUE(e.status.is<FileTranscriptionStatus::Completed>());
    ASSERT_EQ(e.segments.size(), 2);
    EXPECT_EQ(e.segments[0].speakerId, QStringLiteral("S1"));
    EXPECT_EQ(e.segments[0].text, QStringLiteral("said at 0"));
    EXPECT_EQ(e.segments[1].speakerId, QStringLiteral("S2"));
    EXPECT_EQ(e.speakerCount, 2);
    // Identifying speakers drops the user's edited text, since the segments are rebuilt.
    EXPECT_FALSE(e.editedText);
    EXPECT_EQ(recogniser.diarizerPrepared, 1);
    EXPECT_EQ(recogniser.diarizerCleaned, 1);
    // Processing{0.5} is among the statuses seen during identification.
    EXPECT_TRUE(seen.contains(FileTranscriptionStatus{FileTranscriptionStatus::Processing{0.5}}));
    QFile srt(folderOf(id) + "/transcript.srt");
    ASSERT_TRUE(srt.open(QIODevice::ReadOnly));
    // The rewritten SRT labels S1 as Speaker 1 in front of its text.
    EXPECT_TRUE(srt.readAll().contains("[Speaker 1] said at 0"));
}

TEST_F(Queue, AnEditAsksForAMirrorRunOnlyWhenTheRecordHasAnExportFolder)
{
    const QUuid id = enqueue(wendle::test::makeSpeechMedia(QStringLiteral("edited.wav")));
    ASSERT_TRUE(waitUntil([&] { return !service->isProcessing() && entry(id)->folderName; }));
    const QString reexported = QStringLiteral("file_transcription_reexported");
    const std::optional<QString> folder = entry(id)->folderName;
    const auto setFolder = [&](const std::optional<QString>& name) {
        state->modifyFileTranscriptions([&](QList<FileTranscriptionEntry>& list) { list.first().folderName = name; });
    };

    service->reexportEdited(id);
    ASSERT_TRUE(waitUntil([&] { return syncReasons.count(reexported) == 1; }));
    // Without a folder nothing was written, so the mirror has nothing new. The
    // edit after it runs in the same lane, so once its request is in, the one
    // before has finished.
    setFolder(std::nullopt);
    service->reexportEdited(id);
    setFolder(folder);
    service->reexportEdited(id);
    ASSERT_TRUE(waitUntil([&] { return syncReasons.count(reexported) >= 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(syncReasons.count(reexported), 2);
}

TEST_F(Queue, AFailedOrSupersededIdentificationLeavesTheTranscript)
{
    const QUuid id = enqueue(wendle::test::makeSpeechMedia(QStringLiteral("one voice.wav")));
    ASSERT_TRUE(waitUntil([&] { return !service->isProcessing() && entry(id)->folderName; }));
    const QList<FileTranscriptionSegment> before = entry(id)->segments;

    QStringList failures;
    QObject::connect(service.get(), &FileTranscriptionService::speakerIdentificationFailed, service.get(),
                     [&](const QUuid&, const QString& message) { failures.append(message); });
    // The recogniser's diarize error text reaches the speakerIdentificationFailed signal
    // unchanged. The diarizer is still cleaned up, and the segments stay as they were.
    recogniser.diarizeFailure = QStringLiteral("Speaker identification is not yet available on Linux");
    service->identifySpeakers(id);
    ASSERT_TRUE(waitUntil([&] { return !failures.isEmpty(); }));
    EXPECT_EQ(failures, QStringList{QStringLiteral("Speaker identification is not yet available on Linux")});
    EXPECT_TRUE(hasStatus(id, FileTranscriptionStatus::Completed{}));
    EXPECT_EQ(entry(id)->segments, before);
    EXPECT_EQ(recogniser.diarizerCleaned, 1);

    // Re-queued while its turns are being recognised: the queue's run wins.
    recogniser.diarizeFailure.reset();
    recogniser.turns = {{"S1", 0, 4}, {"S2", 4, 11}};
    recogniser.hold = std::make_shared<QPromise<void>>();
    recogniser.hold->start();
    const qsizetype callsBefore = recogniser.calls.size();
    service->identifySpeakers(id);
    ASSERT_TRUE(waitUntil([&] { return recogniser.calls.size() == callsBefore + 1; }));
    // The retranscribe comes while identification is held inside a recognition call. The queue's
    // plain run wins, so no segment keeps a speaker id and speakerCount stays unset.
    service->retranscribe(id, std::nullopt);
    recogniser.hold->finish();
    recogniser.hold.reset();
    ASSERT_TRUE(waitUntil([&] { return !service->isProcessing() && hasStatus(id, FileTranscriptionStatus::Completed{}); }));
    for (const auto& segment : entry(id)->segments)
        EXPECT_FALSE(segment.speakerId);
    EXPECT_FALSE(entry(id)->speakerCount);
}

TEST_F(Queue, LanguageModelSettingsAreTakenByProvider)
{
    int keyReads = 0;
    // The service built here has no LLM endpoints or preflight. It only computes the settings
    // snapshot, and loadKey encodes the provider number into the key.
    FileTranscriptionDependencies deps;
    deps.models = &recogniser;
    deps.loadKey = [&](CanonicalProvider provider) {
        ++keyReads;
        return std::optional<QString>(QStringLiteral("key-%1").arg(int(provider)));
    };
    FileTranscriptionService settings(std::move(deps));
    settings.setup(state.get());

    const auto snapshot = [&](AnalysisProfile profile) {
        return wendle::test::runToEnd(settings.snapshotLLMConfig(profile)).value.value_or(std::nullopt);
    };
    // With no profile there is no analysis, so the snapshot is empty.
    EXPECT_FALSE(snapshot(AnalysisProfile::None));
    state->setSummarizationProvider(QStringLiteral("no such provider"));
    state->setOllamaHost(QString());
    // An unknown provider name falls back to openai, which reads its key through loadKey with
    // CanonicalProvider::openai.
    auto config = snapshot(AnalysisProfile::General);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->provider, LLMProvider::openai);
    EXPECT_EQ(config->apiKey, QStringLiteral("key-%1").arg(int(CanonicalProvider::openai)));
    EXPECT_FALSE(config->host);  // an empty host means the local default

    state->setSummarizationProvider(QStringLiteral("ollama"));
    state->setOllamaHost(QStringLiteral("http://127.0.0.1:9"));
    keyReads = 0;
    // For ollama no key is read at all. The host comes from state, and the model from the
    // summarization model set in SetUp.
    config = snapshot(AnalysisProfile::Podcast);
    EXPECT_EQ(config->provider, LLMProvider::ollama);
    EXPECT_FALSE(config->apiKey);
    EXPECT_EQ(keyReads, 0);
    EXPECT_EQ(config->host, QStringLiteral("http://127.0.0.1:9"));
    EXPECT_EQ(config->model, QStringLiteral("gpt-test"));
}

TEST_F(Queue, AnOddlyNamedFileIsExportedUnderASafeFolderWithItsNameKept)
{
    // The name mixes a leading dash, quotes, a newline and $(...) with 100 é characters. Each é is
    // two bytes in UTF-8, and the check below keeps the whole name within the 255-byte file name
    // limit common on Linux.
    const QString odd = QStringLiteral("-rf \"quoted\" 'x'\nline $(touch pwned) ") + QString(100, QChar(0x00e9)) + QStringLiteral(".wav");
    ASSERT_LE(odd.toUtf8().size(), 255);
    const QString source = wendle::test::makeSpeechMedia(QStringLiteral("plain source.wav"));
    const QString path = QDir(root).filePath(odd);
    ASSERT_TRUE(QFile::copy(source, path));
    const QUuid id = enqueue(path);
    ASSERT_TRUE(waitUntil([&] { return !service->isProcessing() && entry(id)->folderName; }));
    EXPECT_EQ(entry(id)->fileName, odd);
    static const QRegularExpression safe(QStringLiteral("^[a-z0-9][a-z0-9-]*$"));
    // The folder name uses only lowercase letters, digits and dashes, while the entry and
    // metadata.json keep the name exactly as given.
    EXPECT_TRUE(safe.match(*entry(id)->folderName).hasMatch()) << entry(id)->folderName->toStdString();
    QFile metadata(folderOf(id) + "/metadata.json");
    ASSERT_TRUE(metadata.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(metadata.readAll()).object().value("fileName").toString(), odd);
    // No file named pwned in the working directory shows the name was never run as a shell
    // command.
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("pwned"))));
}

TEST_F(Queue, TheDownloadFolderIsSweptOnlyAtTheFirstSetUp)
{
    QList<QSet<QString>> sweeps;
    FileTranscriptionEntry failed;
    failed.id = QUuid::createUuid();
    failed.fileName = QStringLiteral("waiting.wav");
    failed.dateAdded = QDateTime::currentDateTimeUtc();
    failed.status = FileTranscriptionStatus{FileTranscriptionStatus::Failed{"x"}};
    failed.language = QStringLiteral("en");
    FileTranscriptionEntry diarizing = failed;
    diarizing.id = QUuid::createUuid();
    diarizing.status = FileTranscriptionStatus{FileTranscriptionStatus::Diarizing{}};
    // One Failed and one Diarizing entry are stored before the service is set up.
    state->setFileTranscriptions({failed, diarizing});

    FileTranscriptionDependencies deps;
    deps.models = &recogniser;
    deps.cleanupTempFiles = [&](const QSet<QString>& keep) { sweeps.append(keep); };
    FileTranscriptionService fresh(std::move(deps));
    fresh.setup(state.get());
    // setup runs twice, but the sweep happens once. The kept set holds only the Diarizing entry's
    // id, in upper case without braces, so the Failed entry's files are not kept.
    fresh.setup(state.get());
    ASSERT_EQ(sweeps.size(), 1);
    EXPECT_EQ(sweeps.first(), QSet<QString>{diarizing.id.toString(QUuid::WithoutBraces).toUpper()});
}
