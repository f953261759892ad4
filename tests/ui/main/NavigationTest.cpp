// The main window's page table, its sidebar rows and the navigation flags.
#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "StateFixture.h"
#include "support/TestSupport.h"
#include "ui/main/MainWindowNavigation.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

class Navigation : public StateFixture {
protected:
    // Reads one key from each row's map; a row without that key contributes an empty string.
    static QStringList field(const QVariantList& rows, const char* key)
    {
        QStringList out;
        for (const QVariant& row : rows)
            out << row.toMap().value(key).toString();
        return out;
    }
};

TEST_F(Navigation, TenPagesSevenRowsTwoInTheFooterNoneForResearch)
{
    MainWindowNavigation navigation(*state);
    // "research" has a page but no sidebar row; "feedback" and "settings" appear only in the
    // footer.
    EXPECT_EQ(navigation.pages(), (QStringList{"home", "history", "notes", "transcribe", "meetings", "audioStudio",
                                               "research", "api", "feedback", "settings"}));
    EXPECT_EQ(field(navigation.navigationRows(), "title"),
              (QStringList{"Home", "History", "Notes", "Transcribe", "Meetings", "Audio Studio", "API"}));
    EXPECT_EQ(field(navigation.footerRows(), "title"), (QStringList{"Feedback", "Settings"}));
    // Every page must map to a valid view URL, while an unknown name gives an invalid one.
    for (const QString& page : navigation.pages())
        EXPECT_TRUE(navigation.viewUrl(page).isValid()) << page.toStdString();
    EXPECT_FALSE(navigation.viewUrl("nowhere").isValid());
}

TEST_F(Navigation, FlagsAreIgnoredDuringOnboardingAndWaitUntilRaisedAgain)
{
    MainWindowNavigation navigation(*state);
    // The fixture's state starts with onboarding unfinished, so the first-run flow shows.
    EXPECT_FALSE(navigation.showsMainLayout());
    state->setShouldNavigateToHistory(true);
    EXPECT_EQ(navigation.currentPage(), "home");
    EXPECT_TRUE(state->shouldNavigateToHistory()) << "a flag raised during onboarding stays raised";

    navigation.finishOnboarding();
    EXPECT_TRUE(state->hasCompletedOnboarding());
    EXPECT_TRUE(navigation.showsMainLayout());
    // A flag acts only on a change made while the main layout shows; one raised earlier must be
    // lowered and raised again.
    EXPECT_EQ(navigation.currentPage(), "home") << "an already raised flag is not acted on";
    EXPECT_TRUE(state->shouldNavigateToHistory());

    // Lowering and raising the flag again is the change that navigates, and the navigation lowers
    // the flag once more.
    state->setShouldNavigateToHistory(false);
    state->setShouldNavigateToHistory(true);
    EXPECT_EQ(navigation.currentPage(), "history");
    EXPECT_FALSE(state->shouldNavigateToHistory());
    // Asked again while shown: stays and clears.
    state->setShouldNavigateToHistory(true);
    EXPECT_EQ(navigation.currentPage(), "history");
    EXPECT_FALSE(state->shouldNavigateToHistory());
}

TEST_F(Navigation, SettingsAndFeedbackOpenWithoutAnimationOthersAnimated)
{
    state->setHasCompletedOnboarding(true);
    MainWindowNavigation navigation(*state);
    struct Case {
        // A pointer to the AppState setter that raises the flag for this case.
        void (AppState::*raise)(bool);
        const char* page;
        bool animated;
    } cases[] = {
        {&AppState::setShouldNavigateToSettings, "settings", false},
        {&AppState::setShouldNavigateToFeedback, "feedback", false},
        {&AppState::setShouldNavigateToHistory, "history", true},
        {&AppState::setShouldNavigateToMeetings, "meetings", true},
        {&AppState::setShouldNavigateToNotes, "notes", true},
        {&AppState::setShouldNavigateToTranscribe, "transcribe", true},
    };
    for (const Case& c : cases) {
        // Each case starts from home, so every flag causes a real page change.
        navigation.setCurrentPage("home");
        (state.get()->*c.raise)(true);
        EXPECT_EQ(navigation.currentPage(), c.page);
        EXPECT_EQ(navigation.animateSelection(), c.animated) << c.page;
    }
    // A direct page change, as from a sidebar row, is expected to animate.
    navigation.setCurrentPage("api");
    EXPECT_TRUE(navigation.animateSelection()) << "sidebar rows animate";
}

TEST_F(Navigation, NotesFocusFollowsTheShownPage)
{
    state->setHasCompletedOnboarding(true);
    {
        MainWindowNavigation navigation(*state);
        EXPECT_FALSE(state->isNotesTabFocused());
        navigation.setCurrentPage("notes");
        EXPECT_TRUE(state->isNotesTabFocused());
        navigation.setCurrentPage("history");
        EXPECT_FALSE(state->isNotesTabFocused());
        navigation.setCurrentPage("notes");
        // Returning to the first-run flow must clear the focus even though the current page is
        // still "notes".
        state->setHasCompletedOnboarding(false);
        EXPECT_FALSE(state->isNotesTabFocused()) << "the first-run flow hides the page";
    }
}

TEST_F(Navigation, StatusLineNamesAndColoursTheDictationState)
{
    MainWindowNavigation navigation(*state);
    struct Case {
        DictationState state;
        const char* text;
        QColor colour;
    } cases[] = {
        {DictationState::Idle, "Ready", QColor::fromRgbF(0.2f, 0.85f, 0.4f)},
        {DictationState::Recording, "Recording", QColor::fromRgbF(1, 0.3f, 0.3f)},
        {DictationState::Transcribing, "Transcribing", QColor::fromRgbF(1, 0.7f, 0.2f)},
        {DictationState::Injecting, "Pasting", QColor::fromRgbF(0, 0.48f, 1)},
    };
    // A model is loaded so that Idle gives "Ready" rather than "No model".
    state->setLoadedModelId(QString("whisper-tiny.en"));
    for (const Case& c : cases) {
        state->setDictationState(c.state);
        EXPECT_EQ(navigation.dictationStatusText(), c.text);
        EXPECT_EQ(navigation.dictationStatusColor(), c.colour) << c.text;
    }
    // With the monochrome theme, the colour is expected to be white for the state left by the last
    // case, Idle.
    state->setColorTheme(ColorTheme::monochrome);
    EXPECT_EQ(navigation.dictationStatusColor(), QColor(Qt::white));
}

// Idle is green only with a model to dictate with; the line follows the model.
TEST_F(Navigation, StatusLineIsNotReadyWithoutAUsableModel)
{
    MainWindowNavigation navigation(*state);
    const QColor orange = QColor::fromRgbF(1.0f, 0.62f, 0.04f);
    int changes = 0;
    // Counts the emissions, to show that each change of model or setup state redraws the line.
    QObject::connect(&navigation, &MainWindowNavigation::dictationStatusChanged, [&] { ++changes; });
    // With no model loaded and a failed setup, the line reads "No model" and is orange.
    state->setModelSetupState(ModelSetupState::failed("The model server could not be reached"));
    EXPECT_EQ(navigation.dictationStatusText(), "No model");
    EXPECT_EQ(navigation.dictationStatusColor(), orange);
    state->setModelSetupState(ModelSetupState::downloading(0.3));
    EXPECT_EQ(navigation.dictationStatusText(), "Setting up");
    EXPECT_EQ(navigation.dictationStatusColor(), orange);
    // Both the loaded model and a ready setup are needed before the line turns to "Ready".
    state->setLoadedModelId(QString("whisper-small.en"));
    state->setModelSetupState(ModelSetupState::ready());
    EXPECT_EQ(navigation.dictationStatusText(), "Ready");
    EXPECT_EQ(navigation.dictationStatusColor(), QColor::fromRgbF(0.2f, 0.85f, 0.4f));
    // There are four setter calls above, and at least three of them must emit.
    EXPECT_GE(changes, 3) << "each change redraws the line";
}

TEST_F(Navigation, CommandPaletteOpensOnlyAfterOnboarding)
{
    MainWindowNavigation navigation(*state);
    // While onboarding is unfinished, the request is ignored and the flag stays down.
    navigation.openCommandPalette("shortcut");
    EXPECT_FALSE(state->showCommandPalette());
    state->setHasCompletedOnboarding(true);
    navigation.openCommandPalette("shortcut");
    EXPECT_TRUE(state->showCommandPalette());
    // A second request while the palette is open leaves it open; it does not toggle.
    navigation.openCommandPalette("shortcut");
    EXPECT_TRUE(state->showCommandPalette()) << "asking again never closes it";
}

// "What's New" is looked for each time the main layout shows: at once when
// it shows already, and when onboarding ends; never during onboarding.
TEST_F(Navigation, WhatsNewIsCheckedEachTimeTheMainLayoutShows)
{
    {
        // Created during onboarding, so installing the check does not run it; it runs when
        // onboarding ends.
        MainWindowNavigation navigation(*state);
        int checks = 0;
        navigation.setWhatsNewCheck([&] { ++checks; });
        EXPECT_EQ(checks, 0) << "onboarding shows";
        state->setHasCompletedOnboarding(true);
        EXPECT_EQ(checks, 1);
    }
    // Created with onboarding already complete, so installing the check runs it at once.
    MainWindowNavigation shown(*state);
    int checks = 0;
    shown.setWhatsNewCheck([&] { ++checks; });
    EXPECT_EQ(checks, 1) << "the main layout shows already";
    // Leaving the main layout runs nothing, and showing it again runs the check a second time.
    state->setHasCompletedOnboarding(false);
    EXPECT_EQ(checks, 1);
    state->setHasCompletedOnboarding(true);
    EXPECT_EQ(checks, 2);
}

}  // namespace
