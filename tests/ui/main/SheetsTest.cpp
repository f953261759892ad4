// When the sheets over the pages are presented, and the dock's lift above
// the update toast.
#include "StateFixture.h"
#include "ui/main/MainWindowSheets.h"

#include <gtest/gtest.h>

namespace {

// Each test gets a central state over its own SQLite store from StateFixture, so a flag set in one
// test does not carry into the next.
class Sheets : public StateFixture {};

TEST_F(Sheets, EachSheetFollowsItsFlag)
{
    MainWindowSheets sheets(*state);
    int changes = 0;
    QObject::connect(&sheets, &MainWindowSheets::changed, [&] { ++changes; });
    // The flags start from whatever the store holds. Lowering all three, then zeroing the count,
    // makes each raise below a real change, so the three changes counted are those raises alone.
    state->setShowCommandPalette(false);
    state->setShowWhatsNew(false);
    state->setShowReviewPrompt(false);
    changes = 0;

    state->setShowWhatsNew(true);
    EXPECT_TRUE(sheets.whatsNewOpen());
    state->setShowReviewPrompt(true);
    EXPECT_TRUE(sheets.reviewPromptOpen());
    state->setShowCommandPalette(true);
    EXPECT_TRUE(sheets.commandPaletteOpen());
    EXPECT_EQ(changes, 3);

    // Closing goes through the sheets and lowers the state's flag, and the other two sheets stay
    // open.
    sheets.closeCommandPalette();
    EXPECT_FALSE(state->showCommandPalette()) << "closing the palette lowers its flag";
    EXPECT_TRUE(sheets.whatsNewOpen());
    EXPECT_TRUE(sheets.reviewPromptOpen());
}

TEST_F(Sheets, TheDockSitsAboveTheUpdateToast)
{
    MainWindowSheets sheets(*state);
    const struct {
        UpdateStatus status;
        int inset;
    } cases[] = {
        {{UpdateStatus::None{}}, 0},        {{UpdateStatus::Available{"2.0"}}, 80}, {{UpdateStatus::Checking{}}, 80},
        {{UpdateStatus::Downloading{0.5}}, 80}, {{UpdateStatus::Installing{}}, 80}, {{UpdateStatus::UpToDate{}}, 80},
        {{UpdateStatus::Error{"x"}}, 80},   {{UpdateStatus::None{}}, 0},
    };
    // Every status other than None lifts the dock by 80, since the toast shows for each of them.
    // The final None checks that the inset drops back to 0 after a shown status.
    for (const auto& c : cases) {
        state->setUpdateStatus(c.status);
        EXPECT_EQ(sheets.dockBottomInset(), c.inset);
    }
}

}  // namespace
