// What lies over the pages: when "What's New" shows and what closing it
// records, the review prompt's outcomes, and the update toast with the dock.
#include "StateFixture.h"
#include "ui/main/MainWindowSheets.h"

#include <gtest/gtest.h>

namespace {

class Sheets : public StateFixture {
public:
    MainWindowSheets::Environment environment(std::optional<QString> version, bool notes)
    {
        MainWindowSheets::Environment env;
        env.shortVersion = std::move(version);
        env.hasReleaseNotes = [notes](const QString&) { return notes; };
        env.dismissUpdate = [this] { driverCalls << "dismiss"; };
        return env;
    }
    QStringList driverCalls;
};

TEST_F(Sheets, WhatsNewShowsForANewVersionWithReleaseNotesOnly)
{
    struct Case {
        const char* name;
        std::optional<QString> lastSeen;
        std::optional<QString> version;
        bool notes;
        bool shown;
    } cases[] = {
        {"same version", QString("1.2.0"), QString("1.2.0"), true, false},
        {"new version with notes", QString("1.1.0"), QString("1.2.0"), true, true},
        {"never seen counts as different", std::nullopt, QString("1.2.0"), true, true},
        {"an older version is different too", QString("2.0.0"), QString("1.2.0"), true, true},
        {"no notes for it", QString("1.1.0"), QString("1.2.0"), false, false},
        {"no readable version", QString("1.1.0"), std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state->setShowWhatsNew(false);
        state->setLastSeenWhatsNewVersion(c.lastSeen);
        MainWindowSheets sheets(*state, environment(c.version, c.notes));
        sheets.checkWhatsNew();
        EXPECT_EQ(state->showWhatsNew(), c.shown);
        EXPECT_EQ(state->lastSeenWhatsNewVersion(), c.lastSeen) << "checking never records the version";
    }
}

TEST_F(Sheets, DismissingWhatsNewRecordsTheRunningVersion)
{
    MainWindowSheets sheets(*state, environment(QString("1.2.0"), true));
    state->setShowWhatsNew(true);
    EXPECT_TRUE(sheets.whatsNewOpen());
    sheets.whatsNewDismissed();
    EXPECT_FALSE(state->showWhatsNew());
    EXPECT_EQ(state->lastSeenWhatsNewVersion(), "1.2.0");

    MainWindowSheets unreadable(*state, environment(std::nullopt, true));
    unreadable.whatsNewDismissed();
    EXPECT_EQ(state->lastSeenWhatsNewVersion(), std::nullopt);
}

TEST_F(Sheets, ReviewPromptOutcomes)
{
    MainWindowSheets sheets(*state, environment(QString("1.0"), false));
    state->setShowReviewPrompt(true);
    sheets.reviewSubmitted(5, "great");
    EXPECT_TRUE(state->lastReviewSubmittedDate());
    EXPECT_TRUE(state->reviewCardDismissed());
    EXPECT_TRUE(state->showReviewPrompt()) << "submitting leaves the prompt open";
    EXPECT_FALSE(state->lastReviewPromptDate());
    sheets.reviewClosed();
    EXPECT_FALSE(state->showReviewPrompt());
    sheets.reviewPromptDismissed();
    EXPECT_TRUE(state->lastReviewPromptDate()) << "any dismissal dates the prompt";

    state->setLastReviewPromptDate(std::nullopt);
    state->setShowReviewPrompt(true);
    sheets.reviewCancelled();
    EXPECT_FALSE(state->showReviewPrompt());
    EXPECT_TRUE(state->lastReviewPromptDate());
}

TEST_F(Sheets, UpdateToastLiftsTheDockAndItsDismissalClearsTheStatus)
{
    MainWindowSheets sheets(*state, environment(QString("1.0"), false));
    EXPECT_FALSE(sheets.updateToastShown());
    EXPECT_EQ(sheets.dockBottomInset(), 0);
    state->setUpdateStatus(UpdateStatus{UpdateStatus::Available{"2.0"}});
    EXPECT_TRUE(sheets.updateToastShown());
    EXPECT_EQ(sheets.dockBottomInset(), 80);
    EXPECT_EQ(sheets.updateToastText(), "Update available \u2014 v2.0");
    sheets.dismissUpdate();
    EXPECT_FALSE(sheets.updateToastShown());
    EXPECT_EQ(driverCalls, QStringList{"dismiss"});
    sheets.installUpdate();  // no driver: nothing happens
    EXPECT_EQ(driverCalls, QStringList{"dismiss"});
}

}  // namespace
