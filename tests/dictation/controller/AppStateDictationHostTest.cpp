/*
 * Tests the adapter that lets the dictation controller work through the app's central state, using
 * a real SQLite defaults store and files in a scratch folder. They cover dictated text appended to
 * notes and the naming of untitled notes, which note counts as focused, shortcut notices,
 * analytics gated by the switch, the lost-recording notice, and when a dictation's error leaves
 * Home. Each test gets a fresh state, and events the adapter sends are collected in sent.
 */
#include "dictation/AppStateDictationHost.h"

#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "app/UnsavedChanges.h"
#include "dictation/QtPrinters.h"
#include "support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// The adapter over a real central state on a real SQLite store.
class AppStateDictationHostTest : public ::testing::Test {
protected:
    // The store is created before the state that points at it, and the host is created last, over
    // both. The event sink only records what it is sent.
    AppStateDictationHostTest()
    {
        const QString root = wendle::test::scratchDir();
        QDir().mkpath(root + "/Documents");
        store = std::make_unique<DefaultsStore>(QDir(root).filePath("defaults.sqlite3"));
        AppState::Options options;
        options.store = store.get();
        options.personalDictionaryPath = QDir(root).filePath("dictionary.json");
        options.documentsDirectory = QDir(root).filePath("Documents");
        state = std::make_unique<AppState>(std::move(options));
        host = std::make_unique<AppStateDictationHost>(
            *state, [this](const QString& name, const QVariantMap& properties) { sent.append({name, properties}); });
    }

    // Dated a day back, so an append made now gives a strictly later updatedAt.
    NoteEntry note(const QString& title, const QString& text)
    {
        NoteEntry n;
        n.id = QUuid::createUuid();
        n.title = title;
        n.rawText = text;
        n.createdAt = n.updatedAt = QDateTime::currentDateTime().addDays(-1);
        state->addNote(n);
        return n;
    }

    // Returns a pointer into the state's own note list; it is only good until the notes change.
    const NoteEntry* find(const QUuid& id)
    {
        for (const auto& n : state->notes()) {
            if (n.id == id)
                return &n;
        }
        return nullptr;
    }

    // Declared in build order, so destruction runs host, then state, then store, and nothing
    // outlives what it uses.
    std::unique_ptr<DefaultsStore> store;
    std::unique_ptr<AppState> state;
    std::unique_ptr<AppStateDictationHost> host;
    QList<QPair<QString, QVariantMap>> sent;
};

TEST_F(AppStateDictationHostTest, AppendsToNotesAndNamesUntitledOnes)
{
    // An untitled note takes the first six words of its whole text as its title after the append,
    // while a named note keeps its title. The text is joined to earlier text with one space.
    const struct {
        const char* title;
        const char* text;
        const char* expectedText;
        const char* expectedTitle;
    } cases[] = {
        {"Untitled Note", "", "one two three four five six seven", "one two three four five six"},
        {"Untitled Note", "Earlier words", "Earlier words one two three four five six seven", "Earlier words one two three four"},
        {"Groceries", "milk", "milk one two three four five six seven", "Groceries"},
    };
    for (const auto& c : cases) {
        const NoteEntry n = note(c.title, c.text);
        ASSERT_TRUE(host->appendToNote(n.id, "one two three four five six seven", 4.5));
        const NoteEntry* after = find(n.id);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->rawText, c.expectedText);
        EXPECT_EQ(after->title, c.expectedTitle);
        EXPECT_DOUBLE_EQ(after->totalDurationSeconds, 4.5);
        EXPECT_GT(after->updatedAt, n.updatedAt);
    }
    // An unknown note id reports failure.
    EXPECT_FALSE(host->appendToNote(QUuid::createUuid(), "lost?", 1.0));
}

// The active note counts as focused only once the notes tab is focused.
TEST_F(AppStateDictationHostTest, FocusedNoteOnlyWhileTheNotesPageIsInFront)
{
    const QUuid id = QUuid::createUuid();
    state->setActiveNoteId(id);
    EXPECT_EQ(host->focusedNoteId(), std::nullopt);
    state->setIsNotesTabFocused(true);
    EXPECT_EQ(host->focusedNoteId(), id);
}

TEST_F(AppStateDictationHostTest, ShortcutNoticesReachTheController)
{
    int configChanges = 0;
    QList<bool> captures;
    host->onHotkeyConfigChanged = [&] { ++configChanges; };
    host->onHotkeyCaptureActiveChanged = [&](bool active) { captures << active; };
    // A chord made of Control and Option with no key, and nothing in the second slot.
    const HotkeyConfig changed{{{HotkeyModifierKey::control, HotkeyModifierKey::option}, std::nullopt}, std::nullopt};
    state->setHotkeyConfig(changed);
    EXPECT_EQ(configChanges, 1);
    EXPECT_EQ(host->hotkeyConfig(), changed);
    emit state->hotkeyCaptureActiveChanged(true);
    EXPECT_EQ(captures, QList<bool>{true});
    host->setHotkeyChordConflict(true);
    EXPECT_TRUE(state->hasHotkeyChordConflict());
}

// With analytics on, events are passed on with a "linux" platform property added; with analytics
// off, nothing is sent.
TEST_F(AppStateDictationHostTest, EventsFollowTheAnalyticsSwitch)
{
    state->setIsTelemetryEnabled(true);
    host->captureEvent("transcription_completed", {{"word_count", 3}});
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].second.value("platform").toString(), "linux");
    EXPECT_EQ(sent[0].second.value("word_count").toInt(), 3);
    state->setIsTelemetryEnabled(false);
    host->captureEvent("transcription_completed", {});
    EXPECT_EQ(sent.size(), 1);

    // The remaining calls only forward to the state.
    const qint64 version = state->dictationAudioStorageVersion();
    host->bumpDictationAudioStorageVersion();
    EXPECT_EQ(state->dictationAudioStorageVersion(), version + 1);
    host->setDictationState(DictationState::Recording);
    EXPECT_EQ(state->dictationState(), DictationState::Recording);
    host->setLastError("Transcription failed");
    EXPECT_EQ(state->lastError(), QString("Transcription failed"));
}

// A recording that could not be written is named as lost over every page
// until a later one is kept, or recordings are no longer kept at all.
TEST_F(AppStateDictationHostTest, ALostRecordingIsToldUntilALaterOneIsKept)
{
    const UnsavedChanges& unsaved = state->unsavedChanges();
    ASSERT_TRUE(unsaved.isEmpty());
    host->dictationAudioNotKept("No space left on device");
    EXPECT_FALSE(unsaved.isEmpty());
    EXPECT_EQ(unsaved.message(), "Wendle couldn't keep the recording of a dictation (No space left on device): it is "
                                 "lost. Free some space on the disk so that the next one is kept.");
    host->dictationAudioNotKept("No space left on device");
    // Repeated losses are mentioned once, not once per lost recording.
    EXPECT_EQ(unsaved.message().count("recording"), 1) << "told once however many are lost";

    // Bumping the clip storage version, or turning retention off, clears the notice.
    host->bumpDictationAudioStorageVersion();
    EXPECT_TRUE(unsaved.isEmpty()) << unsaved.message().toStdString();

    host->dictationAudioNotKept("No space left on device");
    ASSERT_FALSE(unsaved.isEmpty());
    state->setRetainDictationAudio(false);
    EXPECT_TRUE(unsaved.isEmpty()) << unsaved.message().toStdString();
}

// A dictation's failure stays on Home while it is the latest word on
// dictation: a later failure replaces it, a later dictation that succeeds
// takes it away. A notice about something else is not the dictation's to end.
TEST_F(AppStateDictationHostTest, ADictationsFailureGoesOnceALaterDictationSucceeds)
{
    const QString offline = "Can't reach OpenAI. Check your internet connection.";
    const QString keyring = "Failed to save OpenAI speech API key to Keychain.";
    const auto entry = [](const QString& text, const QString& failure) {
        TranscriptionEntry e;
        e.id = QUuid::createUuid();
        e.text = text;
        e.failure = failure;
        e.timestamp = QDateTime::currentDateTime();
        e.durationSeconds = 2;
        return e;
    };
    enum class Step { dictationFails, failedEntryKept, dictationSucceeds, otherNotice, failedEntryTranscribed };
    const struct {
        const char* what;
        Step step;
        std::optional<QString> notice;  // what Home shows afterwards
    } steps[] = {
        {"recognition fails offline", Step::dictationFails, offline},
        {"the failed recording is kept", Step::failedEntryKept, offline},
        {"the next dictation succeeds", Step::dictationSucceeds, std::nullopt},
        {"it fails again", Step::dictationFails, offline},
        {"the failed one is transcribed again from History", Step::failedEntryTranscribed, std::nullopt},
        {"a notice of its own", Step::otherNotice, keyring},
        {"a dictation succeeds after it", Step::dictationSucceeds, keyring},
    };
    // Set up front so the transcribe-again step has an entry even if steps are reordered.
    TranscriptionEntry failed = entry(QString(), offline);
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        switch (s.step) {
        case Step::dictationFails: host->setLastError(offline); break;
        case Step::failedEntryKept:
            failed = entry(QString(), offline);
            host->addTranscription(failed);
            break;
        case Step::dictationSucceeds: host->addTranscription(entry("Hello there", QString())); break;
        // Set on the state directly rather than through the host, so it is not a dictation's
        // failure, and a later successful dictation leaves it in place.
        case Step::otherNotice: state->setLastError(keyring); break;
        case Step::failedEntryTranscribed: {
            TranscriptionEntry done = failed;
            done.failure.clear();
            done.text = "Transcribed at last";
            ASSERT_TRUE(state->completeFailedTranscription(done));
            break;
        }
        }
        // The expected value is an optional: no value means Home shows no error.
        EXPECT_EQ(state->lastError(), s.notice);
    }
}

}  // namespace
