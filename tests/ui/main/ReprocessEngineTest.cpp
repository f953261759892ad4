// Reprocessing a real clip with the real model manager: the generated tiny.en
// model is fetched from a fake hub on 127.0.0.1 when the reprocess loads it,
// and the new entry holds the engine's text after the grammar and dictionary
// passes, shares the clip, and is still there when the store is opened again.
#include "FakeHttpServer.h"
#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "dictation/DictationAudioStore.h"
#include "dictation/TextprocDictationPasses.h"
#include "engines/whisper/TestModel.h"
#include "support/TestSupport.h"
#include "transcribe/support/WhisperSetup.h"
#include "ui/main/ReprocessService.h"

#include <QDir>

#include <gtest/gtest.h>

namespace ww = wendle::whisper;
using wendle::test::FakeHttpServer;
using wendle::test::FakeResponse;

namespace {

using wendle::test::kTinyHubPath;

// Runs a text coroutine to its end.
QString finish(QCoro::Task<QString> task)
{
    // The result sits in a shared optional so the detached coroutine below can still write it
    // after this function has moved on. An empty optional means the task has not finished yet.
    auto result = std::make_shared<std::optional<QString>>();
    // The coroutine takes the task and the result by value, so both outlive the call. Its returned
    // Task is not kept, and it is left to finish while waitUntil polls the result.
    [](QCoro::Task<QString> task, std::shared_ptr<std::optional<QString>> result) -> QCoro::Task<void> {
        // Any std::exception becomes text starting with "<error> ". Callers check for that prefix
        // with startsWith instead of catching.
        try {
            *result = co_await std::move(task);
        } catch (const std::exception& e) {
            *result = QStringLiteral("<error> ") + QString::fromUtf8(e.what());
        }
    }(std::move(task), result);
    // Waits up to 120 seconds. On time-out the expectation fails and an empty string comes back
    // instead of the test hanging.
    EXPECT_TRUE(wendle::test::waitUntil([&] { return result->has_value(); }, std::chrono::seconds(120)));
    return result->value_or(QString());
}

TEST(ReprocessWithTheEngine, NewEntryHoldsTheEnginesCorrectedTextAndSurvivesReopening)
{
    // The model is generated in memory and served as the single scripted response of the fake hub.
    const QByteArray modelBytes = wendle::test::generatedTinyModel();
    ASSERT_FALSE(modelBytes.isEmpty());
    FakeHttpServer hub;
    FakeResponse model;
    model.contentType = "application/octet-stream";
    model.body = modelBytes;
    // Only this route answers. The number of GETs to it is checked after the reprocess to show
    // that loading the model fetched it exactly once.
    hub.route("GET", QString::fromLatin1(kTinyHubPath), {model});

    QVariantMap stored;
    const std::unique_ptr<ModelManaging> engine = wendle::test::makeWhisperManager(
        hub.baseUrl().toString(), QDir(wendle::test::scratchDir()).filePath("Models/Whisper"), stored);
    ModelManaging& manager = *engine;

    // The path is kept outside the block so a second DefaultsStore can open the same file after
    // the first store and state are destroyed.
    const QString storePath = QDir(wendle::test::scratchDir()).filePath("defaults.sqlite");
    DictationAudioStore clips(QDir(wendle::test::scratchDir()).filePath("clips"));
    TextprocDictationPasses passes;
    QList<QString> events;
    // The positional fields are id, text, model id, timestamp, duration and language. The new
    // entry must copy the 11.0 second duration.
    TranscriptionEntry original{QUuid::createUuid(), "And so my fellow Americans", "whisper-base.en",
                                QDateTime::currentDateTime().addDays(-1), 11.0, "en"};
    TranscriptionEntry added;
    {
        // The store and state live only in this block, so the final checks can see only what was
        // written to the file.
        DefaultsStore store(storePath);
        AppState::Options options;
        options.store = &store;
        AppState state(std::move(options));
        state.setDownloadedModelIds({"whisper-tiny.en"});
        state.addTranscription(original);
        // save's result is tested with ASSERT_FALSE, so a false-like result is what success looks
        // like here.
        ASSERT_FALSE(clips.save(ww::test::readWavSamples("audio/jfk.wav"), original.id));

        ReprocessService::Dependencies reprocessDeps;
        // The manager is handed over as a callable, so the service asks for it when the reprocess
        // runs.
        reprocessDeps.models = [&]() -> ModelManaging* { return &manager; };
        reprocessDeps.clips = &clips;
        reprocessDeps.passes = &passes;
        reprocessDeps.analytics = [&](const QString& name, const QVariantMap&) { events << name; };
        ReprocessService service(state, std::move(reprocessDeps));

        ASSERT_TRUE(service.reprocess(original, "whisper-tiny.en"));
        // Allows 180 seconds, since the real model is fetched and loaded. The mark clears whether
        // the reprocess succeeds or fails.
        ASSERT_TRUE(wendle::test::waitUntil([&] { return !service.reprocessingEntryId(); }, std::chrono::seconds(180)));
        // If the events differ, the state's last error is printed to explain the failure.
        ASSERT_EQ(events, (QList<QString>{"retranscription_started", "retranscription_completed"}))
            << state.lastError().value_or("").toStdString();
        EXPECT_EQ(hub.requestsTo("GET", QString::fromLatin1(kTinyHubPath)).size(), 1) << "fetched by the load";
        // Nothing was loaded beforehand, so there is no previous model to restore and the chosen
        // one stays loaded.
        EXPECT_EQ(manager.loadedModelId(), "whisper-tiny.en") << "nothing was loaded before, so it stays";

        // What the engine makes of the same clip, through the same passes.
        const QString engineText = finish(manager.transcribeLive(*clips.load(original.id), QString("en"), std::nullopt));
        // The reference text comes from the same engine and clip, transcribed directly, with the
        // language given and the third argument left empty.
        ASSERT_FALSE(engineText.startsWith("<error>")) << engineText.toStdString();
        // The expected text is the engine's text after grammar correction with correction enabled.
        // The saved entry must match it exactly.
        const QString expected = finish(passes.correctGrammar(engineText, true));
        // An empty reference would let an empty saved text pass, so it is rejected here.
        ASSERT_FALSE(expected.trimmed().isEmpty());

        ASSERT_EQ(state.transcriptionHistory().size(), 2);
        added = state.transcriptionHistory().last();
        EXPECT_EQ(added.text, expected);
        EXPECT_EQ(added.modelId, "whisper-tiny.en");
        EXPECT_EQ(added.durationSeconds, 11.0);
        EXPECT_TRUE(clips.hasAudio(added.id));
        // Loading by either id gives the same samples, because the new entry refers to the
        // original's clip.
        EXPECT_EQ(clips.load(added.id), clips.load(original.id)) << "the clip is shared";
    }

    DefaultsStore reopened(storePath);
    AppState::Options options;
    options.store = &reopened;
    AppState state(std::move(options));
    ASSERT_EQ(state.transcriptionHistory().size(), 2);
    // A fresh AppState over the reopened file must hold an entry equal, field by field, to the one
    // seen before closing.
    EXPECT_EQ(state.transcriptionHistory().last(), added);
}

}  // namespace
