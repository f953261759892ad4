/*
 * Exercises CommandPaletteSearch's static functions on record lists built by hand. The cases cover
 * match scores, case folding that keeps accents, ordering by score then time then list order, the
 * cap of forty results, and snippet cutting around a match. They also check that match positions
 * map back into the original text, how titles and snippets are chosen per record kind, and the
 * suggestions returned for blank queries. Each check goes through results(), findMatch(),
 * snippet() or dictationTitle() with no app state.
 */
#include "PaletteRecords.h"
#include "ui/onboarding/CommandPaletteSearch.h"

#include <gtest/gtest.h>

using namespace palette_records;
using Kind = CommandPaletteResult::Kind;

namespace {

// The four lists, filled per test.
struct Lists {
    QList<TranscriptionEntry> dictations;
    QList<NoteEntry> notes;
    QList<MeetingEntry> meetings;
    QList<FileTranscriptionEntry> files;

    // The lists are passed as dictations, notes, meetings, files. This order breaks ties when
    // score and time are equal.
    QList<CommandPaletteResult> search(const QString& query) const
    {
        return CommandPaletteSearch::results(query, {dictations, notes, meetings, files});
    }
    // Returns -1 when the record is not among the results, meaning it did not match.
    int scoreOf(const QString& query, const QUuid& id) const
    {
        for (const CommandPaletteResult& r : search(query)) {
            if (r.id == id)
                return r.score;
        }
        return -1;
    }
};

TEST(CommandPaletteSearch, ScoresTitleStartTitleHitBodyHit)
{
    Lists lists;
    lists.notes = {note("Budget review", "numbers"), note("Groceries", "buy budget items")};
    lists.dictations = {dictation("hello world")};
    // Scores: 100 when a title starts with the query, 70 for a hit elsewhere in a title, 60 when a
    // dictation's text starts with it, and 40 for any other body hit. "o w" spans two words and
    // still scores, so matching is on substrings. "hello  world" has two spaces, so it finds
    // nothing.
    const struct {
        const char* query;
        QUuid id;
        int score;
    } cases[] = {
        {"bud", lists.notes[0].id, 100},   {"review", lists.notes[0].id, 70}, {"bud", lists.notes[1].id, 40},
        {"BUD", lists.notes[0].id, 100},   {"hello", lists.dictations[0].id, 60},
        {"world", lists.dictations[0].id, 40}, {"o w", lists.dictations[0].id, 40},
        {"hello  world", lists.dictations[0].id, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lists.scoreOf(c.query, c.id), c.score) << c.query;
}

TEST(CommandPaletteSearch, CaseFoldsButKeepsDiacritics)
{
    Lists lists;
    lists.notes = {note("Café plans", ""), note("İstanbul trip", "")};
    // Folding case alone does not strip the accent, so "cafe" misses "Café". "CAFÉ" folds onto it.
    EXPECT_TRUE(lists.search("cafe").isEmpty());
    EXPECT_EQ(lists.search("CAFÉ").size(), 1);
    EXPECT_EQ(lists.search("i̇stanbul").size(), 1) << "the lower case of İ is i with a dot above";
}

TEST(CommandPaletteSearch, OrdersByScoreThenNewestThenListOrder)
{
    Lists lists;
    // Trace for "plan": Plan B (100, time 5), then plan.mp3 (100, time 5; files come after notes),
    // then Plan A (100, time 1). Next is the dictation whose text starts with "plan" (60), then
    // the meeting body hit (40).
    lists.notes = {note("Plan A", "", 1), note("Plan B", "", 5)};
    lists.dictations = {dictation("plan for the week", 3)};
    lists.meetings = {meeting("Weekly", QString("the plan"), 3)};
    lists.files = {file("plan.mp3", {}, std::nullopt, 5)};
    const QList<CommandPaletteResult> results = lists.search("plan");
    ASSERT_EQ(results.size(), 5);
    EXPECT_EQ(results[0].title, "Plan B") << "later of two title starts first";
    EXPECT_EQ(results[1].title, "plan.mp3") << "equal score and time keep list order: notes before files";
    EXPECT_EQ(results[2].title, "Plan A");
    EXPECT_EQ(results[3].kind, Kind::transcription) << "60 beats the meeting body hit";
    EXPECT_EQ(results[4].kind, Kind::meeting);

    Lists tie;
    tie.dictations = {dictation("budget talk", 2)};
    tie.notes = {note("", "budget talk", 2)};
    const QList<CommandPaletteResult> tied = tie.search("talk");
    ASSERT_EQ(tied.size(), 2);
    EXPECT_EQ(tied[0].kind, Kind::transcription) << "dictations come first at equal score and time";
    EXPECT_EQ(tied[1].title, "budget talk") << "a note without a title shows its text";
}

TEST(CommandPaletteSearch, KeepsTheFortyBest)
{
    Lists lists;
    // All 55 titles start with "item" and score 100, so time alone orders them. The newest forty
    // are times 54 down to 15.
    for (int i = 0; i < 55; ++i)
        lists.notes.append(note(QString("Item %1").arg(i), "", i));
    const QList<CommandPaletteResult> results = lists.search("item");
    ASSERT_EQ(results.size(), 40);
    EXPECT_EQ(results.first().title, "Item 54");
    EXPECT_EQ(results.last().title, "Item 15");
}

TEST(CommandPaletteSearch, Snippets)
{
    // The match starts at 10, so all ten leading characters fit and no leading ellipsis appears.
    // Fifty characters are kept after the match, then "…": 10 + 6 + 50 + 1 = 67.
    const QString text300 = QString(10, u'a') + "needle" + QString(284, u'b');
    auto match = CommandPaletteSearch::findMatch(text300, "needle");
    ASSERT_TRUE(match);
    const QString cut = CommandPaletteSearch::snippet(text300, match->start, match->end);
    EXPECT_FALSE(cut.startsWith("…"));
    EXPECT_TRUE(cut.endsWith("…"));
    EXPECT_EQ(cut.size(), 10 + 6 + 50 + 1);

    // Sixty-two characters precede "hit", so only the last 50 are kept (48 x's and "\n "), behind
    // "…". Line breaks become spaces. The twelve characters after the match all fit, so no
    // trailing ellipsis appears.
    const QString lines = QString(60, u'x') + "\n hit \n" + QString(10, u'y');
    match = CommandPaletteSearch::findMatch(lines, "hit");
    EXPECT_EQ(CommandPaletteSearch::snippet(lines, match->start, match->end),
              "…" + QString(48, u'x') + "  hit  " + QString(10, u'y'));

    EXPECT_EQ(CommandPaletteSearch::snippet("", 0, 0), "");
}

TEST(CommandPaletteSearch, MatchPositionsStayInsideTheOriginalText)
{
    // "İ" lower-cases to two code units, so positions in the lower-cased copy
    // run ahead of the original; they are carried over by character.
    const QString text = QString("İİİİ") + "target" + QString(60, u'z');
    const auto match = CommandPaletteSearch::findMatch(text, "target");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->start, 4);
    EXPECT_EQ(match->end, 10);
    const QString cut = CommandPaletteSearch::snippet(text, match->start, match->end);
    EXPECT_TRUE(cut.startsWith("İİİİtarget")) << cut.toStdString();

    // The joined family emoji counts as one position and the space as another, so "note" spans 2
    // to 6.
    const QString emoji = QString::fromUtf8("👩‍👩‍👧 note");
    const auto inEmoji = CommandPaletteSearch::findMatch(emoji, "note");
    ASSERT_TRUE(inEmoji);
    EXPECT_EQ(inEmoji->start, 2);
    EXPECT_EQ(inEmoji->end, 6);
}

TEST(CommandPaletteSearch, TitleHitSnippets)
{
    Lists lists;
    // The "Standup" query matches only the meeting and the note titles. The note's snippet is its
    // body with line breaks turned into spaces.
    lists.meetings = {meeting("Standup")};
    lists.files = {file("call.wav", {"one", "two"}, QString("")), file("memo.wav", {"first\nsecond"})};
    lists.notes = {note("Standup notes", "long body\nwith breaks")};
    const QList<CommandPaletteResult> standup = lists.search("standup");
    ASSERT_EQ(standup.size(), 2);
    for (const CommandPaletteResult& r : standup) {
        if (r.kind == Kind::meeting)
            EXPECT_EQ(r.snippet, "") << "no one-liner, no summary";
        else
            EXPECT_EQ(r.snippet, "long body with breaks");
    }
    // call.wav's edited text is empty, so its segments "one" and "two" are not searched.
    EXPECT_TRUE(lists.search("two").isEmpty()) << "an empty edited text hides the segments";
    ASSERT_EQ(lists.search("call").size(), 1);
    EXPECT_EQ(lists.search("call").first().snippet, "");
    EXPECT_EQ(lists.search("second").first().snippet, "first second");
}

TEST(CommandPaletteSearch, DictationTitles)
{
    // Eighty characters are kept whole. At 81, the title is cut to 80 characters and "…" is
    // appended.
    EXPECT_EQ(CommandPaletteSearch::dictationTitle(QString(80, u'a')), QString(80, u'a'));
    EXPECT_EQ(CommandPaletteSearch::dictationTitle(QString(81, u'a')), QString(80, u'a') + "…");
}

TEST(CommandPaletteSearch, BlankQueriesSuggestRecentRecords)
{
    Lists lists;
    for (int i = 0; i < 5; ++i)
        lists.notes.append(note(QString("Note %1").arg(i), "line one\nline two", i));
    for (int i = 0; i < 10; ++i)
        lists.dictations.append(dictation(QString("Dictation %1").arg(i), 20 - i));
    // The newest dictation failed: it has no text to offer and is passed over.
    TranscriptionEntry failed = dictation(QString(), 5);
    failed.failure = QStringLiteral("Transcription failed");
    lists.dictations.append(failed);
    lists.files = {file("a.mp3", {}, QString("edited\ntext")), file("b.mp3", {"seg"}, std::nullopt, 3)};

    // An empty query and a whitespace-only one give the same suggestions, each with score 0. Here
    // those are three notes, three dictations and both files, grouped notes, dictations, files. A
    // file with segments but no edited text gets an empty snippet.
    for (const QString& query : {QString(""), QString("  \t ")}) {
        const QList<CommandPaletteResult> suggestions = lists.search(query);
        QStringList titles;
        for (const CommandPaletteResult& r : suggestions) {
            titles << r.title;
            EXPECT_EQ(r.score, 0);
        }
        EXPECT_EQ(titles, (QStringList{"Note 4", "Note 3", "Note 2", "Dictation 9", "Dictation 8", "Dictation 7",
                                       "b.mp3", "a.mp3"}));
        EXPECT_EQ(suggestions[0].snippet, "line one line two");
        EXPECT_EQ(suggestions[7].snippet, "edited\ntext") << "line breaks stay in a file's preview";
        EXPECT_EQ(suggestions[6].snippet, "");
    }
}

}  // namespace
