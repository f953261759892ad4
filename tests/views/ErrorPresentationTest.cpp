/*
 * Checks how a user-facing error turns into buttons and what those buttons do. The ErrorButtons
 * tests are table-driven over pure functions. These map an error's primary and secondary
 * FixAction, plus whether the screen offers a retry, to the banner, panel and alert rows. The
 * routing tests run UserFacingErrorActions over an AppState backed by a scratch DefaultsStore,
 * counting retries and recording opened addresses instead of opening them. The presenter test
 * joins the two, pressing buttons by their index in each row.
 */
#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "views/ErrorButtons.h"
#include "views/UserFacingErrorActions.h"
#include "views/UserFacingErrorPresenter.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace {

using ErrorButtons::Button;
using ErrorButtons::Style;

// Fixed title, message and telemetry code make cases differ only in their actions; the secondary
// action is absent unless given.
UserFacingError errorWith(std::optional<FixAction> action, std::optional<FixAction> secondary = std::nullopt)
{
    UserFacingError error;
    error.title = QStringLiteral("Summary Failed");
    error.message = QStringLiteral("Something went wrong.");
    error.action = std::move(action);
    error.secondaryAction = std::move(secondary);
    error.telemetryCode = QStringLiteral("test_error");
    return error;
}

// The labels and looks of a button row, as "Label/p" or "Label/s".
QStringList row(const QList<Button>& buttons)
{
    // Any style other than primary is written as "/s".
    QStringList labels;
    for (const Button& b : buttons)
        labels << b.label + (b.style == Style::primary ? "/p" : "/s");
    return labels;
}

// Every openURL action is labelled "Open Provider", whatever its address.
TEST(ErrorButtons, LabelsDependOnlyOnTheActionsCase)
{
    EXPECT_EQ(ErrorButtons::label(FixAction::openAISettings()), "Open Settings");
    EXPECT_EQ(ErrorButtons::label(FixAction::openSpeechSettings()), "Open Speech Settings");
    EXPECT_EQ(ErrorButtons::label(FixAction::retry()), "Try Again");
    EXPECT_EQ(ErrorButtons::label(FixAction::chooseModel()), "Change Model");
    EXPECT_EQ(ErrorButtons::label(FixAction::openURL("https://platform.openai.com/billing")), "Open Provider");
}

// The table pins the rules. A retry action is dropped when the screen has no retry. The panel adds
// a secondary Try Again when a retry exists and the primary is some other action. Banner and alert
// put the secondary before the primary, while the panel puts the primary first. Every alert ends
// with Cancel.
TEST(ErrorButtons, EachPresentationShowsItsRow)
{
    const auto url = FixAction::openURL("https://example.com/billing");
    struct Case {
        const char* name;
        UserFacingError error;
        bool hasRetry;
        QStringList banner;
        QStringList panel;
        QStringList alert;
    };
    const Case cases[] = {
        {"no actions, retry given", errorWith(std::nullopt), true, {}, {}, {"Cancel/s"}},
        {"settings, retry given", errorWith(FixAction::openAISettings()), true, {"Open Settings/p"},
         {"Open Settings/p", "Try Again/s"}, {"Open Settings/p", "Cancel/s"}},
        {"retry without a retry", errorWith(FixAction::retry()), false, {}, {}, {"Cancel/s"}},
        {"retry with a retry", errorWith(FixAction::retry()), true, {"Try Again/p"}, {"Try Again/p"},
         {"Try Again/p", "Cancel/s"}},
        {"settings then retry, no retry", errorWith(FixAction::openAISettings(), FixAction::retry()), false,
         {"Open Settings/p"}, {"Open Settings/p"}, {"Open Settings/p", "Cancel/s"}},
        {"provider then settings", errorWith(url, FixAction::openAISettings()), false,
         {"Open Settings/s", "Open Provider/p"}, {"Open Provider/p", "Open Settings/s"},
         {"Open Settings/s", "Open Provider/p", "Cancel/s"}},
        {"model, no retry", errorWith(FixAction::chooseModel()), false, {"Change Model/p"}, {"Change Model/p"},
         {"Change Model/p", "Cancel/s"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(row(ErrorButtons::banner(c.error, c.hasRetry)), c.banner);
        EXPECT_EQ(row(ErrorButtons::panel(c.error, c.hasRetry)), c.panel);
        EXPECT_EQ(row(ErrorButtons::alert(c.error, c.hasRetry)), c.alert);
    }
}

// With no error the alert falls back to generic text and offers only Cancel, even though a retry
// is available.
TEST(ErrorButtons, AlertWithoutAnErrorFallsBack)
{
    EXPECT_EQ(ErrorButtons::alertTitle(std::nullopt), "Action couldn't be completed");
    EXPECT_EQ(ErrorButtons::alertMessage(std::nullopt), "Try again, or check Settings.");
    EXPECT_EQ(row(ErrorButtons::alert(std::nullopt, true)), QStringList{"Cancel/s"});
    const UserFacingError error = errorWith(std::nullopt);
    EXPECT_EQ(ErrorButtons::alertTitle(error), error.title);
    EXPECT_EQ(ErrorButtons::alertMessage(error), error.message);
}

// Each test gets a fresh store file in the scratch folder and an AppState over it, with both
// settings signals logged into events in firing order.
class FixActionRouting : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = std::make_unique<DefaultsStore>(QDir(wendle::test::scratchDir()).filePath("defaults.sqlite"));
        AppState::Options options;
        options.store = store.get();
        appState = std::make_unique<AppState>(std::move(options));
        // Record the order in which the two settings-page requests arrive.
        QObject::connect(appState.get(), &AppState::pendingSettingsFocusChanged, [this] { events << "focus"; });
        QObject::connect(appState.get(), &AppState::shouldNavigateToSettingsChanged, [this] { events << "navigate"; });
    }

    // Builds a new router per call, wired to count retries and to record addresses rather than
    // open them.
    UserFacingErrorActions actions()
    {
        return UserFacingErrorActions(appState.get(), [this] { ++retries; }, [this](const QUrl& u) { opened << u; });
    }

    std::unique_ptr<DefaultsStore> store;
    std::unique_ptr<AppState> appState;
    QStringList events;
    int retries = 0;
    QList<QUrl> opened;
};

TEST_F(FixActionRouting, SettingsActionsSetTheFocusBeforeTheFlag)
{
    struct Case {
        FixAction action;
        SettingsFocus focus;
    };
    const Case cases[] = {
        {FixAction::openAISettings(), SettingsFocus::Ai},
        {FixAction::chooseModel(), SettingsFocus::Ai},
        {FixAction::openSpeechSettings(), SettingsFocus::Speech},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FixAction::caseName(c.action.kind()).toStdString());
        // Both settings values are reset first and the log is cleared after, so only signals
        // caused by the action itself are compared.
        appState->setPendingSettingsFocus(std::nullopt);
        appState->setShouldNavigateToSettings(false);
        events.clear();
        actions().perform(c.action);
        EXPECT_EQ(appState->pendingSettingsFocus(), c.focus);
        EXPECT_TRUE(appState->shouldNavigateToSettings());
        EXPECT_EQ(events, (QStringList{"focus", "navigate"}));
        EXPECT_EQ(retries, 0);
        EXPECT_TRUE(opened.isEmpty());
    }
}

// With an empty retry callback the retry action does nothing: no call, and no fallback to the
// settings page.
TEST_F(FixActionRouting, RetryCallsTheScreensRetryOrNothing)
{
    actions().perform(FixAction::retry());
    EXPECT_EQ(retries, 1);
    UserFacingErrorActions(appState.get(), {}, [this](const QUrl& u) { opened << u; }).perform(FixAction::retry());
    EXPECT_EQ(retries, 1);
    EXPECT_FALSE(appState->shouldNavigateToSettings());
}

TEST_F(FixActionRouting, OnlyWebAddressesAreOpened)
{
    struct Case {
        const char* text;
        bool opens;
    };
    // Only http and https addresses with a host are opened. Localhost with a port passes, while a
    // bare scheme, other schemes, empty text and text that is no URL are dropped.
    const Case cases[] = {
        {"https://console.anthropic.com/settings/billing", true},
        {"http://localhost:11434", true},
        {"not a url", false},
        {"", false},
        {"mailto:billing@example.com", false},
        {"file:///etc/passwd", false},
        {"https://", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        opened.clear();
        actions().perform(FixAction::openURL(c.text));
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0);
        // Guarded so a failed size check does not go on to read an empty list.
        if (c.opens && !opened.isEmpty()) {
            EXPECT_EQ(opened.first(), QUrl(c.text));
        }
    }
    EXPECT_EQ(retries, 0);
}

TEST_F(FixActionRouting, PresenterButtonsRunTheirActions)
{
    UserFacingErrorPresenter presenter(appState.get());
    presenter.setUrlOpener([this](const QUrl& u) { opened << u; });
    presenter.setRetry([this] { ++retries; });
    presenter.setError(errorWith(FixAction::openURL("https://example.com/keys"), FixAction::openSpeechSettings()));

    // This error's banner holds the speech-settings and provider buttons.
    ASSERT_EQ(presenter.bannerButtons().size(), 2);
    presenter.pressBanner(0);  // the secondary action stands first in the banner
    EXPECT_EQ(appState->pendingSettingsFocus(), SettingsFocus::Speech);
    presenter.pressPanel(0);  // the primary action stands first in the panel
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://example.com/keys")});
    EXPECT_TRUE(presenter.hasError()) << "pressing a button leaves the error to the screen";

    presenter.setError(errorWith(FixAction::openAISettings()));
    ASSERT_EQ(presenter.panelButtons().size(), 2);
    // The second panel button is the added Try Again, marked by its retryArrow entry.
    EXPECT_TRUE(presenter.panelButtons().at(1).toMap().value("retryArrow").toBool());
    presenter.pressPanel(1);
    EXPECT_EQ(retries, 1) << "the panel's extra Try Again calls the retry directly";

    // The alert row here is Open Settings then Cancel, so index 1 closes the alert without
    // retrying.
    presenter.setAlertPresented(true);
    presenter.pressAlert(1);  // Cancel
    EXPECT_FALSE(presenter.alertPresented());
    EXPECT_EQ(retries, 1);
    presenter.pressBanner(7);  // out of range: nothing
    EXPECT_EQ(retries, 1);
}

}  // namespace
