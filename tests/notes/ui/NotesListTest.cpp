// The notes page over a real AppState: files on disk, the debounced save,
// search, deletion with its confirmation, a restart and dictation into the
// open note.

#include "NotesPageFixture.h"

#include "dictation/AppStateDictationHost.h"
#include "notes/ui/RelativeTime.h"

#include <QElapsedTimer>
#include <QSignalSpy>

using wendle::test::waitUntil;

namespace {

// Reads TitleRole row by row, so the list comes out top to bottom in display order.
QStringList titlesOf(const NoteListModel& list)
{
    QStringList titles;
    for (int row = 0; row < list.rowCount(); ++row)
        titles.append(list.data(list.index(row), NoteListModel::TitleRole).toString());
    return titles;
}

}  // namespace

TEST_F(NotesPageFixture, ANewNoteIsWrittenAtOnceAndTypingOnceAfterTheLastKeystroke)
{
    // A 500 ms debounce lets the test measure that the typed-text write waits for the last
    // keystroke.
    noteSave = std::chrono::milliseconds(500);
    start();
    page->newNote();
    const QUuid id = activeId();
    // newNote writes the file synchronously, before the event loop gets a turn.
    ASSERT_TRUE(QFile::exists(noteFile(id))) << "written before any event runs";
    EXPECT_EQ(storedNote(id).value("title").toString(), QStringLiteral("Untitled Note"));
    EXPECT_EQ(page->editingTitle(), QStringLiteral("Untitled Note"));
    // The first queued save comes from creating the note; on failure the sync reasons are printed.
    ASSERT_TRUE(waitUntil([&] { return savesQueued() == 1; })) << syncReasons.join(',').toStdString();

    QElapsedTimer sinceLastKey;
    // Each keystroke restarts the stopwatch, and processEvents lets the page see the edit without
    // letting the debounce run out.
    for (const QString& typed : {QStringLiteral("H"), QStringLiteral("He"), QStringLiteral("Hel"), QStringLiteral("Hell")}) {
        page->setEditingText(typed);
        sinceLastKey.start();
        QCoreApplication::processEvents();
    }
    // The count text is plain "N words", even for one word.
    EXPECT_EQ(page->wordCountText(), QStringLiteral("1 words"));
    EXPECT_EQ(state->notes().first().rawText, QStringLiteral("Hell")) << "the state has every keystroke at once";
    ASSERT_TRUE(waitUntil([&] { return savesQueued() == 2; })) << syncReasons.join(',').toStdString();
    // 450 rather than 500 leaves room for timer slack; it still shows the save followed the last
    // key, not the first.
    EXPECT_GE(sinceLastKey.elapsed(), 450);
    EXPECT_EQ(storedNote(id).value("rawText").toString(), QStringLiteral("Hell"));
    // Waiting 700 ms for a third save proves the four edits collapsed into one write.
    EXPECT_FALSE(waitUntil([&] { return savesQueued() > 2; }, std::chrono::milliseconds(700))) << "written once";
}

TEST_F(NotesPageFixture, SearchMatchesTitleElseTextInAnyCaseButNotTemplateResults)
{
    const QUuid groceries = typedNote(QStringLiteral("milk and eggs"), QStringLiteral("Groceries"));
    typedNote(QStringLiteral("Quarterly PLANNING with the team"), QStringLiteral("Work"));
    typedNote(QStringLiteral("nospace"), QStringLiteral("Solo"));
    // "zebra crossing" exists only in a transformation, so the case for "zebra" shows
    // transformations are not searched.
    state->updateNote(groceries, [](NoteEntry& n) {
        n.transformations.append({QUuid::createUuid(), QStringLiteral("todoList"), QStringLiteral("zebra crossing"),
                                  QDateTime::currentDateTime(), QStringLiteral("m")});
    });
    struct Case {
        const char* query;
        QStringList titles;
    };
    // Titles are matched first, then raw text, case-insensitively, with results newest first: " "
    // matches Work and Groceries through their text but not "nospace", and "o" matches all three
    // titles.
    const Case cases[] = {
        {"", {"Solo", "Work", "Groceries"}},
        {"GROCER", {"Groceries"}},
        {"planning", {"Work"}},
        {"rterly pla", {"Work"}},      // inside words and across a space
        {" ", {"Work", "Groceries"}},  // one space is a query
        {"zebra", {}},                 // results of templates are not searched
        {"o", {"Solo", "Work", "Groceries"}},
    };
    for (const Case& c : cases) {
        page->setSearchText(QString::fromUtf8(c.query));
        EXPECT_EQ(titlesOf(page->list()), c.titles) << c.query;
    }
}

TEST_F(NotesPageFixture, AnEditMovesItsRowToTheTopWithoutResettingTheList)
{
    const QUuid first = typedNote(QStringLiteral("one"), QStringLiteral("First"));
    typedNote(QStringLiteral("two"), QStringLiteral("Second"));
    typedNote(QStringLiteral("three"), QStringLiteral("Third"));
    ASSERT_EQ(titlesOf(page->list()), (QStringList{"Third", "Second", "First"}));
    // Spies are attached after setup, so only the edit below is counted.
    QSignalSpy resets(&page->list(), &QAbstractItemModel::modelReset);
    QSignalSpy moves(&page->list(), &QAbstractItemModel::rowsMoved);

    // Opening a note does not change its modification time, so the order stays put.
    page->selectNote(text(first));
    EXPECT_EQ(titlesOf(page->list()), (QStringList{"Third", "Second", "First"})) << "opening does not re-stamp";
    EXPECT_EQ(page->editingTitle(), QStringLiteral("First"));
    nextMillisecond();
    page->setEditingText(QStringLiteral("one more"));
    EXPECT_EQ(titlesOf(page->list()), (QStringList{"First", "Third", "Second"}));
    // One rowsMoved and no modelReset shows the row moved rather than the list being rebuilt.
    EXPECT_EQ(moves.count(), 1);
    EXPECT_EQ(resets.count(), 0);
    // The subtitle joins the relative time and the word count with a middle dot.
    EXPECT_EQ(page->list().data(page->list().index(0), NoteListModel::SubtitleRole).toString(),
              QStringLiteral("now \u00B7 2 words"));
    EXPECT_TRUE(page->list().data(page->list().index(0), NoteListModel::SelectedRole).toBool());
}

TEST_F(NotesPageFixture, DeletingAsksFirstAndARestartListsWhatWasKept)
{
    const QUuid kept = typedNote(QStringLiteral("keep me"), QStringLiteral("Kept"));
    const QUuid doomed = typedNote(QStringLiteral("bye"), QStringLiteral("Doomed"));
    const QUuid newest = typedNote(QStringLiteral("fresh"), QStringLiteral("Newest"));
    state->updateNote(kept, [](NoteEntry& n) {
        n.transformations.append({QUuid::createUuid(), QStringLiteral("reply"), QStringLiteral("Sure, see you."),
                                  QDateTime::currentDateTime(), QStringLiteral("gpt-x")});
    });

    // requestDelete only opens the confirmation and names the note; cancelDelete leaves its file
    // in place.
    page->requestDelete(text(doomed));
    EXPECT_TRUE(page->confirmingDelete());
    EXPECT_EQ(page->pendingDeleteTitle(), QStringLiteral("Doomed"));
    page->cancelDelete();
    EXPECT_TRUE(QFile::exists(noteFile(doomed))) << "nothing goes without the confirmation";

    page->selectNote(text(doomed));
    // requestDeleteActive targets the open note, and confirmDelete removes its file immediately.
    page->requestDeleteActive();
    page->confirmDelete();
    EXPECT_FALSE(QFile::exists(noteFile(doomed)));
    EXPECT_FALSE(page->hasActiveNote()) << "the empty state, though other notes remain";
    EXPECT_TRUE(waitUntil([&] { return syncReasons.contains(QStringLiteral("note_deleted")); }));
    const QList<NoteEntry> before = state->notes();
    // Waiting until Kept's transformation reaches disk keeps the restart from reloading an older
    // file.
    ASSERT_TRUE(waitUntil([&] { return storedNote(kept).value("transformations").toArray().size() == 1; }));

    // A second start() rebuilds the state and page from the files on disk, standing in for a
    // relaunch.
    start();
    EXPECT_EQ(state->notes(), before);
    ASSERT_EQ(titlesOf(page->list()), (QStringList{"Newest", "Kept"}));
    // last() is the oldest remaining note, Kept, whose transformation survived the restart.
    EXPECT_EQ(state->notes().last().transformations.value(0).generatedText, QStringLiteral("Sure, see you."));
    EXPECT_FALSE(page->hasActiveNote());
    page->pageShown();
    // With no note open, showing the page opens the newest one.
    EXPECT_EQ(activeId(), newest) << "the newest note opens when the page comes on screen";
}

TEST_F(NotesPageFixture, ADictationLandsInTheOpenNoteWithItsAutomaticTitle)
{
    page->newNote();
    const QUuid id = activeId();
    AppStateDictationHost host(*state);
    // While the notes tab is focused, the host targets the open note.
    state->setIsNotesTabFocused(true);
    ASSERT_EQ(host.focusedNoteId(), id);
    ASSERT_TRUE(host.appendToNote(id, QStringLiteral("Buy oat milk\nand bread for the weekend"), 3.5));
    EXPECT_EQ(page->editingText(), QStringLiteral("Buy oat milk\nand bread for the weekend"));
    // The title takes the first six words, and the line break becomes a single space.
    EXPECT_EQ(page->editingTitle(), QStringLiteral("Buy oat milk and bread for"));
    EXPECT_EQ(page->durationText(), QStringLiteral("0:03"));
    ASSERT_TRUE(host.appendToNote(id, QStringLiteral("Also eggs."), 1.0));
    // A second dictation is appended after a space.
    EXPECT_EQ(page->editingText(), QStringLiteral("Buy oat milk\nand bread for the weekend Also eggs."));
    // The note already has a title from the first dictation, so it is not renamed.
    EXPECT_EQ(page->editingTitle(), QStringLiteral("Buy oat milk and bread for")) << "only an untitled note is named";
    ASSERT_TRUE(waitUntil([&] { return storedNote(id).value("rawText").toString() == page->editingText(); }));

    state->setIsNotesTabFocused(false);
    // With the tab unfocused, the host reports no note.
    EXPECT_EQ(host.focusedNoteId(), std::nullopt) << "another page: the text goes to the frontmost app";
}

TEST_F(NotesPageFixture, TheEditorShowsTheNoteAndReadsTheFieldAloud)
{
    const QUuid id = typedNote(QStringLiteral("read this"), QStringLiteral("Speech"));
    EXPECT_EQ(page->durationText(), QString()) << "a typed note has no duration";
    EXPECT_EQ(page->readAloudTitle(), QStringLiteral("Speech"));
    page->setEditingTitle(QString());
    // An empty title is stored as is; only the read-aloud label falls back, to "Untitled note"
    // with a lowercase n.
    EXPECT_EQ(state->notes().first().title, QString()) << "an empty title is stored";
    EXPECT_EQ(page->readAloudTitle(), QStringLiteral("Untitled note"));
    page->readAloud();
    ASSERT_EQ(playback.plays.size(), 1);
    const auto& [spoken, source] = playback.plays.first();
    // The spoken text is the raw text, and the source carries the note's id.
    EXPECT_EQ(spoken, "read this");
    EXPECT_EQ(source.kind, TTSSource::Kind::note);
    EXPECT_EQ(source.id, text(id));
    EXPECT_EQ(source.title, "Untitled note");
    EXPECT_TRUE(page->readAloudPlaying());

    // Pressed again it stops; paused from the dock it resumes.
    page->readAloud();
    EXPECT_FALSE(page->readAloudPlaying());
    page->readAloud();
    playback.pauseElsewhere();
    page->readAloud();
    EXPECT_TRUE(page->readAloudPlaying());
    // Pressing again while playing stops; after an outside pause, pressing toggles rather than
    // starting a new play.
    EXPECT_EQ(playback.calls, (QStringList{"play", "stop", "play", "toggle"}));

    // Another note's reading is not this one's.
    const QUuid other = typedNote(QStringLiteral("other words"));
    // The new typed note becomes the open one, and the playing reading belongs to the previous
    // note.
    EXPECT_FALSE(page->readAloudPlaying());
    page->readAloud();
    EXPECT_EQ(playback.plays.last().second.id, text(other));
    EXPECT_EQ(playback.plays.last().first, "other words");

    page->setEditingText(QString());
    page->readAloud();
    // Four earlier calls plus the other note's play make five, so empty text adds no call.
    EXPECT_EQ(playback.calls.size(), 5) << "nothing to read";

    state->setDictationState(DictationState::Recording);
    EXPECT_TRUE(page->isRecording());
    state->setDictationState(DictationState::Transcribing);
    // isRecording is true only in Recording, not while transcribing.
    EXPECT_FALSE(page->isRecording());
    EXPECT_TRUE(page->dictationHint().startsWith(QStringLiteral("Hold ")));
    // Only the fixed text around the shortcut is checked, not the shortcut itself.
    EXPECT_TRUE(page->dictationHint().endsWith(QStringLiteral(" to append speech")));
}

TEST(NoteRelativeTime, FollowsTheLocaleInItsShortStyle)
{
    // A fixed now keeps every case deterministic.
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0));
    struct Case {
        qint64 secondsAgo;
        const char* english;
        const char* german;
    };
    // Future moments and anything under a minute read "now"; larger gaps round down to one unit,
    // for example 21 days gives 3 weeks and 800 days gives 2 years.
    const Case cases[] = {
        {-30, "now", "jetzt"},  // a moment in the future
        {59, "now", "jetzt"},
        {5 * 60, "5 min. ago", "vor 5 Min."},
        {3 * 3600, "3 hr. ago", "vor 3 Std."},
        {86400, "1 day ago", "vor 1 Tag"},
        {2 * 86400, "2 days ago", "vor 2 Tagen"},
        {21 * 86400, "3 wk. ago", "vor 3 Wochen"},
        {120 * 86400, "4 mo. ago", "vor 4 Monaten"},
        {800 * 86400, "2 yr. ago", "vor 2 Jahren"},
    };
    for (const Case& c : cases) {
        const QDateTime moment = now.addSecs(-c.secondsAgo);
        EXPECT_EQ(shortRelativeTime(moment, now, QLocale(QLocale::English, QLocale::UnitedStates)),
                  QString::fromUtf8(c.english));
        // Locale data puts a no-break space here and there.
        EXPECT_EQ(shortRelativeTime(moment, now, QLocale(QLocale::German, QLocale::Germany)).replace(QChar(0x00A0), u' '),
                  QString::fromUtf8(c.german));
    }
}

TEST(NoteRelativeTime, TheCLocaleReadsAsEnglish)
{
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0));
    // The C locale yields the same English short text as the US locale.
    EXPECT_EQ(shortRelativeTime(now.addSecs(-86400), now, QLocale::c()), QStringLiteral("1 day ago"));
}
