// The Parakeet recogniser, vocabulary biasing and speaker diarization over a
// scripted speech toolkit.
#include "models/DownloadedModelPaths.h"
#include "models/VocabularyGuard.h"
#include "models/VocabularyRescoring.h"
#include "models/support/ManagerFixture.h"

#include "base/WendleLog.h"
#include "transcribe/records/FileTranscriptionEntry.h"

#include <QCoreApplication>
#include <QFile>

using namespace wendle::test;

namespace {

// Returns the whole log file as text, or an empty string if it can't be opened. Tests search it
// for lines the manager wrote.
QString logText()
{
    QFile file(WendleLog::path());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Appends one entry per word straight to entries, keeping repeated words as given.
PersonalDictionary dictionaryOf(const QStringList& words)
{
    PersonalDictionary dictionary;
    for (const QString& word : words)
        dictionary.entries.append(PersonalDictionaryEntry::create(word));
    return dictionary;
}

class ParakeetAdapter : public ManagerFixture {};

// Known catalogue ids map to their own versions. Any other id, even a Whisper one, falls back to
// tdt06bV3 and logs a warning that names the id.
TEST_F(ParakeetAdapter, VersionsFollowTheCatalogueIdsAndUnknownIdsFallBackToV3)
{
    EXPECT_EQ(ModelManager::parakeetVersion("parakeet-tdt-0.6b-v2"), ParakeetVersion::tdt06bV2);
    EXPECT_EQ(ModelManager::parakeetVersion("parakeet-tdt-ctc-110m"), ParakeetVersion::tdtCtc110m);
    EXPECT_EQ(ModelManager::parakeetVersion("whisper-small.en"), ParakeetVersion::tdt06bV3);
    EXPECT_TRUE(logText().contains("Warning: unknown Parakeet model ID 'whisper-small.en', falling back to .v3"));
}

// While the scripted download is held, the two reports already sent (0.25 and 0.5) must reach the
// callback. Releasing the latch ends the download with 1.0 as the last report.
TEST_F(ParakeetAdapter, DownloadForwardsProgressAndWritesTheMarker)
{
    QList<double> reports;
    toolkit->downloadLatch.held = true;
    auto download = start(manager().downloadModel("parakeet-tdt-0.6b-v2", [&](double p) { reports.append(p); }));
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 2; }));
    EXPECT_EQ(reports, (QList<double>{0.25, 0.5}));
    toolkit->downloadLatch.release();
    ASSERT_TRUE(waitUntil([&] { return download->finished; }));
    ASSERT_TRUE(download->error.isEmpty());
    EXPECT_EQ(reports, (QList<double>{0.25, 0.5, 1.0}));

    // Reports still queued when the download ends are dropped: 1.0 is last.
    reports.clear();
    ASSERT_TRUE(finish(manager().downloadModel("parakeet-tdt-ctc-110m", [&](double p) { reports.append(p); })).error.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, QList<double>{1.0});
    EXPECT_EQ(manager().downloadedModelPaths().value("parakeet-tdt-0.6b-v2"), "parakeetcache://parakeet-tdt-0.6b-v2");
    EXPECT_TRUE(manager().isModelDownloaded("parakeet-tdt-0.6b-v2"));

    toolkit->failDownload = true;
    const auto failed = finish(manager().downloadModel("parakeet-tdt-0.6b-v3", {}));
    EXPECT_FALSE(failed.error.isEmpty());
    EXPECT_FALSE(manager().downloadedModelPaths().contains("parakeet-tdt-0.6b-v3"));
    // The failed download is not recorded, and its analytics event carries the category that the
    // scripted failure produces.
    EXPECT_EQ(analytics.named("model_download_failed").last().value("error_category"), "disk_full");
}

// An entry already in downloadedModelPaths is kept as it is. A model in the toolkit cache loads
// straight from it, while one that isn't is fetched first and then gets the parakeetcache marker.
TEST_F(ParakeetAdapter, LoadUsesTheCacheWhenPresentAndKeepsAnExistingEntry)
{
    settings.values.insert("downloadedModelPaths", QVariantMap{{"parakeet-tdt-0.6b-v3", "something else"}});
    toolkit->cached = {ParakeetVersion::tdt06bV3};
    loadParakeet("parakeet-tdt-0.6b-v3");
    loadParakeet("parakeet-tdt-0.6b-v2");
    ASSERT_EQ(toolkit->loads.size(), 2);
    EXPECT_TRUE(toolkit->loads[0].second);   // from the cache
    EXPECT_FALSE(toolkit->loads[1].second);  // fetched first
    EXPECT_EQ(manager().downloadedModelPaths().value("parakeet-tdt-0.6b-v3"), "something else");
    EXPECT_EQ(manager().downloadedModelPaths().value("parakeet-tdt-0.6b-v2"), "parakeetcache://parakeet-tdt-0.6b-v2");
    EXPECT_TRUE(manager().holdsParakeetRecogniser());

    // A failed load leaves the working recogniser in place.
    toolkit->failLoad = true;
    EXPECT_EQ(finish(manager().loadModel("parakeet-tdt-ctc-110m")).error, "toolkit load failed");
    EXPECT_EQ(manager().loadedModelId(), "parakeet-tdt-0.6b-v2");
    EXPECT_TRUE(manager().holdsParakeetRecogniser());
}

// Live clips shorter than one second are padded at the front with zeros up to 16000 samples, so
// 8000 samples get 8000 zeros. Clips of one second or more reach the recogniser unchanged.
TEST_F(ParakeetAdapter, ShortLiveClipsGetLeadingZerosAndEmptyResultsAreReported)
{
    loadParakeet();
    struct Case {
        std::size_t samples;
        std::size_t heard;
        std::size_t leadingZeros;
    } cases[] = {{8000, 16000, 8000}, {16000, 16000, 0}, {24000, 24000, 0}};
    for (const Case& c : cases) {
        const auto outcome = finish(manager().transcribeLive(speechLike(c.samples), std::nullopt, PromptTokens{1}));
        EXPECT_EQ(outcome.value, QString("hello there"));
        const AudioSamples heard = toolkit->recogniser->heard().back();
        ASSERT_EQ(heard.size(), c.heard);
        EXPECT_TRUE(std::all_of(heard.begin(), heard.begin() + long(c.leadingZeros), [](float s) { return s == 0.0f; }));
        // The sample right after the zeros must be non-zero, which shows the padding goes in front
        // and not at the end.
        EXPECT_NE(heard[c.leadingZeros], 0.0f);
    }
    // A whitespace-only reply gives an empty string and one transcription_empty event. The event
    // records the language as "auto" even though "de" was passed, and a duration of 8000/16000 =
    // 0.5 s.
    toolkit->recogniser->reply.text = " \n";
    EXPECT_EQ(finish(manager().transcribeLive(speechLike(8000), QString("de"), std::nullopt)).value, QString());
    const auto empty = analytics.named("transcription_empty");
    ASSERT_EQ(empty.size(), 1);
    EXPECT_EQ(empty[0].value("language"), "auto");
    EXPECT_DOUBLE_EQ(empty[0].value("duration_seconds").toDouble(), 0.5);
    EXPECT_FALSE(empty[0].value("retry_succeeded").toBool());
}

// A spoken chunk gives one trimmed segment from its start to start plus samples/16000, so 24000
// samples at 30 s end at 31.5. A near-silent chunk (0.0019 everywhere) and an empty one give no
// segment and never reach the recogniser.
TEST_F(ParakeetAdapter, ChunksGiveOneTrimmedSegmentSpanningTheRealSamples)
{
    loadParakeet();
    toolkit->recogniser->reply.text = " Meeting notes\n";
    struct Case {
        AudioSamples audio;
        double start;
        int segments;
        double end;
    } cases[] = {
        {speechLike(24000), 30.0, 1, 31.5},
        {speechLike(8000), 0.0, 1, 0.5},
        {AudioSamples(16000, 0.0019f), 0.0, 0, 0.0},
        {AudioSamples{}, 0.0, 0, 0.0},
    };
    for (const Case& c : cases) {
        const std::size_t callsBefore = toolkit->recogniser->heard().size();
        const auto outcome = finish(manager().transcribeFile(c.audio, std::nullopt, std::nullopt, c.start));
        ASSERT_TRUE(outcome.value) << outcome.error.toStdString();
        ASSERT_EQ(outcome.value->size(), c.segments);
        // The recogniser is called once per segment produced, so skipped chunks add no calls.
        EXPECT_EQ(toolkit->recogniser->heard().size(), callsBefore + std::size_t(c.segments));
        EXPECT_FALSE(manager().isFileTranscribing());
        if (c.segments == 1) {
            const FileTranscriptionSegment& segment = outcome.value->first();
            EXPECT_DOUBLE_EQ(segment.startTime, c.start);
            EXPECT_DOUBLE_EQ(segment.endTime, c.end);
            EXPECT_EQ(segment.text, "Meeting notes");
            EXPECT_EQ(segment.originalText, "Meeting notes");
            EXPECT_FALSE(segment.speakerId);
        }
    }
}

// Unloading while a chunk is held clears the manager's model and recogniser at once. The
// recogniser itself is cleaned up only after the chunk ends, and the chunk still succeeds.
TEST_F(ParakeetAdapter, UnloadReleasesTheRecogniserOnlyAfterTheRunningChunk)
{
    loadParakeet();
    auto gate = std::make_shared<Gate>();
    toolkit->recogniser->gate = gate;
    auto chunk = start(manager().transcribeFile(speechLike(), std::nullopt, std::nullopt, 0.0));
    ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }));
    manager().unloadModel();
    EXPECT_FALSE(manager().loadedModelId());
    EXPECT_FALSE(manager().holdsParakeetRecogniser());
    EXPECT_FALSE(toolkit->recogniser->cleanedUp);
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return chunk->finished; }));
    EXPECT_TRUE(chunk->error.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return toolkit->recogniser->cleanedUp.load(); }));
}

class VocabularyBiasing : public ManagerFixture {};

TEST_F(VocabularyBiasing, SetUpBuildsTermsOfTokenizableWordsAndRescoresDictation)
{
    // Not for Whisper models, and not with an empty dictionary.
    loadWhisper();
    finish(manager().setupVocabularyBiasing(dictionaryOf({"Wendle"})));
    EXPECT_EQ(toolkit->ctcLoads, 0);

    loadParakeet();
    finish(manager().setupVocabularyBiasing(PersonalDictionary{}));
    EXPECT_EQ(toolkit->ctcLoads, 0);

    // The tokenizer gives no tokens for "---", so that word is left out and only two of the three
    // words become terms.
    toolkit->tokenizer->silent = {"---"};
    finish(manager().setupVocabularyBiasing(dictionaryOf({"Wendle", "---", "ChatGPT"})));
    ASSERT_TRUE(manager().isVocabularyBiasingActive());
    EXPECT_EQ(toolkit->blankTokenIdSeen, 1024);
    ASSERT_EQ(toolkit->rescorer->context.terms.size(), 2);
    EXPECT_EQ(toolkit->rescorer->context.terms[1].text, "ChatGPT");
    EXPECT_DOUBLE_EQ(toolkit->rescorer->context.minSimilarity, 0.52);
    EXPECT_TRUE(logText().contains("Vocabulary biasing configured with 2 terms"));

    // The scripted recogniser's reply is replaced by the rescorer's text, which the guard accepts,
    // so one correction is counted.
    toolkit->recogniser->reply = {" meet chat gpt today", QList<TokenTiming>{{"meet", 1, 0.0, 0.2, 0.9f}}};
    toolkit->rescorer->rescored = "meet ChatGPT today";
    EXPECT_EQ(finish(manager().transcribeLive(speechLike(), std::nullopt, std::nullopt)).value,
              QString("meet ChatGPT today"));
    EXPECT_EQ(manager().lastVocabularyBiasCorrectionCount(), 1);

    // An implausible replacement is put back.
    toolkit->recogniser->reply.text = "meet the board";
    toolkit->rescorer->rescored = "meet Thea board";
    EXPECT_EQ(finish(manager().transcribeLive(speechLike(), std::nullopt, std::nullopt)).value, QString("meet the board"));
    // The guard puts "the" back because it is an everyday word, and the count returns to 0.
    EXPECT_EQ(manager().lastVocabularyBiasCorrectionCount(), 0);

    // Spotting that fails keeps the recognised text for that dictation only.
    toolkit->spotter->fails = true;
    toolkit->recogniser->reply.text = "meet chat gpt today";
    toolkit->rescorer->rescored = "meet ChatGPT today";
    EXPECT_EQ(finish(manager().transcribeLive(speechLike(), std::nullopt, std::nullopt)).value,
              QString("meet chat gpt today"));
    // A failed spot affects only that dictation: biasing stays active for later ones.
    EXPECT_TRUE(manager().isVocabularyBiasingActive());
}

// The recogniser had its text when the flag went up: nobody waits for it
// any more, so it is not rescored.
TEST_F(VocabularyBiasing, ADictationCancelledAsItWasRecognisedIsNotRescored)
{
    loadParakeet();
    finish(manager().setupVocabularyBiasing(dictionaryOf({"ChatGPT"})));
    ASSERT_TRUE(manager().isVocabularyBiasingActive());
    toolkit->recogniser->reply = {" meet chat gpt today", QList<TokenTiming>{{"meet", 1, 0.0, 0.2, 0.9f}}};
    toolkit->rescorer->rescored = "meet ChatGPT today";
    auto gate = std::make_shared<Gate>();
    toolkit->recogniser->gate = gate;
    const auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto dictation = start(manager().transcribeLive(speechLike(), std::nullopt, std::nullopt, cancel));
    ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }));
    *cancel = true;
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return dictation->finished; }));
    EXPECT_EQ(toolkit->rescorer->rescorings, 0);
    EXPECT_EQ(dictation->value.value_or(QString()).toStdString(), "meet chat gpt today");
}

// Reconfiguring with new words reuses the loaded CTC model. An empty dictionary tears biasing
// down, so the next rebuild loads the CTC model again. Unloading the model turns biasing off, and
// a failed CTC fetch leaves it off with a logged warning.
TEST_F(VocabularyBiasing, RebuildAndTeardownFollowTheDictionary)
{
    loadParakeet();
    finish(manager().setupVocabularyBiasing(dictionaryOf({"Wendle"})));
    ASSERT_TRUE(manager().isVocabularyBiasingActive());
    finish(manager().reconfigureVocabularyBiasing(dictionaryOf({"Wendle", "Qwen"})));
    EXPECT_EQ(toolkit->ctcLoads, 1);  // the CTC model is kept across dictionary changes
    EXPECT_EQ(toolkit->rescorer->context.terms.size(), 2);

    finish(manager().reconfigureVocabularyBiasing(PersonalDictionary{}));
    EXPECT_FALSE(manager().isVocabularyBiasingActive());
    EXPECT_TRUE(logText().contains("Vocabulary biasing disabled (dictionary empty)"));

    // After a teardown a rebuild loads the CTC model again.
    finish(manager().reconfigureVocabularyBiasing(dictionaryOf({"Wendle"})));
    EXPECT_EQ(toolkit->ctcLoads, 2);
    EXPECT_TRUE(manager().isVocabularyBiasingActive());

    manager().unloadModel();
    EXPECT_FALSE(manager().isVocabularyBiasingActive());

    loadParakeet();
    toolkit->failCtc = true;
    finish(manager().setupVocabularyBiasing(dictionaryOf({"Wendle"})));
    EXPECT_FALSE(manager().isVocabularyBiasingActive());
    EXPECT_TRUE(logText().contains("Warning: vocabulary biasing setup failed, falling back to unbiased path: ctc download failed"));
}

// Each case gives the reason the guard rejects a replacement, or nullopt when it allows it. In
// these cases the allowed distance grows with length: "cat"->"dog" at 3 exceeds 1, and
// "tenser"->"TensorFlow" at 5 exceeds 4. Letter case is ignored, so "jon"->"John" passes, and
// allowCommon lets an everyday word such as "the" be replaced.
TEST(VocabularyGuardRules, ImplausibleReplacementsAreNamed)
{
    struct Case {
        const char* original;
        const char* replacement;
        bool allowCommon;
        std::optional<QString> reason;
    } cases[] = {
        {"jon", "John", false, std::nullopt},
        {"cat", "dog", false, QString("distance 3 > 1")},
        {"the", "Thea", false, QString("'the' is an everyday English word")},
        {"the", "Thea", true, std::nullopt},
        {"x", "y", false, std::nullopt},
        {"tenser", "TensorFlow", false, QString("distance 5 > 4")},
        {"...", "-", false, QString("no alphanumeric content")},
        {"", "", false, std::nullopt},
        {"", "ok", false, QString("distance 2 > 1")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VocabularyGuard::implausibilityReason(c.original, c.replacement, c.allowCommon), c.reason)
            << c.original << " -> " << c.replacement;
}

// Each Validation holds the text kept and two counts. As the cases show, the first count rises
// when a change is put back and the second when one is kept. A change of letter case alone counts
// as neither, and dropping a word counts as kept.
TEST(VocabularyGuardRules, RescoredTextsKeepPlausibleChangesOnly)
{
    using V = VocabularyGuard::Validation;
    struct Case {
        const char* original;
        const char* rescored;
        V expected;
    } cases[] = {
        {"meet chat gpt today", "meet ChatGPT today", V{"meet ChatGPT today", 0, 1}},
        {"meet the board", "meet Thea board", V{"meet the board", 1, 0}},
        {"hello world", "Hello World", V{"Hello World", 0, 0}},
        {"a b c", "a b", V{"a b", 0, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VocabularyGuard::validateRescoring(c.original, c.rescored), c.expected) << c.original;
    // Spaces and punctuation are dropped and letters lower-cased, with non-ASCII letters kept: "Ça
    // va, 42!" gives "çava42".
    EXPECT_EQ(VocabularyGuard::alphanumericsOnly("Ça va, 42!"), "çava42");
}

class SpeakerDiarization : public ManagerFixture {
protected:
    // Builds a speaker from frame pairs, each segment using 1.0 as its third field. The expected
    // turns below therefore equal the frame numbers.
    static DiarizedSpeaker speaker(int index, float total, QList<QPair<int, int>> frames)
    {
        DiarizedSpeaker s{index, total, {}};
        for (const auto& [from, to] : frames)
            s.segments.append(DiarizerSegment{from, to, 1.0f, true});
        return s;
    }
    // Prepares, diarizes and cleans up once per call, so each case starts from an unprepared
    // diarizer. A failure is reported and gives an empty list.
    QList<SpeakerTurn> diarizeTimeline(const QList<DiarizedSpeaker>& timeline)
    {
        toolkit->diarizer->timeline = timeline;
        EXPECT_TRUE(finish(manager().prepareDiarizer()).error.isEmpty());
        const auto outcome = finish(manager().diarize("/tmp/recording.wav"));
        manager().cleanupDiarizer();
        EXPECT_TRUE(outcome.error.isEmpty()) << outcome.error.toStdString();
        return outcome.value.value_or(QList<SpeakerTurn>{});
    }
};

// Turn labels are the speaker index plus one. A speaker with less speech than a tenth of the
// busiest is a ghost: 9 against 100 is folded, but 10 is kept. A ghost's turn keeps its own span
// and takes the label of the turn with the nearest midpoint. The turn 4–6 (midpoint 5) is 3 from
// 7–9 (8) but 3.5 from 0–3 (1.5), so it becomes S3. Against 7–10 (8.5) both are 3.5 away, and the
// earlier turn wins.
TEST_F(SpeakerDiarization, ShortLivedSpeakersAreFoldedIntoTheNearestRealTurn)
{
    using T = SpeakerTurn;
    struct Case {
        const char* name;
        QList<DiarizedSpeaker> timeline;
        QList<SpeakerTurn> expected;
    } cases[] = {
        {"a speaker under a tenth is a ghost",
         {speaker(0, 100, {{0, 50}}), speaker(1, 9, {{60, 69}})},
         {T{"S1", 0, 50}, T{"S1", 60, 69}}},
        {"a tenth exactly is real",
         {speaker(0, 100, {{0, 50}}), speaker(1, 10, {{60, 70}})},
         {T{"S1", 0, 50}, T{"S2", 60, 70}}},
        {"nearest midpoint wins",
         {speaker(0, 30, {{0, 3}}), speaker(2, 30, {{7, 9}}), speaker(1, 1, {{4, 6}})},
         {T{"S1", 0, 3}, T{"S3", 4, 6}, T{"S3", 7, 9}}},
        {"the earlier of equally near turns wins",
         {speaker(0, 30, {{0, 3}}), speaker(2, 30, {{7, 10}}), speaker(1, 1, {{4, 6}})},
         {T{"S1", 0, 3}, T{"S1", 4, 6}, T{"S3", 7, 10}}},
        {"no speech", {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(diarizeTimeline(c.timeline), c.expected) << c.name;
}

// Two callers preparing at once share one fetch and one initialisation. Each prepare is paired
// with a cleanup, and only the second cleanup releases the diarizer.
TEST_F(SpeakerDiarization, ConcurrentCallersShareOnePreparationAndTheDiarizerOutlivesTheFirstCleanup)
{
    toolkit->diarizer->fetchLatch.held = true;
    auto first = start(manager().prepareDiarizer());
    auto second = start(manager().prepareDiarizer());
    EXPECT_EQ(toolkit->diarizer->fetches, 1);
    toolkit->diarizer->fetchLatch.release();
    ASSERT_TRUE(waitUntil([&] { return first->finished && second->finished; }));
    EXPECT_TRUE(first->error.isEmpty() && second->error.isEmpty());
    EXPECT_EQ(toolkit->diarizer->initialisations, 1);

    // The first caller is done; the second still diarizes on the same diarizer.
    manager().cleanupDiarizer();
    EXPECT_EQ(toolkit->diarizer->cleanups, 0);
    toolkit->diarizer->timeline = {speaker(0, 5, {{0, 5}})};
    const auto turns = finish(manager().diarize("/tmp/recording.wav"));
    EXPECT_TRUE(turns.error.isEmpty()) << turns.error.toStdString();
    manager().cleanupDiarizer();
    EXPECT_EQ(toolkit->diarizer->cleanups, 1);
    EXPECT_FALSE(manager().isDiarizerPrepared());
}

// Diarizing before preparing fails with a not-ready error, and a second diarize while one runs
// fails at once as busy. A cleanup during the run is held back until that run ends.
TEST_F(SpeakerDiarization, BusyAndUnpreparedDiarizersSayWhy)
{
    EXPECT_EQ(finish(manager().diarize("/tmp/a.wav")).error, "Speaker identification is not ready");
    ASSERT_TRUE(finish(manager().prepareDiarizer()).error.isEmpty());
    auto gate = std::make_shared<Gate>();
    toolkit->diarizer->processGate = gate;
    auto running = start(manager().diarize("/tmp/a.wav"));
    EXPECT_EQ(finish(manager().diarize("/tmp/b.wav")).error, "Another recording is already being split by speaker");
    // A cleanup while it runs leaves the diarizer to the running call.
    manager().cleanupDiarizer();
    EXPECT_EQ(toolkit->diarizer->cleanups, 0);
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return running->finished; }));
    EXPECT_TRUE(running->error.isEmpty());
    EXPECT_EQ(toolkit->diarizer->cleanups, 1);
}

// A cleanup while the fetch is held cancels the preparation: it finishes with an error and the
// diarizer is never initialised.
TEST_F(SpeakerDiarization, ACleanupDuringPreparationCancelsIt)
{
    toolkit->diarizer->fetchLatch.held = true;
    auto preparing = start(manager().prepareDiarizer());
    manager().cleanupDiarizer();
    toolkit->diarizer->fetchLatch.release();
    ASSERT_TRUE(waitUntil([&] { return preparing->finished; }));
    EXPECT_FALSE(preparing->error.isEmpty());
    EXPECT_FALSE(manager().isDiarizerPrepared());
    EXPECT_EQ(toolkit->diarizer->initialisations, 0);

    toolkit->diarizer->failFetch = true;
    // A fetch failure passes the toolkit's own error through.
    EXPECT_EQ(finish(manager().prepareDiarizer()).error, "model fetch failed");
}

TEST_F(SpeakerDiarization, AFailedPreparationHoldsNothingSoTheNextUserAloneReleasesIt)
{
    toolkit->diarizer->failFetch = true;
    EXPECT_EQ(finish(manager().prepareDiarizer()).error, "model fetch failed");
    // The failed caller does not clean up; the next one prepares, and its one
    // cleanup releases the diarizer.
    toolkit->diarizer->failFetch = false;
    ASSERT_TRUE(finish(manager().prepareDiarizer()).error.isEmpty());
    EXPECT_TRUE(manager().isDiarizerPrepared());
    // Counted from the current total, so whatever cleanups came before don't matter. The single
    // cleanup below must add exactly one.
    const int cleanupsBefore = toolkit->diarizer->cleanups;
    manager().cleanupDiarizer();
    EXPECT_FALSE(manager().isDiarizerPrepared());
    EXPECT_EQ(toolkit->diarizer->cleanups, cleanupsBefore + 1);
}

}  // namespace
