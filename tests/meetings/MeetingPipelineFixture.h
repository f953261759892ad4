/*
 * Each pipeline test gets its own defaults store in the scratch folder, an AppState over it, and a
 * MeetingPipelineService wired to the ChunkRecogniser, the FakeHttpServer and the shared
 * VirtualClock. SetUp builds these in that order, because each one takes a pointer to the one
 * before. Analytics events and drive-sync reasons from the service are appended to fixture lists
 * that the tests read back. addMeeting writes a tone WAV and appends a recording-stage meeting.
 * restart drops the service and state, then reopens the same SQLite file and folders, so persisted
 * state can be checked as a new process would load it.
 */
#pragma once

// A pipeline over a real AppState (SQLite store in the test's folder), a
// scripted chunk recogniser, fake language-model servers on loopback and a
// virtual clock for the back-off waits.

#include "CloudTestSupport.h"

#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "base/records/JsonValues.h"
#include "meetings/MeetingPipelineService.h"
#include "meetings/recording/RiffFloatWriter.h"
#include "models/ModelError.h"
#include "models/ModelManaging.h"
#include "support/TestSupport.h"
#include "transcribe/records/FileTranscriptionEntry.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>

namespace wendle::test {

// Recognises chunks by a script keyed on the chunk's start time.
class ChunkRecogniser final : public ModelManaging {
public:
    // Maps a chunk's start time and sample count to the text recognised for it; when unset, every
    // chunk yields an empty string.
    std::function<QString(double chunkStart, std::size_t samples)> script;
    // When set, every transcribeFile call throws this kind, but only after logging the call, so
    // chunkStarts and languages still show each attempt.
    std::optional<ModelError::Kind> failure;
    std::optional<QString> loaded = QStringLiteral("whisper-tiny");
    // Start time of each transcribeFile call, in call order; tests compare it to check where audio
    // was cut and that resumed work did not recognise the audio again.
    QList<double> chunkStarts;

    // Always returns exactly one segment, starting at `start`, whatever the audio's length.
    QCoro::Task<QList<FileTranscriptionSegment>> transcribeFile(AudioSamples audio, std::optional<QString> language,
                                                                std::optional<PromptTokens>, double start) override
    {
        chunkStarts.append(start);
        languages.append(language);
        if (failure)
            throw ModelError(*failure);
        FileTranscriptionSegment segment;
        segment.text = script ? script(start, audio.size()) : QString();
        segment.startTime = start;
        co_return QList<FileTranscriptionSegment>{segment};
    }
    // Language argument of each call; the Ollama test expects nullopt here for a meeting whose
    // language is "auto".
    QList<std::optional<QString>> languages;

    std::optional<QString> loadedModelId() const override { return loaded; }
    std::optional<PromptTokens> tokenizeDictionary(const PersonalDictionary&) override { return std::nullopt; }

    QCoro::Task<void> loadModel(QString, DownloadProgress) override { co_return; }
    void unloadModel() override {}
    QCoro::Task<void> downloadModel(QString, DownloadProgress, std::shared_ptr<CancellationToken>) override { co_return; }
    bool isModelDownloaded(const QString&) const override { return false; }
    QStringList downloadedModels() const override { return {}; }
    QStringList downloadedLocalModels() const override { return {}; }
    QCoro::Task<std::optional<QString>> loadedCloudModelKeyProblem() override { co_return std::nullopt; }
    QSet<QString> activeDownloads() const override { return {}; }
    QHash<QString, QString> downloadErrors() const override { return {}; }
    QCoro::Task<QString> transcribeLive(AudioSamples, std::optional<QString>, std::optional<PromptTokens>,
                                        RecognitionCancel = {}) override
    {
        co_return QString();
    }
    int lastVocabularyBiasCorrectionCount() const override { return 0; }
    bool liveDictationWaiting() const override { return false; }
    bool isFileTranscribing() const override { return false; }
    QCoro::Task<void> setupVocabularyBiasing(PersonalDictionary) override { co_return; }
    QCoro::Task<void> reconfigureVocabularyBiasing(PersonalDictionary) override { co_return; }
    void tearDownVocabularyBiasing() override {}
    // Diarization: the turns found, or the error preparing throws.
    QList<SpeakerTurn> turns;
    // When set, prepareDiarizer throws before diarizerHeld is incremented, so a failed preparation
    // leaves nothing held.
    std::optional<ModelError::Kind> diarizerFailure;
    // Prepares not yet matched by a cleanup; tests expect 0 once a run is over.
    int diarizerHeld = 0;
    int strayCleanups = 0;  // cleanups of a diarizer this caller did not hold
    QCoro::Task<void> prepareDiarizer() override
    {
        if (diarizerFailure)
            throw ModelError(*diarizerFailure);
        ++diarizerHeld;
        co_return;
    }
    QCoro::Task<QList<SpeakerTurn>> diarize(QString) override { co_return turns; }
    // A cleanup with nothing held is counted as stray instead of driving diarizerHeld negative, so
    // a double release shows up separately from a correct one.
    void cleanupDiarizer() override
    {
        if (diarizerHeld == 0)
            ++strayCleanups;
        else
            --diarizerHeld;
    }
};

// An OpenAI-shaped chat answer carrying `content`.
inline QByteArray chatAnswer(const QString& content)
{
    // Produces {"choices":[{"message":{"role":"assistant","content":...}}]} in compact form, the
    // shape the service reads from /v1/chat/completions.
    return QJsonDocument(QJsonObject{{"choices", QJsonArray{QJsonObject{
                                                     {"message", QJsonObject{{"role", "assistant"}, {"content", content}}}}}}})
        .toJson(QJsonDocument::Compact);
}

// All five summary fields, with followUps empty; tests expect its oneLiner, "Ship on Friday", on
// the finished meeting.
inline const QString summaryJson = QStringLiteral(
    R"({"oneLiner":"Ship on Friday","keyDecisions":["Ship v2"],"actionItems":["Ana: tests"],"discussionTopics":["Release"],"followUps":[]})");

// 100 s of tone without silence is cut at 45 and 90 s; the second chunk
// repeats the first one's last word and the third is silent.
inline QString threeChunks(double start, std::size_t)
{
    // Keyed on start time: for chunks at 0, 45 and 90 s this returns "Alpha beta gamma", "Gamma
    // delta" and an empty string.
    if (start < 1)
        return QStringLiteral("Alpha beta gamma");
    if (start < 50)
        return QStringLiteral("Gamma delta");
    return QString();
}

// A 16 kHz float WAV of `seconds` of a quiet tone.
inline void writeToneWav(const QString& path, double seconds)
{
    RiffFloatWriter writer;
    ASSERT_TRUE(writer.open(path, 16000));
    // Sample count is seconds × 16000, truncated: 100 s gives 1 600 000 samples, and 0 s gives an
    // empty vector, so the WAV holds no audio.
    std::vector<float> samples(std::size_t(seconds * 16000));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.2f * float(std::sin(double(i) * 0.05));
    ASSERT_TRUE(writer.append(samples));
}

class MeetingPipelineFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store must exist before startState, which hands its pointer to AppState.
        root = scratchDir();
        documents = QDir(root).filePath(QStringLiteral("Documents"));
        QDir().mkpath(documents);
        store = std::make_unique<DefaultsStore>(QDir(root).filePath(QStringLiteral("defaults.sqlite3")));
        startState();
        startService();
    }

    void TearDown() override
    {
        // Torn down in reverse order of dependency: the service uses the state, and the state uses
        // the store.
        service.reset();
        state.reset();
        store.reset();
    }

    void startState()
    {
        AppState::Options options;
        options.store = store.get();
        options.personalDictionaryPath = QDir(root).filePath(QStringLiteral("dictionary.json"));
        options.documentsDirectory = documents;
        state = std::make_unique<AppState>(std::move(options));
        // Summaries default to the openai provider, so they go to /v1/chat/completions on the fake
        // server unless a test switches provider.
        state->setSummarizationProvider(QStringLiteral("openai"));
        state->setSummarizationModel(QStringLiteral("gpt-6-luna"));
    }

    void startService()
    {
        MeetingPipelineDependencies deps;
        deps.models = &recogniser;
        deps.analytics = [this](const QString& event, const QVariantMap& properties) {
            // Every analytics call is kept in order, with its properties; eventNames and event
            // read this list.
            events.append({event, properties});
        };
        deps.queueDriveSync = [this](const QString& reason) { syncReasons.append(reason); };
        // A provider with no entry in `keys` yields nullopt; the default map holds a key for
        // openai only.
        deps.loadKey = [this](LLMProvider provider) -> std::optional<QString> {
            if (!keys.contains(provider))
                return std::nullopt;
            return keys.value(provider);
        };
        // Every language-model endpoint points at the one fake server, so routes are told apart
        // only by method and path.
        deps.llm.endpoints = LLMEndpoints::allAt(server.baseUrl());
        deps.llm.requestTimeout = std::chrono::seconds(5);
        // Back-off waits go through this shared clock, and the tests read them back from
        // clock->waits() instead of sleeping.
        deps.clock = clock;
        // The feedback draw is always 0; the first test expects showFeedbackPrompt to be true with
        // this draw.
        deps.feedbackDraw = [] { return 0; };
        service = std::make_unique<MeetingPipelineService>(std::move(deps));
        service->setAppState(state.get());
    }

    // A new process over the same store and folders.
    void restart()
    {
        // The service goes first so nothing writes to the state as it is destroyed; the state's
        // pending saves are then flushed so the reopened store reads them.
        service.reset();
        state->flushPendingSaves();
        state.reset();
        store = std::make_unique<DefaultsStore>(QDir(root).filePath(QStringLiteral("defaults.sqlite3")));
        startState();
        startService();
    }

    // A recorded meeting whose audio is `seconds` of tone.
    QUuid addMeeting(double seconds, MeetingStage stage = MeetingStage::Recording, const QString& language = "en")
    {
        // Every meeting gets the same title, date and status; only the length, stage and language
        // vary.
        MeetingEntry meeting;
        meeting.id = QUuid::createUuid();
        meeting.title = QStringLiteral("Weekly sync/planning");
        meeting.date = QDateTime(QDate(2026, 3, 14), QTime(9, 30), Qt::UTC);
        meeting.duration = seconds;
        meeting.status.value = MeetingStatus::Recording{};
        meeting.language = language;
        meeting.stage = stage;
        // The audio lives in AppState::meetingFolder(id). A negative length leaves no file, for
        // the missing-audio case, while 0 writes a WAV with no samples.
        const QString audio = QDir(AppState::meetingFolder(meeting.id)).filePath(QStringLiteral("audio.wav"));
        if (seconds >= 0)
            writeToneWav(audio, seconds);
        meeting.audioFilePath = QUrl::fromLocalFile(audio);
        state->modifyMeetings([&meeting](QList<MeetingEntry>& list) { list.append(meeting); });
        return meeting.id;
    }

    // Dereferenced without a check, so callers pass only ids they added.
    MeetingEntry meeting(const QUuid& id) const { return *state->meeting(id); }
    QString workingFile(const QUuid& id, const QString& name) const
    {
        return QDir(AppState::meetingFolder(id)).filePath(name);
    }
    QString exportFolder(const QUuid& id) const
    {
        // The export folder is summaryDirectory/Meetings/<exportFolderName>; with no name set, "?"
        // gives a path that does not exist, so existence checks fail.
        return QDir(state->summaryDirectory()).filePath(QStringLiteral("Meetings/") + meeting(id).exportFolderName.value_or("?"));
    }
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        // A missing or unreadable file reads as empty bytes, so comparisons fail instead of
        // erroring.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Polled by waitUntil after each service call: done only when neither the main pipeline nor a
    // re-summary is running.
    bool finished() const { return !service->isPipelineRunning() && !service->isResummarizing(); }
    QStringList eventNames() const
    {
        QStringList names;
        for (const auto& [name, properties] : events)
            names.append(name);
        return names;
    }
    QVariantMap event(const QString& name) const
    {
        // Properties of the first event with this name, or an empty map when there is none.
        for (const auto& [eventName, properties] : events) {
            if (eventName == name)
                return properties;
        }
        return {};
    }

    QString root, documents;
    std::unique_ptr<DefaultsStore> store;
    std::unique_ptr<AppState> state;
    ChunkRecogniser recogniser;
    FakeHttpServer server;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    // At the start only openai has a key; tests can add or remove entries before the service asks
    // for one.
    QMap<LLMProvider, QString> keys{{LLMProvider::openai, QStringLiteral("sk-test")}};
    QList<std::pair<QString, QVariantMap>> events;
    QStringList syncReasons;
    std::unique_ptr<MeetingPipelineService> service;
};

}  // namespace wendle::test
