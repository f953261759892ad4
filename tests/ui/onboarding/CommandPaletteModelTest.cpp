/*
 * Drives CommandPaletteModel against a real AppState backed by a scratch DefaultsStore, with every
 * analytics event the model reports collected in `events`. Each test builds records with the
 * palette_records helpers, calls shown() before typing, and then checks selection, empty texts,
 * counts, navigation flags and the events. Selection moves in rank order even when sections draw
 * results in another order. Activating a result sets the matching navigation flag and closes the
 * palette; a plain close reports no event.
 */
#include "PaletteRecords.h"
#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "support/TestSupport.h"
#include "ui/onboarding/CommandPaletteModel.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace palette_records;

namespace {

class CommandPaletteModelTest : public testing::Test {
protected:
    // Members are destroyed in reverse order of declaration, so the model goes before the state it
    // holds and the state before the store it points at.
    void SetUp() override
    {
        const QString root = wendle::test::scratchDir();
        store = std::make_unique<DefaultsStore>(QDir(root).filePath("defaults.sqlite"));
        AppState::Options options;
        options.store = store.get();
        options.documentsDirectory = QDir(root).filePath("Documents");
        state = std::make_unique<AppState>(std::move(options));
        // The callback appends in call order, so tests can check both which events came and in
        // what sequence.
        model = std::make_unique<CommandPaletteModel>(*state, [this](const QString& event, const QVariantMap& props) {
            events.append({event, props});
        });
    }

    // Reads each section's "title" key in the order the sections are drawn.
    QStringList sectionTitles() const
    {
        QStringList titles;
        for (const QVariant& section : model->sections())
            titles << section.toMap().value("title").toString();
        return titles;
    }

    std::unique_ptr<DefaultsStore> store;
    std::unique_ptr<AppState> state;
    std::unique_ptr<CommandPaletteModel> model;
    QList<QPair<QString, QVariantMap>> events;
};

TEST_F(CommandPaletteModelTest, SelectionFollowsRankNotScreenOrder)
{
    // The meeting's title starts with "road" and outranks the two notes' body hits. The notes tie
    // on score, so the newer one (time 2) ranks second, even though NOTES is drawn above MEETINGS.
    const MeetingEntry best = meeting("Roadmap", std::nullopt, 9);
    state->setMeetings({best});
    state->setNotes({note("Ideas", "roadmap draft", 1), note("Other", "the roadmap", 2)});
    model->shown();
    model->setQuery("meeting");  // drops the highlighted suggestion
    model->setQuery("road");
    EXPECT_EQ(sectionTitles(), (QStringList{"NOTES", "MEETINGS"}));
    EXPECT_EQ(model->selectedId(), best.id.toString(QUuid::WithoutBraces))
        << "the best-ranked result, drawn in a later section";

    // Moves go through the three results by rank. The two extra steps past the last result leave
    // it highlighted instead of wrapping.
    model->moveSelection(1);
    EXPECT_EQ(model->selectedId(), state->notes()[1].id.toString(QUuid::WithoutBraces)) << "second by rank";
    model->moveSelection(1);
    model->moveSelection(1);
    EXPECT_EQ(model->selectedId(), state->notes()[0].id.toString(QUuid::WithoutBraces)) << "stays at the end";

    model->setQuery("roadm");
    EXPECT_EQ(model->selectedId(), state->notes()[0].id.toString(QUuid::WithoutBraces))
        << "a result still listed keeps the highlight";
    // A step of -5 stops at the top-ranked result rather than wrapping.
    model->moveSelection(-5);
    EXPECT_EQ(model->selectedId(), best.id.toString(QUuid::WithoutBraces));
}

TEST_F(CommandPaletteModelTest, EmptyStatesAndCounts)
{
    // With no records and no query, nothing is selected. Activating then reports no event.
    model->shown();
    EXPECT_EQ(model->countText(), "0 results");
    EXPECT_EQ(model->emptyText(), "Start typing to search");
    EXPECT_EQ(model->emptyIcon(), "command");
    model->activateSelected();
    EXPECT_TRUE(events.isEmpty());

    // A whitespace-only query switches to the no-match text, which quotes the query as typed,
    // spaces included.
    model->setQuery("   ");
    EXPECT_EQ(model->emptyText(), "No matches for \"   \"");
    EXPECT_EQ(model->emptyIcon(), "search");

    // A single match uses the singular "result".
    state->setNotes({note("Solo", "")});
    model->setQuery("solo");
    EXPECT_EQ(model->countText(), "1 result");
}

TEST_F(CommandPaletteModelTest, ActivationSetsFocusAndFlagThenCloses)
{
    const NoteEntry n = note("Notes on things", "");
    const MeetingEntry m = meeting("Notes meeting");
    const FileTranscriptionEntry f = file("notes.mp3", {});
    const TranscriptionEntry d = dictation("notes dictated");
    state->setNotes({n});
    state->setMeetings({m});
    state->setFileTranscriptions({f});
    state->setTranscriptionHistory({d});

    // One case per record kind. Each case's `opened` checks the flag for that kind's page and,
    // where the kind has one, the pending focus id.
    const struct {
        QUuid id;
        QString kind;
        std::function<bool()> opened;
    } cases[] = {
        {n.id, "note", [&] { return state->shouldNavigateToNotes() && state->activeNoteId() == n.id; }},
        {m.id, "meeting", [&] { return state->shouldNavigateToMeetings() && state->pendingMeetingFocus() == m.id; }},
        {f.id, "file",
         [&] { return state->shouldNavigateToTranscribe() && state->pendingFileTranscriptionFocus() == f.id; }},
        {d.id, "transcription", [&] { return state->shouldNavigateToHistory(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind.toStdString());
        events.clear();
        // The static open() raises the palette flag and reports "command_palette_opened" with its
        // source. A separate palette instance then activates the result, so two events land in the
        // shared list.
        CommandPaletteModel::open(*state, [this](const QString& e, const QVariantMap& p) { events.append({e, p}); },
                                  "shortcut");
        EXPECT_TRUE(state->showCommandPalette());
        CommandPaletteModel palette(*state, [this](const QString& e, const QVariantMap& p) { events.append({e, p}); });
        palette.shown();
        // "  notes " trims to "notes", so the reported query_length is 5, not 8.
        palette.setQuery("  notes ");
        palette.activate(c.id.toString(QUuid::WithoutBraces));
        EXPECT_TRUE(c.opened());
        EXPECT_FALSE(state->showCommandPalette());
        ASSERT_EQ(events.size(), 2);
        EXPECT_EQ(events[0].first, "command_palette_opened");
        EXPECT_EQ(events[0].second.value("source"), "shortcut");
        EXPECT_EQ(events[1].first, "command_palette_result_activated");
        EXPECT_EQ(events[1].second.value("kind"), c.kind);
        EXPECT_EQ(events[1].second.value("query_length"), 5);
    }
}

TEST_F(CommandPaletteModelTest, EscapeClosesWithoutAnEvent)
{
    // close() clears the flag without reporting anything. shown() reports nothing either.
    state->setShowCommandPalette(true);
    model->shown();
    model->close();
    EXPECT_FALSE(state->showCommandPalette());
    EXPECT_TRUE(events.isEmpty());
}

}  // namespace
