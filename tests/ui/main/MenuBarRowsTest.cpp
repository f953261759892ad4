// The tray menu's rows for each state of updates, dictation and model.
#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "StateFixture.h"
#include "support/TestSupport.h"
#include "ui/main/MenuBarRows.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

using MenuBarRows::Kind;

class MenuBar : public StateFixture {
protected:
    // Flattens the menu into its texts, with "--" for each separator, so a whole menu can be
    // compared as one list.
    QStringList texts() const
    {
        QStringList out;
        for (const auto& row : MenuBarRows::rows(*state))
            out << (row.kind == Kind::separator ? QStringLiteral("--") : row.text);
        return out;
    }
};

TEST_F(MenuBar, IdleWithAModelLoaded)
{
    // With a known model loaded, the model row shows the catalogue name rather than the id.
    state->setLoadedModelId(QString("whisper-tiny.en"));
    EXPECT_EQ(texts(), (QStringList{"Ready", "Whisper Tiny (English)", "--", "Open Wendle", "Settings...",
                                    "Check for Updates...", "Send Feedback...", "--", "Quit Wendle"}));
    const auto rows = MenuBarRows::rows(*state);
    // The first row is the status line, and its dot colour is checked exactly.
    EXPECT_EQ(rows.at(0).dot, QColor::fromRgbF(0.2f, 0.85f, 0.4f));
    EXPECT_FALSE(rows.at(0).enabled) << "status lines are not commands";
    EXPECT_FALSE(rows.at(1).warning);
    // Row 4 is "Settings...".
    EXPECT_EQ(rows.at(4).shortcut, "Ctrl+,");
    EXPECT_EQ(rows.last().shortcut, "Ctrl+Q");
}

TEST_F(MenuBar, StatusFollowsTheDictation)
{
    // Each case sets the dictation state and checks the status row's text and dot colour.
    struct Case {
        DictationState state;
        const char* text;
        QColor dot;
    } cases[] = {
        {DictationState::Recording, "Recording...", QColor::fromRgbF(1, 0.3f, 0.3f)},
        {DictationState::Transcribing, "Transcribing...", QColor::fromRgbF(1, 0.7f, 0.2f)},
        {DictationState::Injecting, "Pasting...", QColor(0, 122, 255)},
        {DictationState::Idle, "Ready", QColor::fromRgbF(0.2f, 0.85f, 0.4f)},
    };
    // A model is loaded so that Idle reads "Ready" instead of a not-ready line.
    state->setLoadedModelId(QString("whisper-tiny.en"));
    for (const Case& c : cases) {
        state->setDictationState(c.state);
        // The status is always the first row.
        const auto status = MenuBarRows::rows(*state).first();
        EXPECT_EQ(status.text, c.text);
        EXPECT_EQ(status.dot, c.dot) << c.text;
    }
}

// Idle is green only with a model to dictate with.
TEST_F(MenuBar, IdleWithoutAUsableModelIsNotReady)
{
    const QColor orange = QColor::fromRgbF(1.0f, 0.62f, 0.04f);
    // Each case sets both the loaded id and the setup state, overwriting the previous case. An
    // empty id with a ready setup still counts as no model, while downloading and loading read
    // "Setting up...".
    const struct {
        std::optional<QString> loaded;
        ModelSetupState setup;
        const char* text;
    } cases[] = {
        {std::nullopt, ModelSetupState::failed("offline"), "No speech model ready"},
        {std::nullopt, ModelSetupState::idle(), "No speech model ready"},
        {QString(), ModelSetupState::ready(), "No speech model ready"},
        {std::nullopt, ModelSetupState::downloading(0.4), "Setting up..."},
        {std::nullopt, ModelSetupState::loading(), "Setting up..."},
    };
    for (const auto& c : cases) {
        state->setLoadedModelId(c.loaded);
        state->setModelSetupState(c.setup);
        const auto status = MenuBarRows::rows(*state).first();
        EXPECT_EQ(status.text, c.text);
        EXPECT_EQ(status.dot, orange) << c.text;
    }
}

TEST_F(MenuBar, NoModelOrAnUnknownOneWarns)
{
    // Both no id and an id that is not in the catalogue must give the warning text on row 1.
    for (const std::optional<QString>& loaded : {std::optional<QString>(), std::optional<QString>("gone-model")}) {
        state->setLoadedModelId(loaded);
        const auto model = MenuBarRows::rows(*state).at(1);
        EXPECT_EQ(model.text, "No model loaded");
        EXPECT_TRUE(model.warning);
    }
}

TEST_F(MenuBar, UpdatesLeaveTheseRowsAlone)
{
    // The update rows above are the updater's own.
    const QStringList before = texts();
    // Neither an available version nor a staged install changes the list of texts.
    state->setUpdateAvailableVersion(QString("2.1"));
    state->setIsUpdateStagedForInstall(true);
    EXPECT_EQ(texts(), before);
}

// A build without an update feed or a feedback address: the menu says so, on
// a row that cannot be chosen, instead of a command that can only fail or
// lead to a page that says it is not offered. Each is independent of the other.
TEST_F(MenuBar, ABuildWithoutAFeedOrAFeedbackAddressSaysSoInPlaceOfTheCommand)
{
    // Returns the first row of the given kind, or nullopt when no row has it, so a missing row
    // fails the ASSERT and is not dereferenced.
    const auto rowOf = [](const QList<MenuBarRows::Row>& rows, Kind kind) {
        const auto found = std::find_if(rows.begin(), rows.end(), [kind](const MenuBarRows::Row& row) {
            return row.kind == kind;
        });
        return found == rows.end() ? std::optional<MenuBarRows::Row>() : std::optional(*found);
    };
    // All four combinations of the two flags, to show that each row depends only on its own flag.
    for (const bool updates : {true, false}) {
        for (const bool feedback : {true, false}) {
            SCOPED_TRACE(QStringLiteral("updates %1, feedback %2").arg(updates).arg(feedback).toStdString());
            // The second argument carries the updates and feedback flags, in that order.
            const auto rows = MenuBarRows::rows(*state, {updates, feedback});
            const auto check = rowOf(rows, Kind::checkForUpdates);
            ASSERT_TRUE(check);
            EXPECT_EQ(check->text, updates ? "Check for Updates..." : "Updates come from your package manager");
            // When the flag is off, the row stays present but cannot be chosen.
            EXPECT_EQ(check->enabled, updates);
            const auto send = rowOf(rows, Kind::sendFeedback);
            ASSERT_TRUE(send);
            EXPECT_EQ(send->text, feedback ? "Send Feedback..." : "This build doesn't send feedback");
            EXPECT_EQ(send->enabled, feedback);
        }
    }
}

}  // namespace
