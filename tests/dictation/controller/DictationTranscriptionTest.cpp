/*
 * Checks what the controller does with a finished recording: how recognition outcomes become
 * pasted text, overlay messages, host errors, history entries and completion events. It also
 * checks when the grammar, dictionary, normalisation and formatting passes run. Tests set the
 * scripted fakes, build with make(), run a whole dictation with dictate() or a recording with
 * record(), then read what the fakes captured. Clip retention is checked through the clip store
 * after waiting for its background work, including on a small volume filled to the brim. A hung
 * recogniser's late answer is released by emitting a signal and must be dropped once a time-out
 * has ended the dictation.
 */
#include "ControllerFixture.h"
#include "support/SmallVolume.h"

#include <QFile>

namespace {

using State = DictationState;
using Answer = ScriptedModels::Answer;

// Builds a dictionary entry with only its word set; every other field keeps its default.
PersonalDictionaryEntry entry(const QString& word)
{
    PersonalDictionaryEntry e;
    e.word = word;
    return e;
}

class DictationTranscriptionTest : public ControllerFixture {};

// Pasted text gets a trailing space after '.', ')' or '?' but not after a letter. An empty answer,
// an answer emptied by correction and both error kinds paste nothing, set the host error and leave
// no history. A cloud error's own words are shown, with 5 rather than 2 as the overlay's last
// field.
TEST_F(DictationTranscriptionTest, OutcomesOfRecognitionAndThePasses)
{
    const struct {
        const char* what;
        Answer answer;
        const char* text;
        bool grammarRemovesFillers;
        const char* injected;  // empty: nothing pasted
        const char* overlay;   // last overlay call
        const char* lastError;
        int historyEntries;
    } cases[] = {
        {"sentence gets a trailing space", Answer::text, "Hello world.", false, "Hello world. ", "hide", "", 1},
        {"ends in a letter", Answer::text, "Hello world", false, "Hello world", "hide", "", 1},
        {"ends in a parenthesis", Answer::text, "(see above)", false, "(see above) ", "hide", "", 1},
        {"ends in a question mark", Answer::text, "Ready?", false, "Ready? ", "hide", "", 1},
        {"silence", Answer::text, "", false, "", "error:No speech detected. Try speaking louder.:2",
         "No speech detected. Try speaking louder.", 0},
        {"only fillers", Answer::text, "um uh", true, "", "error:Transcription was empty after correction.:2",
         "Transcription was empty after correction.", 0},
        {"local engine error", Answer::localError, "", false, "", "error:Transcription failed:2",
         "Transcription failed", 0},
        {"cloud error keeps its words", Answer::cloudError, "Invalid API key for Groq", false, "",
         "error:Invalid API key for Groq:5", "Invalid API key for Groq", 0},
    };
    for (const auto& c : cases) {
        host = ScriptedHost();
        host.grammar = true;  // English supports grammar correction
        overlay.calls.clear();
        delivery.injected.clear();
        models.answer = c.answer;
        models.answerText = QString::fromUtf8(c.text);
        // An empty function supplies no replacement text; the filler row swaps in one that returns
        // an empty string, so correction empties the dictation.
        passes.grammar = c.grammarRemovesFillers ? [](const QString&) { return QString(); }
                                                 : std::function<QString(const QString&)>();
        make();
        dictate();
        EXPECT_EQ(host.state, State::Idle) << c.what;
        EXPECT_EQ(delivery.injected.join('|'), QString::fromUtf8(c.injected)) << c.what;
        EXPECT_EQ(overlay.calls.last(), QString::fromUtf8(c.overlay)) << c.what;
        EXPECT_EQ(host.lastError, QString::fromUtf8(c.lastError)) << c.what;
        ASSERT_EQ(host.history.size(), c.historyEntries) << c.what;
        if (c.historyEntries) {
            EXPECT_EQ(host.history[0].text, QString::fromUtf8(c.text)) << c.what;  // without the added space
            // A delivered dictation raises exactly one completion event.
            EXPECT_EQ(host.events, QStringList{"transcription_completed"}) << c.what;
        }
    }
}

// Worked example: 40000 samples held for 2500 ms give 2.5 s in both the entry and the event. "one
// two three" counts 3 words. The grammar fake appends '.', and that corrected text is what history
// stores. A bias count of 2 appears as both the corrected flag and the count.
TEST_F(DictationTranscriptionTest, DeliveredDictationBecomesAHistoryEntryAndAnEvent)
{
    host.language = "en";
    host.grammar = true;
    host.autoFormat = true;
    host.modelId = "whisper-base";
    models.biasCount = 2;
    models.answerText = "one two three";
    passes.grammar = [](const QString& text) { return text + "."; };
    make();
    recorder->samples = std::vector<float>(40000, 0.1f);
    dictate(2500);

    EXPECT_EQ(models.receivedSamples, std::vector<size_t>{40000});
    EXPECT_EQ(models.receivedLanguage, "en");
    ASSERT_EQ(host.history.size(), 1);
    const TranscriptionEntry& e = host.history[0];
    EXPECT_EQ(e.text, "one two three.");
    EXPECT_EQ(e.modelId, "whisper-base");
    EXPECT_DOUBLE_EQ(e.durationSeconds, 2.5);
    EXPECT_EQ(e.language, "en");
    const QVariantMap& p = host.lastEventProperties;
    EXPECT_EQ(p.value("model").toString(), "whisper-base");
    EXPECT_EQ(p.value("word_count").toInt(), 3);
    EXPECT_EQ(p.value("grammar_corrected").toBool(), true);
    EXPECT_EQ(p.value("vocabulary_bias_corrected").toBool(), true);
    EXPECT_EQ(p.value("vocabulary_bias_correction_count").toInt(), 2);
    EXPECT_EQ(p.value("auto_format_enabled").toBool(), true);
    EXPECT_DOUBLE_EQ(p.value("duration_seconds").toDouble(), 2.5);
    // The full path runs through Recording, Transcribing and Injecting to Idle.
    EXPECT_EQ(host.stateHistory,
              (QList<State>{State::Recording, State::Transcribing, State::Injecting, State::Idle}));
}

// Grammar runs only for a catalogued language with the setting on. The dictionary pass runs once
// whenever the dictionary has entries. grammarCalls holds one flag per dictation.
TEST_F(DictationTranscriptionTest, GrammarFollowsTheLanguageAndTheDictionaryPassItsEntries)
{
    const struct {
        const char* language;
        bool setting;
        bool dictionaryEntries;
        bool expectGrammar;
        int expectDictionaryCalls;
    } cases[] = {
        {"en", true, false, true, 0},
        {"xx", true, true, false, 1},  // not in the catalogue
        {"en", false, true, false, 1},
    };
    for (const auto& c : cases) {
        host = ScriptedHost();
        host.language = c.language;
        host.grammar = c.setting;
        if (c.dictionaryEntries)
            host.dictionary.entries = {entry("Wendle")};
        passes.grammarCalls.clear();
        passes.dictionaryCalls = 0;
        passes.grammar = nullptr;
        make();
        dictate();
        EXPECT_EQ(passes.grammarCalls, QList<bool>{c.expectGrammar}) << c.language;
        EXPECT_EQ(passes.dictionaryCalls, c.expectDictionaryCalls) << c.language;
        // With no replacement function set, grammar_corrected stays false even in the row where
        // grammar ran.
        EXPECT_EQ(host.lastEventProperties.value("grammar_corrected").toBool(), false);
    }
}

// The same answer is dictated twice: with normalisation off it passes untouched, with it on the
// replacement is pasted with the usual trailing space and logged.
TEST_F(DictationTranscriptionTest, NormalisationRunsOnlyWhenSwitchedOn)
{
    passes.normalizer = [](const QString& text) { return QString(text).replace("five dollars", "$5"); };
    models.answerText = "It costs five dollars.";
    make();
    dictate();
    EXPECT_EQ(delivery.injected.last(), "It costs five dollars. ");
    host.normalization = true;
    dictate();
    EXPECT_EQ(delivery.injected.last(), "It costs $5. ");
    EXPECT_TRUE(log().contains("Normalized: It costs $5."));
}

// A 20 ms recognition time-out ends a hung dictation with an error and a longer capsule that
// mentions the kept recording.
TEST_F(DictationTranscriptionTest, TimeOutEndsTheDictationWhileTheRecogniserStillHangs)
{
    auto options = quickOptions();
    options.timings.recognitionTimeout = std::chrono::milliseconds(20);
    make(options);
    models.answer = Answer::hang;
    host.retainAudio = true;
    record(2000);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return host.state == State::Idle; }));
    EXPECT_EQ(host.lastError, "Transcription timed out. Try again.");
    EXPECT_EQ(overlay.calls.last(),
              "error:Transcription timed out. Try again. The recording is kept in History to re-run.:5");
    EXPECT_TRUE(log().contains(QString::fromUtf8("Transcription TIMED OUT after 0.0s \u2014 resetting")));
    EXPECT_FALSE(controller->isTranscriptionRunning());

    // The pass ends later: its text is dropped. The kept recording stays
    // as a failed entry, to be transcribed again.
    emit models.released();
    QCoreApplication::processEvents();
    EXPECT_TRUE(delivery.injected.isEmpty());
    ASSERT_EQ(host.history.size(), 1);
    EXPECT_EQ(host.history[0].failure, "Transcription timed out. Try again.");
    EXPECT_TRUE(host.history[0].text.isEmpty());
    clips->waitForBackgroundWork();
    EXPECT_EQ(clips->storageStats().count, 1);
}

// With an hour's time-out, the late answer wins. "just in time" ends in a letter, so it is pasted
// without an added space, and no error is set.
TEST_F(DictationTranscriptionTest, RecogniserAnsweringBeforeTheTimeOutWins)
{
    auto options = quickOptions();
    options.timings.recognitionTimeout = std::chrono::hours(1);
    make(options);
    models.answer = Answer::hang;
    models.lateText = "just in time";
    record(2000);
    emit models.released();
    ASSERT_TRUE(wendle::test::waitUntil([&] { return host.state == State::Idle; }));
    EXPECT_EQ(delivery.injected, QStringList{"just in time"});
    EXPECT_TRUE(host.lastError.isEmpty());
}

// The focused note takes the text only when the app is in front; with another app in front, the
// text is pasted with live formatting. Note text carries no trailing space and uses note
// formatting. 3000 ms is recorded as 3.0 s, the screenshot is dropped, and the dictation never
// enters Injecting.
TEST_F(DictationTranscriptionTest, TextGoesIntoTheFocusedNote)
{
    const QUuid note = QUuid::createUuid();
    host.focusedNote = note;
    host.existingNotes = {note};
    screenshots.captured = CapturedScreenshot{QImage(2, 2, QImage::Format_RGB32), "/tmp/wendle-shot.png"};
    make();

    delivery.appActive = false;  // notes page shown, but another app in front: paste
    dictate();
    EXPECT_EQ(delivery.injected, QStringList{"Hello world. "});
    EXPECT_TRUE(host.noteAppends.isEmpty());
    EXPECT_EQ(passes.formatKinds.last(), FormattingKind::live);

    delivery.appActive = true;
    screenshots.captured = CapturedScreenshot{QImage(2, 2, QImage::Format_RGB32), "/tmp/wendle-shot.png"};
    dictate(3000);
    EXPECT_EQ(delivery.injected.size(), 1);  // nothing pasted this time
    EXPECT_EQ(host.noteAppends, QStringList{"Hello world."});
    EXPECT_EQ(host.noteDurations, QList<double>{3.0});
    EXPECT_EQ(passes.formatKinds.last(), FormattingKind::note);
    EXPECT_FALSE(screenshots.captured);  // a screenshot is not kept for a note
    EXPECT_EQ(host.history.size(), 2);
    // Only the last two recorded states belong to the note dictation.
    EXPECT_FALSE(host.stateHistory.mid(host.stateHistory.size() - 2).contains(State::Injecting));
}

// A focused note that no longer exists falls back to pasting, and the log says the note is gone.
TEST_F(DictationTranscriptionTest, TextForANoteThatIsGoneIsPastedInstead)
{
    host.focusedNote = QUuid::createUuid();  // not among the existing notes
    delivery.appActive = true;
    make();
    dictate();
    EXPECT_EQ(delivery.injected, QStringList{"Hello world. "});
    EXPECT_EQ(host.history.size(), 1);
    EXPECT_TRUE(log().contains("is gone"));
}

// When no text field is found, the text goes to the clipboard and the overlay names the paste
// chord, Ctrl+Shift+V for a terminal. A screenshot with no text into plain text is reported as
// copied. The screenshot survives only a terminal delivery. History counts every non-empty answer,
// clipboard or not.
TEST_F(DictationTranscriptionTest, ClipboardFallbackIsShownAndStillCounts)
{
    const struct {
        const char* what;
        TextDelivery::Result result;
        TextDelivery::AppTier tier;
        const char* answer;
        bool screenshot;
        const char* overlay;
        bool screenshotKept;
    } cases[] = {
        {"no text field", TextDelivery::Result::noTextField, TextDelivery::AppTier::richContent, "Hi there",
         false, "error:Text copied to clipboard. Press Ctrl+V to paste.:3", false},
        {"no text field in a terminal names its chord", TextDelivery::Result::noTextField, TextDelivery::AppTier::cli,
         "ls", false, "error:Text copied to clipboard. Press Ctrl+Shift+V to paste.:3", false},
        {"screenshot alone into plain text", TextDelivery::Result::textFieldFound, TextDelivery::AppTier::plainText,
         "", true, "error:Screenshot copied to clipboard. Press Ctrl+V to paste.:3", false},
        {"screenshot into a terminal stays", TextDelivery::Result::textFieldFound, TextDelivery::AppTier::cli,
         "ls", true, "hide", true},
        {"screenshot into a rich app is cleaned", TextDelivery::Result::textFieldFound,
         TextDelivery::AppTier::richContent, "look", true, "hide", false},
    };
    for (const auto& c : cases) {
        host = ScriptedHost();
        overlay.calls.clear();
        delivery.injected.clear();
        delivery.injectedScreenshot.clear();
        delivery.result = c.result;
        delivery.tier = c.tier;
        models.answerText = c.answer;
        screenshots.captured.reset();
        if (c.screenshot)
            screenshots.captured = CapturedScreenshot{QImage(2, 2, QImage::Format_RGB32), "/tmp/wendle-shot.png"};
        make();
        dictate();
        EXPECT_EQ(overlay.calls.last(), QString::fromUtf8(c.overlay)) << c.what;
        EXPECT_EQ(screenshots.captured.has_value(), c.screenshotKept) << c.what;
        // Delivery is told once per dictation whether a screenshot came along.
        EXPECT_EQ(delivery.injectedScreenshot, QList<bool>{c.screenshot}) << c.what;
        EXPECT_EQ(host.history.size(), QString(c.answer).isEmpty() ? 0 : 1) << c.what;
        EXPECT_EQ(host.state, State::Idle) << c.what;
    }
}

// Tokenise counts go 1, 1, 2, 3: a repeat with the same model uses the cache, another model's
// vocabulary needs a new pass, and clearing the host's tokens forces one as well.
TEST_F(DictationTranscriptionTest, PromptTokensAreCachedPerModel)
{
    host.dictionary.entries = {entry("Wendle")};
    make();
    dictate();
    EXPECT_EQ(models.tokenizeCalls, 1);
    const auto firstTokens = models.receivedTokens;
    ASSERT_TRUE(firstTokens);
    dictate();
    EXPECT_EQ(models.tokenizeCalls, 1);  // from the cache
    EXPECT_EQ(models.receivedTokens, firstTokens);

    models.loadedModel = QStringLiteral("whisper-large-v3");
    dictate();
    EXPECT_EQ(models.tokenizeCalls, 2);  // another vocabulary: tokenised anew
    EXPECT_NE(models.receivedTokens, firstTokens);

    host.promptTokens.reset();  // the dictionary was saved
    dictate();
    EXPECT_EQ(models.tokenizeCalls, 3);
}

// The disk that holds the recordings is full: the text is delivered and
// saved, and the host hears that the recording is not kept.
TEST_F(DictationTranscriptionTest, ARecordingThatDoesNotFitOnTheDiskIsToldAsNotKept)
{
    // On a 64 KiB volume filled before dictating, the text is still saved while the host hears the
    // system's error text. The storage version stays 0 and no clip loads for the entry. After room
    // is made, the next clip saves, the version reaches 1, and no second not-kept report arrives.
    SmallVolume volume(clips->directory(), 64 * 1024);
    ASSERT_TRUE(volume.error().isEmpty()) << volume.error().toStdString();
    ASSERT_TRUE(volume.fill());
    host.retainAudio = true;
    make();
    recorder->samples = std::vector<float>(32000, 0.25f);
    dictate();
    clips->waitForBackgroundWork();
    ASSERT_EQ(host.history.size(), 1);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return !host.recordingsNotKept.isEmpty(); }));
    EXPECT_EQ(host.recordingsNotKept, QStringList{"No space left on device"});
    EXPECT_EQ(host.audioStorageVersion, 0);
    EXPECT_FALSE(clips->load(host.history[0].id));

    volume.makeRoom();
    recorder->samples = std::vector<float>(32000, 0.25f);
    dictate();
    clips->waitForBackgroundWork();
    EXPECT_TRUE(wendle::test::waitUntil([&] { return host.audioStorageVersion == 1; }));
    EXPECT_EQ(host.recordingsNotKept.size(), 1);
}

// A kept clip loads back under its entry's id at its full 32000 samples, and the host's storage
// version moves to 1.
TEST_F(DictationTranscriptionTest, RetainedClipIsKeptForDeliveredTextOnly)
{
    host.retainAudio = true;
    make();
    recorder->samples = std::vector<float>(32000, 0.25f);
    dictate();
    clips->waitForBackgroundWork();
    ASSERT_EQ(host.history.size(), 1);
    const auto clip = clips->load(host.history[0].id);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->size(), 32000u);
    EXPECT_TRUE(wendle::test::waitUntil([&] { return host.audioStorageVersion == 1; }));

    // An empty answer's clip is removed after its save, so the count stays at 1.
    models.answerText = "";
    recorder->samples = std::vector<float>(32000, 0.25f);
    dictate();
    clips->waitForBackgroundWork();
    EXPECT_EQ(clips->storageStats().count, 1);  // the empty dictation's clip was removed after its save
}

// Offline with a cloud model, or the engine failing: with clips kept the
// recording is not thrown away but stays in the history as a failed entry
// (no text, the reason) with its clip, and the capsule says both, long enough
// to read; without them nothing is kept and the capsule says only the failure.
TEST_F(DictationTranscriptionTest, AFailedRecognitionKeepsTheRecordingAsAFailedEntryWhenClipsAreKept)
{
    // Rows pair a failure kind with retention. With clips kept, the entry carries the reason and a
    // clip, and the capsule adds the re-run note with 5 as its last field. Without them, nothing
    // is stored, and only a cloud refusal shows its own words.
    const struct {
        const char* what;
        Answer answer;
        const char* error;
        bool retain;
        const char* failure;  // empty: no history entry
        const char* capsule;  // the overlay's last call
    } cases[] = {
        {"engine error, clips kept", Answer::localError, "", true, "Transcription failed",
         "error:Transcription failed. The recording is kept in History to re-run.:5"},
        {"cloud refusal, clips kept", Answer::cloudError, "Could not reach OpenAI. Check your connection.", true,
         "Could not reach OpenAI. Check your connection.",
         "error:Could not reach OpenAI. Check your connection. The recording is kept in History to re-run.:5"},
        {"engine error, clips not kept", Answer::localError, "", false, "", "error:Transcription failed:2"},
        {"cloud refusal, clips not kept", Answer::cloudError, "Could not reach OpenAI. Check your connection.", false,
         "", "error:Could not reach OpenAI. Check your connection.:5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host = ScriptedHost();
        host.retainAudio = c.retain;
        overlay.calls.clear();
        // Purged per row, so the zero count below refers to this row alone.
        clips->purgeAll();
        models.answer = c.answer;
        models.answerText = QString::fromUtf8(c.error);
        make();
        recorder->samples = std::vector<float>(32000, 0.25f);
        dictate();
        clips->waitForBackgroundWork();
        EXPECT_EQ(host.state, State::Idle);
        EXPECT_TRUE(delivery.injected.isEmpty());
        EXPECT_TRUE(host.events.isEmpty()) << "a failure is no completed transcription";
        ASSERT_FALSE(overlay.calls.isEmpty());
        EXPECT_EQ(overlay.calls.last(), QString::fromUtf8(c.capsule));
        // An empty failure text means the row expects neither a history entry nor a stored clip.
        if (!*c.failure) {
            EXPECT_TRUE(host.history.isEmpty());
            EXPECT_EQ(clips->storageStats().count, 0);
            continue;
        }
        ASSERT_EQ(host.history.size(), 1);
        const TranscriptionEntry& kept = host.history[0];
        EXPECT_TRUE(kept.isFailed());
        EXPECT_EQ(kept.failure, QString::fromUtf8(c.failure));
        EXPECT_TRUE(kept.text.isEmpty()) << "no made-up transcript";
        // The failed entry records which model was in use when recognition failed.
        EXPECT_EQ(kept.modelId, host.modelId) << "the model that failed";
        const auto clip = clips->load(kept.id);
        ASSERT_TRUE(clip) << "the clip is kept under the entry's id";
        EXPECT_EQ(clip->size(), 32000u);
    }
}

}  // namespace
