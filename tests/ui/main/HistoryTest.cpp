// The history page's day groups, paging, row texts and copy confirmation.
#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "dictation/DictationAudioStore.h"
#include "StateFixture.h"
#include "support/TestSupport.h"
#include "ui/main/HistoryGroups.h"
#include "ui/main/HistoryListModel.h"
#include "ui/main/HistoryViewModel.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QAbstractItemModelTester>
#include <QLocale>
#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Builds an entry with a fresh id and a fixed model and language; the text defaults to two words
// and the duration to 3 seconds.
TranscriptionEntry at(const QDateTime& time, const QString& text = "words here", double seconds = 3)
{
    return TranscriptionEntry{QUuid::createUuid(), text, "whisper-tiny.en", time, seconds, "en"};
}

TEST(HistoryGroups, DaysAreLabelledAndOrderedNewestFirst)
{
    // A fixed US English locale makes the older day's label format as Mar 1, 2025 on any machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDate today(2025, 3, 10);
    QList<TranscriptionEntry> history{
        at(QDateTime(QDate(2025, 3, 1), QTime(9, 0))),  at(QDateTime(QDate(2025, 3, 9), QTime(8, 0))),
        at(QDateTime(QDate(2025, 3, 9), QTime(20, 0))), at(QDateTime(QDate(2025, 3, 10), QTime(7, 0))),
        // Added last but stamped earlier in the day: still first in its group.
        at(QDateTime(QDate(2025, 3, 10), QTime(6, 0))),
    };
    // Today is passed in, so the labels don't depend on the clock. Each group lists indexes into
    // history: Today's {4, 3} puts the 6:00 entry at index 4 ahead of the 7:00 one at index 3, so
    // order follows position in the list, not the time stamp.
    const auto groups = HistoryGroups::group(history, today);
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups.at(0).label, "Today");
    EXPECT_EQ(groups.at(0).entries, (QList<int>{4, 3})) << "most recently added first";
    EXPECT_EQ(groups.at(1).label, "Yesterday");
    EXPECT_EQ(groups.at(1).entries, (QList<int>{2, 1}));
    EXPECT_EQ(groups.at(2).label, "Mar 1, 2025");
    // No entries give no groups, not an empty Today.
    EXPECT_TRUE(HistoryGroups::group({}, today).isEmpty());
}

TEST(HistoryGroups, WordCountAndDuration)
{
    const QDateTime t = QDateTime::currentDateTime();
    struct Case {
        const char* text;
        double seconds;
        const char* metadata;
    } cases[] = {
        {"", 0, "0 words \u00B7 0s"},
        {"one", 59.4, "1 words \u00B7 59s"},
        {"two  words", 60, "2 words \u00B7 1m 0s"},
        {"line\nbreak", 125, "1 words \u00B7 2m 5s"},
        {"a b c d e f g h i j k l", 65, "12 words \u00B7 1m 5s"},
    };
    // The cases show the counting rules: a double space counts once but a newline does not split
    // words; durations drop fractions (59.4 gives 59s) and from 60 s show minutes with seconds, so
    // 125 gives 2m 5s.
    for (const Case& c : cases)
        EXPECT_EQ(HistoryGroups::wordCountMetadata(at(t, c.text, c.seconds)), c.metadata) << c.text;
}

class HistoryPage : public StateFixture {
protected:
    HistoryPage()
        : clips(QDir(wendle::test::scratchDir()).filePath("clips"))
    {
        // The locale is fixed so headers read TODAY and YESTERDAY whatever the machine's settings.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // One dictation on each of `days` days, ending today, oldest first.
    void fillDays(int days, int perDay = 1)
    {
        const QDateTime now = QDateTime::currentDateTime();
        // d runs from days - 1 down to 0, so the oldest day is added first; entries of one day are
        // stamped 8:00, 8:01 and so on, which keeps perDay below 60.
        for (int d = days - 1; d >= 0; --d)
            for (int i = 0; i < perDay; ++i)
                state->addTranscription(at(QDateTime(now.date().addDays(-d), QTime(8, i))));
    }
    // Collects the header rows' labels in row order; the list shows them in upper case.
    QStringList labels(const HistoryListModel& model) const
    {
        QStringList out;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row);
            if (model.data(index, HistoryListModel::KindRole) == "header")
                out << model.data(index, HistoryListModel::LabelRole).toString();
        }
        return out;
    }
    DictationAudioStore clips;
};

TEST_F(HistoryPage, ShowsThreeGroupsAndThreeMorePerStep)
{
    // Seven days of two entries: each shown group is a header plus two rows, so the first three
    // groups make nine rows.
    fillDays(7, 2);
    // A clip check that answers no for every id.
    HistoryListModel model(*state, [](const QUuid&) { return false; });
    EXPECT_EQ(labels(model).size(), 3);
    EXPECT_EQ(labels(model).mid(0, 2), (QStringList{"TODAY", "YESTERDAY"}));
    EXPECT_EQ(model.rowCount(), 3 * 3);
    EXPECT_TRUE(model.hasMore());
    // Each loadMore reveals three more groups, 3 to 6, then only the seventh remains; the third
    // call finds nothing left and changes no rows.
    model.loadMore();
    EXPECT_EQ(labels(model).size(), 6);
    model.loadMore();
    EXPECT_EQ(labels(model).size(), 7);
    EXPECT_FALSE(model.hasMore());
    model.loadMore();
    EXPECT_EQ(model.rowCount(), 7 * 3);

    // A new dictation shows at the top of today without closing groups.
    state->addTranscription(at(QDateTime::currentDateTime(), "brand new"));
    // The new entry lands in today's group, so no group is added and it sits at row 1, right under
    // the header at row 0.
    EXPECT_EQ(labels(model).size(), 7);
    EXPECT_EQ(model.data(model.index(1), HistoryListModel::TextRole), "brand new");
}

TEST_F(HistoryPage, FewDaysShowAllWithoutMore)
{
    // An empty history has no rows and nothing more to load; {} passes no clip check.
    HistoryListModel empty(*state, {});
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.hasMore());
    fillDays(3);
    HistoryListModel model(*state, {});
    EXPECT_EQ(labels(model).size(), 3);
    EXPECT_FALSE(model.hasMore());
}

TEST_F(HistoryPage, ChangesReachTheListRowByRowAndRowsKeepTheirIdentity)
{
    // Four days of three entries: a header plus three rows per group, with three groups shown.
    fillDays(4, 3);
    HistoryListModel model(*state, {});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model.rowCount(), 3 * 4) << "three days shown, the fourth behind the marker";

    // The user is scrolled down to the oldest day; its rows must stay put.
    const int deepRow = model.rowCount() - 1;
    // Persistent indexes follow their row through inserts and removals, so they show whether the
    // model moves rows or resets.
    const QPersistentModelIndex deep(model.index(deepRow));
    const QString deepId = deep.data(HistoryListModel::EntryIdRole).toString();
    const QPersistentModelIndex todayHeader(model.index(0));
    QSignalSpy resets(&model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    struct Step {
        const char* name;
        std::function<void()> change;
        int inserts;
        int removals;
        int changes;
        int deepShift;  // how far the deep row moves down
    };
    // Expected counts per step: the new entry inserts one row above the deep one; the edit emits
    // one dataChanged in place; removing the last entry, one of today's above the deep row,
    // removes one row and moves the deep row back up; the thirty-day-old entry forms a group past
    // the shown three, so no row signal fires.
    const Step steps[] = {
        {"a reprocess adds an entry at the top of today",
         [&] { state->addTranscription(at(QDateTime::currentDateTime(), "again")); }, 1, 0, 0, 1},
        {"the scrolled-to entry's text changes",
         [&] {
             state->modifyTranscriptionHistory([&](QList<TranscriptionEntry>& history) {
                 for (TranscriptionEntry& entry : history)
                     if (entry.id.toString(QUuid::WithoutBraces) == deepId)
                         entry.text = "edited";
             });
         },
         0, 0, 1, 0},
        {"an entry of today goes",
         [&] {
             state->modifyTranscriptionHistory([](QList<TranscriptionEntry>& history) { history.removeLast(); });
         },
         0, 1, 0, -1},
        {"a whole new oldest day appears past the shown groups", [&] {
             state->modifyTranscriptionHistory([](QList<TranscriptionEntry>& history) {
                 history.prepend(at(QDateTime(QDate::currentDate().addDays(-30), QTime(9, 0))));
             });
         }, 0, 0, 0, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        resets.clear();
        inserted.clear();
        removed.clear();
        changed.clear();
        const int deepBefore = deep.row();
        step.change();
        // No step may reset the model, or the persistent indexes and the scroll position would be
        // lost.
        EXPECT_EQ(resets.count(), 0);
        EXPECT_EQ(inserted.count(), step.inserts);
        EXPECT_EQ(removed.count(), step.removals);
        EXPECT_EQ(changed.count(), step.changes);
        ASSERT_TRUE(deep.isValid());
        EXPECT_EQ(deep.row(), deepBefore + step.deepShift);
        EXPECT_EQ(deep.data(HistoryListModel::EntryIdRole).toString(), deepId);
        EXPECT_EQ(todayHeader.row(), 0);
    }
    EXPECT_EQ(deep.data(HistoryListModel::TextRole).toString(), "edited");
    EXPECT_TRUE(model.hasMore()) << "the new oldest day waits behind the load-more marker";

    // Loading more appends below and leaves the shown rows alone.
    const int before = model.rowCount();
    resets.clear();
    inserted.clear();
    model.loadMore();
    EXPECT_EQ(resets.count(), 0);
    // The hidden fourth day brings a header and three rows, the thirty-day-old day a header and
    // one row: six rows, inserted one at a time.
    EXPECT_EQ(model.rowCount(), before + 4 + 2);
    EXPECT_EQ(inserted.count(), 4 + 2) << "one by one";
    EXPECT_EQ(deep.data(HistoryListModel::EntryIdRole).toString(), deepId);
}

TEST_F(HistoryPage, RowsOfferTheClipOnlyWhileItExists)
{
    fillDays(1);
    const QUuid id = state->transcriptionHistory().first().id;
    HistoryViewModel page(*state, clips, nullptr);
    const HistoryListModel& rows = page.rows();
    // Row 0 is the day's header, row 1 the entry; before the clip is saved the row has no audio.
    EXPECT_FALSE(rows.data(rows.index(1), HistoryListModel::HasAudioRole).toBool());
    ASSERT_FALSE(clips.save(std::vector<float>(1600, 0.1f), id));
    // Bumping the storage version is how the rows learn a clip was saved; the next read then sees
    // it.
    state->setDictationAudioStorageVersion(state->dictationAudioStorageVersion() + 1);
    EXPECT_TRUE(rows.data(rows.index(1), HistoryListModel::HasAudioRole).toBool());
}

// A failed dictation's row says why it has no text, offers its clip to
// play and transcribe again, and turns into the transcript when that works.
TEST_F(HistoryPage, AFailedDictationsRowSaysSoUntilItIsTranscribed)
{
    // An entry with no text, 14 seconds long, and a failure reason.
    TranscriptionEntry failed = at(QDateTime::currentDateTime(), QString(), 14);
    failed.failure = QStringLiteral("Could not reach OpenAI. Check your connection.");
    state->addTranscription(failed);
    ASSERT_FALSE(clips.save(std::vector<float>(1600, 0.1f), failed.id));
    HistoryViewModel page(*state, clips, nullptr);
    const HistoryListModel& rows = page.rows();
    const QModelIndex row = rows.index(1);
    EXPECT_TRUE(rows.data(row, HistoryListModel::FailedRole).toBool());
    EXPECT_EQ(rows.data(row, HistoryListModel::TextRole).toString(),
              "Transcription failed: Could not reach OpenAI. Check your connection.");
    // A failed row's metadata says Not transcribed where the word count would be, and keeps the
    // duration.
    EXPECT_EQ(rows.data(row, HistoryListModel::MetadataRole).toString(), QString::fromUtf8("Not transcribed \u00B7 14s"));
    EXPECT_TRUE(rows.data(row, HistoryListModel::HasAudioRole).toBool());

    TranscriptionEntry transcribed = failed;
    transcribed.failure.clear();
    transcribed.text = QStringLiteral("words at last");
    // Succeeds because an entry with this id is still marked failed; it replaces the row's text,
    // failure flag and word count in place at row 1.
    ASSERT_TRUE(state->completeFailedTranscription(transcribed));
    EXPECT_FALSE(rows.data(rows.index(1), HistoryListModel::FailedRole).toBool());
    EXPECT_EQ(rows.data(rows.index(1), HistoryListModel::TextRole).toString(), "words at last");
    EXPECT_EQ(rows.data(rows.index(1), HistoryListModel::MetadataRole).toString(),
              QString::fromUtf8("3 words \u00B7 14s"));
    EXPECT_FALSE(state->completeFailedTranscription(transcribed)) << "only a failed entry is replaced";
}

TEST_F(HistoryPage, CopyPutsTheTextOnTheClipboardAndConfirmsBriefly)
{
    state->addTranscription(at(QDateTime::currentDateTime(), "first text"));
    state->addTranscription(at(QDateTime::currentDateTime(), "second text"));
    const QString first = state->transcriptionHistory().at(0).id.toString(QUuid::WithoutBraces);
    const QString second = state->transcriptionHistory().at(1).id.toString(QUuid::WithoutBraces);
    // The copy confirmation lasts 300 ms here.
    HistoryViewModel page(*state, clips, nullptr, std::chrono::milliseconds(300));

    page.copy(first);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "first text");
    EXPECT_EQ(page.copiedEntryIdText(), first);
    // A second copy within the confirmation moves the mark; the first
    // copy's timer leaves it there.
    // Half the confirmation later, a copy of another row.
    wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(150));
    // Sent 150 ms after the first copy, halfway through its confirmation.
    page.copy(second);
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "second text");
    EXPECT_EQ(page.copiedEntryIdText(), second);
    EXPECT_TRUE(wendle::test::waitUntil([&] { return page.copiedEntryIdText().isEmpty(); }));
    // The mark must last about the full 300 ms from the second copy; had the first copy's timer
    // cleared it, it would go at about 150 ms. The 280 leaves room for timer slack.
    EXPECT_GE(sinceSecond.elapsed(), 280) << "the first copy's timer left the second row's mark alone";
}

}  // namespace
