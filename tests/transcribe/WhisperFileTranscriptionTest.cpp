// File transcription end to end over the real model manager and Whisper
// engine (a generated tiny.en model fetched from a fake hub), a real central
// state, media made with ffmpeg, and a fake OpenAI server; and a job whose
// process is killed mid-way and resumed by the next one.
#include "FakeHttpServer.h"
#include "app/AppStateFixture.h"
#include "transcribe/FileTranscriptionService.h"
#include "transcribe/support/Await.h"
#include "transcribe/support/MediaFiles.h"
#include "transcribe/support/OpenAIAnswer.h"
#include "transcribe/support/RecoveryCheck.h"
#include "transcribe/support/WhisperSetup.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>

using wendle::test::FakeHttpServer;
using wendle::test::FakeResponse;
using wendle::test::waitUntil;

namespace {

const QByteArray& tinyModel()
{
    // The model bytes are generated once per process and then served to every test.
    static const QByteArray bytes = wendle::test::generatedTinyModel();
    return bytes;
}

class WhisperFiles : public AppStateFixture {
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        FakeResponse model;
        model.contentType = "application/octet-stream";
        model.body = tinyModel();
        // The fake hub answers the tiny model download with these bytes on every GET to that path.
        hub.route("GET", QString::fromLatin1(wendle::test::kTinyHubPath), {model});
    }

    QStringList segmentTexts(const QString& storePath) const
    {
        // Opens the child's store directly. With no "fileTranscriptions" key the array is empty
        // and the list comes back empty.
        DefaultsStore reader(storePath);
        QStringList texts;
        const QJsonArray list = QJsonDocument::fromJson(reader.data("fileTranscriptions").value_or(QByteArray())).array();
        for (const QJsonValue& segment : list.at(0)["segments"].toArray())
            texts.append(segment["text"].toString());
        return texts;
    }

    std::optional<qint64> storedCompletedChunks(const QString& storePath) const
    {
        // Gives nothing when there is no entry or no completedChunks key yet, so it can be polled
        // while a child is still writing.
        DefaultsStore reader(storePath);
        const QJsonArray list = QJsonDocument::fromJson(reader.data("fileTranscriptions").value_or(QByteArray())).array();
        if (list.isEmpty() || !list.at(0).toObject().contains("completedChunks"))
            return std::nullopt;
        return list.at(0)["completedChunks"].toInteger();
    }

    // Starts the app-like child on its own store and scratch folder.
    void startChild(QProcess& child, const QString& mode, int allowed, const QString& storePath, const QString& media)
    {
        // Separate channels keep the chunk and log lines on stdout apart from stderr, which finish
        // prints if the wait times out.
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QStringLiteral(WENDLE_TRANSCRIPTION_CHILD),
                    {mode, QString::number(allowed), storePath, QFileInfo(storePath).absolutePath(),
                     hub.baseUrl().toString(), media});
        ASSERT_TRUE(child.waitForStarted());
    }

    QStringList finish(QProcess& child)
    {
        // Waits up to 120 s for exit, requires a normal exit, and returns stdout split into
        // non-empty lines.
        EXPECT_TRUE(waitUntil([&] { return child.state() == QProcess::NotRunning; }, std::chrono::seconds(120)))
            << child.readAllStandardError().toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        return QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    static QStringList chunkLines(const QStringList& output)
    {
        // Lines beginning "chunk " record which chunks a run processed, so two runs can be
        // compared chunk by chunk.
        QStringList chunks;
        for (const QString& line : output)
            if (line.startsWith(QStringLiteral("chunk ")))
                chunks.append(line);
        return chunks;
    }

    FakeHttpServer hub;
};

}  // namespace

TEST_F(WhisperFiles, AudioAndVideoFilesAreTranscribedAnalysedExportedAndRecovered)
{
    FakeHttpServer llm;
    // The fake LLM answers every chat completion with a fixed JSON analysis, which the
    // General-profile job uses.
    llm.route("POST", "/v1/chat/completions",
              {FakeResponse::json(200, wendle::test::openAIAnswer("{\"oneLiner\":\"A speech.\",\"keyPoints\":[\"Serve\"]}"))});
    start();
    state->setSummarizationModel(QStringLiteral("gpt-test"));

    QVariantMap stored;
    auto manager = wendle::test::makeWhisperManager(hub.baseUrl().toString(), QDir(root).filePath("Models"), stored);
    // The model must be loaded through the manager before the service starts transcribing.
    const auto loaded = wendle::test::runToEnd([](ModelManaging& m) -> QCoro::Task<bool> {
        co_await m.loadModel(QStringLiteral("whisper-tiny.en"), {});
        co_return true;
    }(*manager));
    ASSERT_TRUE(loaded.value) << loaded.errorText().toStdString();

    FileTranscriptionDependencies deps;
    deps.models = manager.get();
    deps.pipeline.analysis.llm.endpoints = LLMEndpoints::allAt(llm.baseUrl());
    // Every provider gets the same fixed key, so the analysis request can go out to the fake
    // server.
    deps.loadKey = [](CanonicalProvider) { return std::optional<QString>(QStringLiteral("sk-test")); };
    FileTranscriptionService service(std::move(deps));
    service.setup(state.get());

    const QString wav = wendle::test::makeSpeechMedia(QStringLiteral("speech.wav"));
    const QString mp3 = wendle::test::makeSpeechMedia(QStringLiteral("speech.mp3"), 1, {"-c:a", "libmp3lame"});
    const QString mp4 = wendle::test::makeSpeechVideo(QStringLiteral("long video.mp4"), 5);  // 55 s
    QList<QUuid> ids;
    // Only the MP4 gets the General profile, so only that one should be analysed.
    for (const auto& [path, profile] : {std::pair{wav, AnalysisProfile::None}, std::pair{mp3, AnalysisProfile::None},
                                        std::pair{mp4, AnalysisProfile::General}}) {
        const auto outcome = QCoro::waitFor(service.enqueue(path, QStringLiteral("en"), false, profile));
        ASSERT_TRUE(outcome.id) << outcome.error.toStdString();
        ids.append(*outcome.id);
    }
    // First waits for the queue to go idle, then waits again until every entry has a folder name,
    // because the checks below read the exported folders.
    ASSERT_TRUE(waitUntil([&] { return !service.isProcessing(); }, std::chrono::seconds(200)));
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(state->fileTranscriptions().cbegin(), state->fileTranscriptions().cend(),
                           [](const FileTranscriptionEntry& e) { return e.folderName.has_value(); });
    }));

    QStringList order;
    // The file name is the third space-separated field of the log line, so "long video.mp4" is
    // recorded as "long".
    for (const QString& line : logLines())
        if (line.startsWith(QStringLiteral("FileTranscriptionService: completed ")))
            order.append(line.section(QLatin1Char(' '), 2, 2));
    EXPECT_EQ(order, (QStringList{"speech.wav", "speech.mp3", "long"}));
    for (const FileTranscriptionEntry& e : state->fileTranscriptions()) {
        SCOPED_TRACE(e.fileName.toStdString());
        EXPECT_TRUE(e.status.is<FileTranscriptionStatus::Completed>());
        const QString folder = QDir(exportRoot()).filePath(QStringLiteral("Transcriptions/") + *e.folderName);
        for (const char* file : {"metadata.json", "transcript.txt", "transcript.srt", "segments.json"})
            EXPECT_TRUE(QFile::exists(folder + QLatin1Char('/') + QLatin1String(file))) << file;
        // analysis.json, summary.md and the stored analysis must appear only for the
        // General-profile entry.
        const bool analysed = e.profile == AnalysisProfile::General;
        EXPECT_EQ(QFile::exists(folder + "/analysis.json"), analysed);
        EXPECT_EQ(QFile::exists(folder + "/summary.md"), analysed);
        EXPECT_EQ(e.analysis.has_value(), analysed);
    }

    // The speech toolkit has no diarizer here: identification says so.
    QStringList failures;
    // The handler is connected before the request so the failure signal cannot be missed.
    QObject::connect(&service, &FileTranscriptionService::speakerIdentificationFailed, &service,
                     [&](const QUuid&, const QString& message) { failures.append(message); });
    service.identifySpeakers(ids.first());
    ASSERT_TRUE(waitUntil([&] { return !failures.isEmpty(); }));
    EXPECT_TRUE(failures.first().contains(QStringLiteral("not yet available on Linux"))) << failures.first().toStdString();
    // A failed identification must leave the entry's status at Completed.
    EXPECT_TRUE(state->fileTranscriptions().last().status.is<FileTranscriptionStatus::Completed>());

    // The entries must be rebuildable from the export folders alone.
    wendle::test::expectRecoveredFromFolders(exportRoot(), state->fileTranscriptions());
}

TEST_F(WhisperFiles, AJobKilledAfterAChunkResumesThereInTheNextProcess)
{
    const QString media = wendle::test::makeSpeechMedia(QStringLiteral("long.wav"), 5);

    // The transcript of an uninterrupted run.
    const QString cleanStore = QDir(root).filePath(QStringLiteral("clean/defaults.sqlite3"));
    QDir().mkpath(QFileInfo(cleanStore).absolutePath());
    QProcess clean;
    startChild(clean, QStringLiteral("run"), 0, cleanStore, media);
    const QStringList cleanOutput = finish(clean);
    ASSERT_TRUE(cleanOutput.contains(QStringLiteral("done")));
    const qsizetype chunkCount = chunkLines(cleanOutput).size();
    // At least two chunks are needed so that something is left to resume after the first.
    ASSERT_GE(chunkCount, 2);
    const QStringList expected = segmentTexts(cleanStore);
    ASSERT_FALSE(expected.isEmpty());

    // A process that dies by SIGKILL once the first chunk is stored.
    const QString store = QDir(root).filePath(QStringLiteral("killed/defaults.sqlite3"));
    QDir().mkpath(QFileInfo(store).absolutePath());
    QProcess doomed;
    // Polls the store until one chunk is recorded, then kills the child, which Qt reports as a
    // crash exit.
    startChild(doomed, QStringLiteral("stall-after"), 1, store, media);
    ASSERT_TRUE(waitUntil([&] { return storedCompletedChunks(store) == 1; }, std::chrono::seconds(120)));
    doomed.kill();
    ASSERT_TRUE(doomed.waitForFinished());
    EXPECT_EQ(doomed.exitStatus(), QProcess::CrashExit);

    QProcess next;
    // A new process on the same store must pick up the stored progress.
    startChild(next, QStringLiteral("run"), 0, store, media);
    const QStringList output = finish(next);
    ASSERT_TRUE(output.contains(QStringLiteral("done")));
    // The resumed run must print exactly the clean run's chunk lines minus the first.
    EXPECT_EQ(chunkLines(output), chunkLines(cleanOutput).mid(1));
    // The child's log goes to its standard output as well.
    EXPECT_TRUE(std::any_of(output.cbegin(), output.cend(), [](const QString& line) {
        return line.contains(QStringLiteral("TranscriptionPipeline: resuming from chunk 1 with "));
    }));
    // The resumed run must end with the same stored segment texts as the clean run.
    EXPECT_EQ(segmentTexts(store), expected);
}
