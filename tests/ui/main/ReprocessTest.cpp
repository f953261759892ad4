// Reprocessing a retained clip with another model over a scripted model
// manager: the new entry, the failure table, the restore rules and the
// one-at-a-time mark.
#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "app/ScriptedModelManager.h"
#include "dictation/DictationAudioStore.h"
#include "dictation/DictationTextPasses.h"
#include "dictation/QtPrinters.h"
#include "StateFixture.h"
#include "support/TestSupport.h"
#include "ui/main/ReprocessService.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using wendle::test::Gate;
using wendle::test::ScriptedModelManager;

namespace {

// Marks what each pass did, so the saved text shows they ran in order.
class MarkingPasses final : public DictationTextPasses {
public:
    // Records each flag. It appends a marker only when correction is enabled and the text has
    // something besides whitespace, so the saved text shows whether grammar ran and that it ran
    // before the dictionary pass.
    QCoro::Task<QString> correctGrammar(QString text, bool enabled) override
    {
        grammarFlags << enabled;
        co_return enabled && !text.trimmed().isEmpty() ? text + " [grammar]" : text;
    }
    // Always appends its marker and ignores the dictionary. The marker appears only in the test
    // that adds a dictionary entry first.
    QString correctWithDictionary(const QString& text, const PersonalDictionary&) override { return text + " [dictionary]"; }
    // format and normalize leave the text as it is, so only the two markers change it.
    QCoro::Task<QString> format(QString text, QString, FormattingKind) override { co_return text; }
    QString normalize(const QString& text) override { return text; }
    // Gets one flag per grammar call. The test that turns grammar correction off reads it.
    QList<bool> grammarFlags;
};

// One analytics call: its name and its properties, as the service reported them.
struct Event {
    QString name;
    QVariantMap properties;
};

// Before each test the fixture sets up two downloaded local models with tiny loaded, a scripted
// manager that returns fixed text, and one 7.5 second entry in history.
class Reprocess : public StateFixture {
public:
    Reprocess()
        : clips(QDir(wendle::test::scratchDir()).filePath("clips"))
    {
        // The state and the manager are both told about the models, so the models count as
        // downloaded and as present on disk.
        state->setDownloadedModelIds({"whisper-tiny.en", "whisper-base.en"});
        models.localModelsOnDisk = {"whisper-tiny.en", "whisper-base.en"};
        // This is the model loaded before any reprocess. The restore rules compare against it.
        models.loaded = QString("whisper-tiny.en");
        models.liveText = QString("recognised words");

        original = TranscriptionEntry{QUuid::createUuid(), "original words", "whisper-tiny.en",
                                      QDateTime::currentDateTime().addDays(-2), 7.5, "en"};
        state->addTranscription(original);
        // A 60 second recognition time-out, so the time-out only fires where a test builds a
        // service with a shorter one.
        service = makeService(std::chrono::milliseconds(60000));
    }

    // Builds a service over this fixture's manager, clips, passes and event list. Tests assign the
    // result to service to change the time-out.
    std::unique_ptr<ReprocessService> makeService(std::chrono::milliseconds timeout)
    {
        ReprocessService::Dependencies deps;
        // A lambda, so the service reaches models through this fixture. The failure cases reassign
        // models in place and the service uses the new one.
        deps.models = [this]() -> ModelManaging* { return &models; };
        deps.clips = &clips;
        deps.passes = &passes;
        deps.analytics = [this](const QString& name, const QVariantMap& properties) { events.append({name, properties}); };
        deps.recognitionTimeout = timeout;
        return std::make_unique<ReprocessService>(*state, std::move(deps));
    }

    // Stores a clip of constant samples under the original's id. A false-like result from save
    // means it was stored.
    void keepClip() { ASSERT_FALSE(clips.save(std::vector<float>(16000, 0.2f), original.id)); }

    // Starts the reprocess and waits until the mark is cleared again.
    void runToEnd(const QString& modelId)
    {
        ASSERT_TRUE(service->reprocess(original, modelId));
        // Uses waitUntil's default wait. The mark clears on success and on failure alike.
        ASSERT_TRUE(wendle::test::waitUntil([&] { return !service->reprocessingEntryId(); }));
    }

    QStringList eventNames() const
    {
        QStringList names;
        for (const Event& e : events)
            names << e.name;
        return names;
    }

    DictationAudioStore clips;
    ScriptedModelManager models;
    MarkingPasses passes;
    QList<Event> events;
    TranscriptionEntry original;
    // Declared last so it is destroyed first, before the clips, manager and passes it refers to.
    std::unique_ptr<ReprocessService> service;
};

// A dictation whose recognition failed is kept with its clip; transcribing
// it again puts the transcript in its place, and it counts from then on.
TEST_F(Reprocess, AFailedDictationIsReplacedByItsTranscriptWhereItStands)
{
    // A failed entry has empty text and, as its seventh field, the error message it failed with.
    TranscriptionEntry failed{QUuid::createUuid(), QString(), "openai-gpt-transcribe",
                              QDateTime::currentDateTime().addDays(-1), 14.5, "en",
                              "Could not reach OpenAI. Check your connection."};
    state->addTranscription(failed);
    ASSERT_FALSE(clips.save(std::vector<float>(16000, 0.2f), failed.id));
    // The failed entry counts no words or time, so the totals before are the original's alone.
    const qint64 wordsBefore = state->totalWords();
    const double secondsBefore = state->totalDurationSeconds();
    EXPECT_EQ(secondsBefore, 7.5) << "a failed dictation counts no time";

    // Reprocessing a failed entry replaces it in place, keeping its id and timestamp, instead of
    // adding a second entry.
    ASSERT_TRUE(service->reprocess(failed, "whisper-base.en"));
    ASSERT_TRUE(wendle::test::waitUntil([&] { return !service->reprocessingEntryId(); }));

    const QList<TranscriptionEntry>& history = state->transcriptionHistory();
    ASSERT_EQ(history.size(), 2) << "no second entry beside the failed one";
    const TranscriptionEntry& done = history.last();
    EXPECT_EQ(done.id, failed.id);
    EXPECT_FALSE(done.isFailed());
    EXPECT_EQ(done.text, "recognised words [grammar]") << "with the passes of live dictation";
    EXPECT_EQ(done.modelId, "whisper-base.en");
    EXPECT_EQ(done.timestamp, failed.timestamp) << "it stays where the user found it";
    EXPECT_EQ(done.durationSeconds, 14.5);
    EXPECT_TRUE(clips.hasAudio(done.id));
    // The original has no clip in this test, so a count of one means the failed entry's clip was
    // neither copied nor linked.
    EXPECT_EQ(clips.storageStats().count, 1) << "the clip is not copied or linked";
    // The totals grow by exactly the new text's word count and the entry's 14.5 seconds, because
    // the failed entry counted neither.
    EXPECT_EQ(state->totalWords(), wordsBefore + AppState::wordCount(done.text));
    EXPECT_EQ(state->totalDurationSeconds(), secondsBefore + 14.5);
    EXPECT_EQ(eventNames(), (QStringList{"retranscription_started", "retranscription_completed"}));
    EXPECT_FALSE(state->lastError());

    // A failing second attempt leaves it as it was: failed, with its clip.
    TranscriptionEntry again{QUuid::createUuid(), QString(), "openai-gpt-transcribe", QDateTime::currentDateTime(),
                             3, "en", "Transcription failed"};
    state->addTranscription(again);
    ASSERT_FALSE(clips.save(std::vector<float>(16000, 0.2f), again.id));
    // From here on, the scripted manager fails live transcription with this message.
    models.liveFailure = QString("engine exploded");
    ASSERT_TRUE(service->reprocess(again, "whisper-base.en"));
    ASSERT_TRUE(wendle::test::waitUntil([&] { return !service->reprocessingEntryId(); }));
    // Compared with the entry as it was added: still failed, with its error, id and timestamp
    // unchanged.
    EXPECT_EQ(state->transcriptionHistory().last(), again);
    EXPECT_TRUE(clips.hasAudio(again.id));
}

TEST_F(Reprocess, AddsANewEntrySharingTheClipAndLoadsThePreviousModelBack)
{
    keepClip();
    // A dictionary entry makes the dictionary pass run, so its marker follows the grammar marker
    // in the saved text.
    state->modifyPersonalDictionary([](PersonalDictionary& d) {
        d.entries.append(PersonalDictionaryEntry::create("Wendle", QStringList{"wendel"}));
    });
    runToEnd("whisper-base.en");

    ASSERT_EQ(state->transcriptionHistory().size(), 2);
    const TranscriptionEntry added = state->transcriptionHistory().last();
    EXPECT_EQ(added.text, "recognised words [grammar] [dictionary]");
    EXPECT_EQ(added.modelId, "whisper-base.en");
    EXPECT_EQ(added.durationSeconds, 7.5);
    EXPECT_EQ(added.language, "en");
    EXPECT_NE(added.id, original.id);
    EXPECT_EQ(state->transcriptionHistory().first(), original) << "the reprocessed entry is never changed";
    EXPECT_TRUE(clips.hasAudio(added.id)) << "the new entry shares the clip";
    EXPECT_EQ(clips.load(added.id), clips.load(original.id));
    // Recognition is called once, with the original entry's language.
    EXPECT_EQ(models.liveLanguages, (QList<std::optional<QString>>{QString("en")}));

    // Restoring the earlier model can finish after the mark clears, so this waits for it.
    EXPECT_TRUE(wendle::test::waitUntil([&] { return models.loaded == "whisper-tiny.en"; })) << "restored";
    // The chosen model is loaded for the reprocess, then the one loaded before it is loaded back.
    EXPECT_EQ(models.loadCalls, (QStringList{"whisper-base.en", "whisper-tiny.en"}));
    EXPECT_FALSE(state->lastError());

    ASSERT_EQ(eventNames(), (QStringList{"retranscription_started", "retranscription_completed"}));
    const QVariantMap completed = events.last().properties;
    EXPECT_EQ(completed.value("model"), "whisper-base.en");
    EXPECT_EQ(completed.value("original_model"), "whisper-tiny.en");
    EXPECT_EQ(completed.value("is_cloud"), false);
    // Both models are local, so the reprocess is neither a cloud run nor a change of runtime.
    EXPECT_EQ(completed.value("cross_runtime"), false);
    EXPECT_EQ(completed.value("text_changed"), true);
    // Four is the number of space-separated words in "recognised words [grammar] [dictionary]":
    // recognised, words, [grammar], [dictionary].
    EXPECT_EQ(completed.value("word_count"), 4);
    EXPECT_EQ(completed.value("duration_seconds"), 7.5);
}

TEST_F(Reprocess, FailuresLeaveNoEntryAndSayWhy)
{
    // Each case gives a name, a setup applied to a freshly reset fixture, the stage expected on
    // the failed event, the last error expected, and the model expected to be loaded afterwards.
    struct Case {
        const char* name;
        std::function<void(Reprocess&)> arrange;
        const char* stage;
        const char* lastError;
        const char* loadedAfter;
    };
    // Each case ends with tiny loaded again, whether or not base was ever loaded.
    const Case cases[] = {
        {"missing clip", [](Reprocess&) {}, "load_audio", "Couldn't load the saved audio for this entry.",
         "whisper-tiny.en"},
        {"clip without samples",
         [](Reprocess& t) {
             // A WAV header and no frames.
             QDir().mkpath(t.clips.directory());
             QFile file(t.clips.clipPath(t.original.id));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             // The byte count is passed explicitly because the literal contains zero bytes, which
             // would otherwise end it early.
             QByteArray header("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x80\x3e\0\0\0\x7d\0\0\x02\0\x10\0data\0\0\0\0", 44);
             file.write(header);
         },
         "load_audio", "Couldn't load the saved audio for this entry.", "whisper-tiny.en"},
        {"model does not load",
         [](Reprocess& t) {
             t.keepClip();
             // Only the chosen model fails to load, so loading tiny back still succeeds.
             t.models.loadFailures.insert("whisper-base.en", "corrupt model file");
         },
         "load_model", "Reprocess failed. Try a different model or check your network.", "whisper-tiny.en"},
        {"recognition fails",
         [](Reprocess& t) {
             t.keepClip();
             t.models.liveFailure = "engine exploded";
         },
         "transcribe", "Reprocess failed. Try a different model or check your network.", "whisper-tiny.en"},
        {"recognition hangs past the time-out",
         [](Reprocess& t) {
             t.keepClip();
             // The gate is never released during the wait, so recognition hangs and the 200 ms
             // time-out of the replacement service fires.
             t.models.liveGate = std::make_shared<Gate>();
             t.service = t.makeService(std::chrono::milliseconds(200));
         },
         "transcribe", "Reprocess failed. Try a different model or check your network.", "whisper-tiny.en"},
        {"silence",
         [](Reprocess& t) {
             t.keepClip();
             // Text that is only whitespace counts as no result.
             t.models.liveText = QString(" \n ");
         },
         "empty_result", "Reprocess produced no text.", "whisper-tiny.en"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same state.
        clips.remove(original.id);
        // A fresh manager drops the scripted failures, gates and recorded calls of the case
        // before. The service reaches it through the fixture, so it uses this one.
        models = ScriptedModelManager();
        models.localModelsOnDisk = {"whisper-tiny.en", "whisper-base.en"};
        models.loaded = QString("whisper-tiny.en");
        models.liveText = QString("recognised words");
        events.clear();
        // Clears the previous case's error, so each case checks only its own.
        state->setLastError(std::nullopt);
        // A service with the long time-out undoes the 200 ms one that the hang case installs.
        service = makeService(std::chrono::milliseconds(60000));
        c.arrange(*this);

        runToEnd("whisper-base.en");
        EXPECT_EQ(state->transcriptionHistory().size(), 1) << "no entry is added";
        EXPECT_EQ(state->lastError(), QString(c.lastError));
        ASSERT_EQ(eventNames(), (QStringList{"retranscription_started", "retranscription_failed"}));
        EXPECT_EQ(events.last().properties.value("stage"), c.stage);
        // The restore can land after the mark clears, so this waits for it.
        EXPECT_TRUE(wendle::test::waitUntil([&] { return models.loaded == c.loadedAfter; }));
        // Lets the held recognition of the hang case finish before the manager is replaced.
        if (models.liveGate)
            models.liveGate->release();
    }
}

TEST_F(Reprocess, OneAtATimeAcrossPagesAndTheMarkClearsAfterwards)
{
    keepClip();
    // Recognition is held at the gate, so the reprocess stays in progress.
    models.liveGate = std::make_shared<Gate>();
    QSignalSpy starting(service.get(), &ReprocessService::starting);
    ASSERT_TRUE(service->reprocess(original, "whisper-base.en"));
    // reprocess sets the mark before it returns, while recognition is still held.
    EXPECT_EQ(service->reprocessingEntryId(), original.id);
    EXPECT_EQ(starting.size(), 1) << "playback is told to stop";
    // Refused while the mark is set, even for another model, and no second started event is sent.
    EXPECT_FALSE(service->reprocess(original, "whisper-tiny.en")) << "a second one is refused";
    EXPECT_EQ(eventNames(), (QStringList{"retranscription_started"}));

    models.liveGate->release();
    ASSERT_TRUE(wendle::test::waitUntil([&] { return !service->reprocessingEntryId(); }));
    // The first reprocess still completes and adds its entry once released.
    EXPECT_EQ(state->transcriptionHistory().size(), 2);
}

TEST_F(Reprocess, AModelLoadedMeanwhileIsNotReplaced)
{
    keepClip();
    models.liveGate = std::make_shared<Gate>();
    ASSERT_TRUE(service->reprocess(original, "whisper-base.en"));
    // One recorded language means recognition has begun, so the chosen model is already loaded.
    ASSERT_TRUE(wendle::test::waitUntil([&] { return models.liveLanguages.size() == 1; }));
    models.loaded = QString("whisper-small.en");  // the user picked another model
    models.liveGate->release();
    ASSERT_TRUE(wendle::test::waitUntil([&] { return !service->reprocessingEntryId(); }));
    EXPECT_EQ(models.loaded, "whisper-small.en");
    // The loaded model is no longer the one the reprocess chose, so it is not replaced and no load
    // back is made.
    EXPECT_EQ(models.loadCalls, QStringList{"whisper-base.en"});
}

TEST_F(Reprocess, ChosenModelAlreadyLoadedOrNothingLoadedBefore)
{
    keepClip();
    // The chosen model is already loaded, so there is no load, no vocabulary setup and no restore.
    runToEnd("whisper-tiny.en");
    EXPECT_TRUE(models.loadCalls.isEmpty()) << "no load, no restore";
    EXPECT_EQ(models.vocabularySetups, 0);
    EXPECT_EQ(state->transcriptionHistory().size(), 2) << "the same model still adds an entry";

    // With nothing loaded before, there is no previous model to load back.
    models.loaded.reset();
    runToEnd("whisper-base.en");
    EXPECT_EQ(models.loadCalls, QStringList{"whisper-base.en"});
    EXPECT_EQ(models.loaded, "whisper-base.en") << "the chosen model stays loaded";
}

TEST_F(Reprocess, RetentionOffGivesTheNewEntryNoClip)
{
    keepClip();
    // With retention off, the new entry gets no clip, while the original keeps its own.
    state->setRetainDictationAudio(false);
    runToEnd("whisper-base.en");
    ASSERT_EQ(state->transcriptionHistory().size(), 2);
    EXPECT_FALSE(clips.hasAudio(state->transcriptionHistory().last().id));
    EXPECT_TRUE(clips.hasAudio(original.id));
}

TEST_F(Reprocess, TextWithSurroundingSpaceIsSavedUnchanged)
{
    keepClip();
    // With correction off, the grammar pass is still called, with false, and returns the text
    // unchanged.
    state->setIsGrammarCorrectionEnabled(false);
    models.liveText = QString("  spaced out \n");
    runToEnd("whisper-base.en");
    EXPECT_EQ(passes.grammarFlags, QList<bool>{false});
    // The text is stored untrimmed, even though whitespace-only text counts as empty.
    EXPECT_EQ(state->transcriptionHistory().last().text, "  spaced out \n");
}

TEST_F(Reprocess, MenuOffersDownloadedLocalModelsAndCloudModelsWithAKey)
{
    // Only this cloud provider has a key, so only its models are offered among the cloud ones.
    state->setCloudProvidersWithKeys({CloudTranscriptionProvider::groq});
    QStringList ids;
    for (const ModelInfo& model : service->reprocessableModels())
        ids << model.id;
    EXPECT_TRUE(ids.contains("whisper-tiny.en"));
    EXPECT_TRUE(ids.contains("whisper-base.en"));
    EXPECT_FALSE(ids.contains("whisper-small.en")) << "not downloaded";
    EXPECT_TRUE(ids.contains("groq-whisper-large-v3"));
    EXPECT_FALSE(ids.contains("deepgram-nova-3")) << "no key";
}

}  // namespace
