// The home page's texts and the rules that choose its banners and cards.
#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "StateFixture.h"
#include "support/TestSupport.h"
#include "models/ui/ModelSetupBannerViewModel.h"
#include "ui/main/HomeStatistics.h"
#include "ui/main/HomeViewModel.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

TEST(HomeStatistics, WordTotalsAndTimeSaved)
{
    // Time saved counts 40 words per minute, rounded down: 39 gives 0m, 999 gives 24m, 2400 gives
    // 60 minutes shown as 1h, 5000 gives 125 as 2h 5m, 999999 gives 24999 as 416h 39m. Word totals
    // under 1000 stay plain, then one decimal of thousands; 999999 shows as 1000.0K because only a
    // million switches to M.
    struct Case {
        qint64 words;
        const char* formatted;
        const char* saved;
    } cases[] = {
        {0, "0", "0m"},         {39, "39", "0m"},          {40, "40", "1m"},          {999, "999", "24m"},
        {1000, "1.0K", "25m"},  {2400, "2.4K", "1h"},      {5000, "5.0K", "2h 5m"},   {999999, "1000.0K", "416h 39m"},
        {1000000, "1.0M", "416h 40m"}, {2500000, "2.5M", "1041h 40m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        EXPECT_EQ(HomeStatistics::formattedWords(c.words), c.formatted);
        EXPECT_EQ(HomeStatistics::formattedTimeSaved(c.words), c.saved);
    }
}

TEST(HomeStatistics, GreetingFollowsTheHour)
{
    // Hours 0 to 11 are morning, 12 to 17 afternoon, 18 to 23 evening.
    const std::pair<int, const char*> cases[] = {{0, "Good morning"},     {11, "Good morning"},
                                                 {12, "Good afternoon"},  {17, "Good afternoon"},
                                                 {18, "Good evening"},    {23, "Good evening"}};
    for (const auto& [hour, text] : cases)
        EXPECT_EQ(HomeStatistics::greeting(hour), text) << hour;
}

TEST(HomeStatistics, RelativeTimes)
{
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0));
    // Ages in seconds: a future time (-500) and anything under a minute read just now; whole
    // minutes up to 3599, whole hours up to 86399, then days, so 864000 is 10d.
    const std::pair<qint64, const char*> cases[] = {
        {-500, "just now"}, {0, "just now"},      {59, "just now"},    {60, "1m ago"},    {3599, "59m ago"},
        {3600, "1h ago"},   {86399, "23h ago"},   {86400, "1d ago"},   {864000, "10d ago"},
    };
    for (const auto& [age, text] : cases)
        EXPECT_EQ(HomeStatistics::relativeTime(now.addSecs(-age), now), text) << age;
}

TEST(HomeStatistics, TodaysSessionsAndAverageSpeed)
{
    // Half past midnight puts an entry one hour back on yesterday at 23:30, so todayCount goes by
    // calendar day, not by the last 24 hours.
    const QDateTime now(QDate(2026, 3, 10), QTime(0, 30));
    // Two-word entries of one second each.
    const auto at = [](const QDateTime& t) { return TranscriptionEntry{QUuid::createUuid(), "a b", "m", t, 1, "en"}; };
    QList<TranscriptionEntry> history{at(now.addDays(-3)), at(now.addSecs(-3600))};  // 23:30 yesterday
    EXPECT_EQ(HomeStatistics::todayCount(history, now), 0);
    history.append(at(now.addSecs(-60)));
    EXPECT_EQ(HomeStatistics::todayCount(history, now), 1);
    history.append(at(now));
    EXPECT_EQ(HomeStatistics::todayCount(history, now), 2);
    // After a clock or time-zone change an older entry can come last: today's
    // entries before it still count.
    history.append(at(now.addDays(-2)));
    EXPECT_EQ(HomeStatistics::todayCount(history, now), 2);

    // No sessions or no speed give no detail at all, not a zero; one session is singular.
    EXPECT_EQ(HomeStatistics::sessionsDetail(0), std::nullopt);
    EXPECT_EQ(HomeStatistics::sessionsDetail(1), "1 session");
    EXPECT_EQ(HomeStatistics::sessionsDetail(3), "3 sessions");
    EXPECT_EQ(HomeStatistics::wpmDetail(0), std::nullopt);
    EXPECT_EQ(HomeStatistics::wpmDetail(142), "142 wpm avg");
}

// Reuses the shared state fixture, whose state and store the tests use.
class HomeState : public StateFixture {};

TEST_F(HomeState, LanguageWarningOffersTheRightAction)
{
    struct Case {
        const char* language;
        std::optional<QString> loaded;
        QSet<QString> downloaded;
        ModelSetupState setup;
        std::optional<HomeStatistics::LanguageWarning> warning;
    };
    // Each case gives the language, the loaded model, the downloaded set and the setup state; the
    // warning's first text names the problem and the second the button's action.
    const Case cases[] = {
        // A model that fits: nothing to say.
        {"en", QString("whisper-tiny.en"), {"whisper-tiny.en"}, ModelSetupState::idle(), std::nullopt},
        // The loaded English model cannot do German; another downloaded one can.
        {"de", QString("whisper-tiny.en"), {"whisper-tiny.en", "whisper-large-v3-turbo"}, ModelSetupState::idle(),
         HomeStatistics::LanguageWarning{"Whisper Tiny (English) doesn't support German.", "Switch Model"}},
        // ... and none can: the best local model for German is offered.
        {"de", QString("whisper-tiny.en"), {"whisper-tiny.en"}, ModelSetupState::idle(),
         HomeStatistics::LanguageWarning{"Whisper Tiny (English) doesn't support German.", "Download Whisper Large v3"}},
        // Nothing loaded, nothing downloaded.
        {"de", std::nullopt, {}, ModelSetupState::idle(),
         HomeStatistics::LanguageWarning{"No downloaded model supports German.", "Download Whisper Large v3"}},
        // While a model is being set up the warning waits.
        {"de", QString("whisper-tiny.en"), {"whisper-tiny.en"}, ModelSetupState::loading(), std::nullopt},
        // An unknown language code shows nothing.
        {"xx", std::nullopt, {}, ModelSetupState::idle(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.loaded.value_or("-").toStdString());
        // All four settings are set in every case, so no case inherits the previous one's models
        // or setup state.
        state->setSelectedLanguage(c.language);
        state->setDownloadedModelIds(c.downloaded);
        state->setLoadedModelId(c.loaded);
        state->setModelSetupState(c.setup);
        EXPECT_EQ(HomeStatistics::languageWarning(*state), c.warning);
    }
}

TEST_F(HomeState, ShortcutBadgesNameBothBindings)
{
    // By default push-to-talk is Alt+Shift, held, and hands-free has no binding.
    EXPECT_EQ(HomeStatistics::pushToTalkBadge(*state), "Alt+Shift (hold)");
    EXPECT_EQ(HomeStatistics::handsFreeBadge(*state), "Not set");
    HotkeyConfig config = state->hotkeyConfig();
    // Copying the push-to-talk binding gives hands-free the same keys, shown without (hold).
    config.handsFree = config.pushToTalk;
    state->setHotkeyConfig(config);
    EXPECT_EQ(HomeStatistics::handsFreeBadge(*state), "Alt+Shift");
}

// Where the desktop binds the keys (Wayland), the app's own binding does
// nothing there: the texts name what the desktop reports, or say where the
// keys are set while it reports none.
TEST_F(HomeState, DesktopBoundShortcutsNameTheDesktopsKeys)
{
    struct Case {
        const char* name;
        DesktopShortcutKeys keys;
        const char* pushToTalkKeys;
        const char* pushToTalkBadge;
        const char* handsFreeBadge;
    } cases[] = {
        {"reported", {"Ctrl+Alt+D", "Ctrl+Alt+H"}, "Ctrl+Alt+D", "Ctrl+Alt+D (hold)", "Ctrl+Alt+H"},
        {"hands-free unbound", {"Meta+Space", ""}, "Meta+Space", "Meta+Space (hold)", "Not set"},
        {"commands bound by the user", {}, "your dictation key", "Set in your desktop", "Not set"},
    };
    // The page options give the scratch pad file, an optional clock, Monday as the week's first
    // day and two more fields left empty.
    HomeViewModel home(*state, {QDir(wendle::test::scratchDir()).filePath("pad.txt"), {}, Qt::Monday, {}, {}});
    int changes = 0;
    QObject::connect(&home, &HomeViewModel::changed, [&] { ++changes; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = changes;
        state->setDesktopShortcutKeys(c.keys);
        // Each new set of desktop keys must reach the page as at least one changed signal.
        EXPECT_GT(changes, before);
        EXPECT_EQ(HomeStatistics::pushToTalkKeys(*state), c.pushToTalkKeys);
        EXPECT_EQ(HomeStatistics::pushToTalkBadge(*state), c.pushToTalkBadge);
        EXPECT_EQ(HomeStatistics::handsFreeBadge(*state), c.handsFreeBadge);
        // The empty hint and the setup banner read the same key text as pushToTalkKeys, including
        // the fallback phrase when the desktop reports no keys.
        EXPECT_EQ(home.emptyHint(), QStringLiteral("Hold %1 to start").arg(c.pushToTalkKeys));
        EXPECT_EQ(home.setupBannerObject()->property("pushToTalkSymbols").toString(), c.pushToTalkKeys);
    }
    // With no desktop report the app's own Alt+Shift binding is named again.
    state->setDesktopShortcutKeys(std::nullopt);
    EXPECT_EQ(HomeStatistics::pushToTalkBadge(*state), "Alt+Shift (hold)");
}

TEST_F(HomeState, EmptyHistoryShowsZerosAndTheEmptyState)
{
    HomeViewModel home(*state, {QDir(wendle::test::scratchDir()).filePath("pad.txt"), {}, Qt::Monday, {}, {}});
    EXPECT_EQ(home.todayValue(), "0");
    // An empty detail, not 0 sessions, as sessionsDetail gives nothing for zero.
    EXPECT_EQ(home.todayDetail(), "");
    EXPECT_EQ(home.wordsValue(), "0");
    EXPECT_EQ(home.wordsDetail(), "");
    EXPECT_EQ(home.timeSavedValue(), "0m");
    EXPECT_TRUE(home.historyEmpty());
    EXPECT_TRUE(home.recentRows().isEmpty());
    EXPECT_FALSE(home.showReviewCard());
    EXPECT_EQ(home.emptyHint(), "Hold Alt+Shift to start");
    EXPECT_EQ(home.scratchPlaceholder(), "Click here, then hold Alt+Shift to start dictating...");
}

TEST_F(HomeState, RecentRowsCollapseAndTheReviewCard)
{
    const QDateTime now(QDate(2026, 3, 10), QTime(11, 59));
    int cardDismissals = 0;
    // The clock is fixed at 11:59, just before noon, and the last hook counts dismissals and marks
    // the card dismissed in the state.
    HomeViewModel home(*state, {QDir(wendle::test::scratchDir()).filePath("pad.txt"), [now] { return now; }, Qt::Monday, {},
                                [&] {
                                    ++cardDismissals;
                                    state->setReviewCardDismissed(true);
                                }});
    EXPECT_EQ(home.greeting(), "Good morning");
    // Entry i is stamped ten minutes before now plus i minutes, so entry 8 is two minutes old and
    // entry 0 ten.
    for (int i = 0; i < 9; ++i)
        state->addTranscription({QUuid::createUuid(), QStringLiteral("entry %1").arg(i), "m", now.addSecs(-600 + i * 60), 1, "en"});
    EXPECT_FALSE(home.showReviewCard()) << "nine dictations never show it";
    // Only the five newest of nine show, newest first: entry 8 down to entry 4.
    ASSERT_EQ(home.recentRows().size(), 5);
    EXPECT_EQ(home.recentRows().first().toMap().value("text"), "entry 8");
    EXPECT_EQ(home.recentRows().first().toMap().value("age"), "2m ago");
    EXPECT_EQ(home.recentRows().last().toMap().value("text"), "entry 4");
    EXPECT_EQ(home.todayDetail(), "9 sessions");

    state->addTranscription({QUuid::createUuid(), "tenth", "m", now, 1, "en"});
    // The tenth dictation is what makes the card show.
    EXPECT_TRUE(home.showReviewCard());
    state->setShowReviewPrompt(false);  // the tenth dictation asked for it already
    // Rating asks the app to show its review prompt again, even after it was cleared.
    home.rateReview();
    EXPECT_TRUE(state->showReviewPrompt());
    // The page leaves the dismissal to the hook; the card hides only because the hook set the
    // state.
    home.dismissReview();
    EXPECT_EQ(cardDismissals, 1) << "the close goes to the app's review records";
    EXPECT_FALSE(home.showReviewCard()) << "the card follows the state";

    EXPECT_FALSE(home.historyCollapsed());
    home.toggleHistoryCollapsed();
    EXPECT_TRUE(home.historyCollapsed());
    // The collapsed flag is written to the defaults store under homeHistoryCollapsed.
    EXPECT_EQ(store->storedBool("homeHistoryCollapsed"), true) << "kept for the next start";

    home.viewAllHistory();
    EXPECT_TRUE(state->shouldNavigateToHistory());
    home.openSettings();
    EXPECT_TRUE(state->shouldNavigateToSettings());
}

TEST_F(HomeState, ReviewCardWaitsOutThePromptCooldown)
{
    for (int i = 0; i < 10; ++i)
        state->addTranscription({QUuid::createUuid(), "words", "m", QDateTime::currentDateTime(), 1, "en"});
    HomeViewModel home(*state, {QDir(wendle::test::scratchDir()).filePath("pad.txt"), {}, Qt::Monday, {}, {}});
    // A prompt 89 days ago is inside the cooldown; 90 days plus five seconds is past it, the five
    // seconds keeping the case off the exact boundary.
    state->setLastReviewPromptDate(QDateTime::currentDateTime().addDays(-89));
    EXPECT_FALSE(home.showReviewCard());
    state->setLastReviewPromptDate(QDateTime::currentDateTime().addDays(-90).addSecs(-5));
    EXPECT_TRUE(home.showReviewCard());
}

TEST_F(HomeState, SetupBannerFollowsTheStateAndItsDismissalClearsIt)
{
    HomeViewModel home(*state, {QDir(wendle::test::scratchDir()).filePath("pad.txt"), {}, Qt::Monday, {}, {}});
    // The banner object is cast to its view-model type so its state name and signal can be used.
    auto* banner = qobject_cast<ModelSetupBannerViewModel*>(home.setupBannerObject());
    ASSERT_TRUE(banner);
    EXPECT_FALSE(home.showSetupBanner());
    state->setModelSetupState(ModelSetupState::downloading(0.5));
    EXPECT_TRUE(home.showSetupBanner());
    EXPECT_EQ(banner->stateName(), "downloading");
    // The banner's reset request puts the app's setup state back to idle.
    emit banner->resetRequested();
    EXPECT_EQ(state->modelSetupState().kind(), ModelSetupState::Kind::idle);
}

TEST_F(HomeState, ErrorNoticeFollowsTheLastErrorAndItsDismissalClearsIt)
{
    HomeViewModel home(*state, {QDir(wendle::test::scratchDir()).filePath("pad.txt"), {}, Qt::Monday, {}, {}});
    int changes = 0;
    QObject::connect(&home, &HomeViewModel::changed, [&] { ++changes; });
    EXPECT_EQ(home.errorNotice(), "") << "no failure yet";

    const struct Step {
        const char* name;
        std::optional<QString> lastError;
        const char* notice;
    } steps[] = {
        {"a failure", QStringLiteral("Failed to load model: the file is damaged."), "Failed to load model: the file is damaged."},
        {"a newer failure replaces it",
         QStringLiteral("Cloud speech model couldn't load (Groq API key is missing. Add it in Settings > Speech.). "
                        "Switched to Whisper Tiny (English)."),
         "Cloud speech model couldn't load (Groq API key is missing. Add it in Settings > Speech.). "
         "Switched to Whisper Tiny (English)."},
        {"cleared by the app", std::nullopt, ""},
        {"a failure after the clearing", QStringLiteral("Failed to start recording: no microphone."),
         "Failed to start recording: no microphone."},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const int before = changes;
        // Each change, clearing to nullopt included, must emit changed on the page.
        state->setLastError(step.lastError);
        EXPECT_GT(changes, before) << "the page is told";
        EXPECT_EQ(home.errorNotice(), step.notice);
    }

    const int before = changes;
    home.dismissErrorNotice();
    EXPECT_EQ(state->lastError(), std::nullopt) << "the dismissal clears the app's last error";
    EXPECT_EQ(home.errorNotice(), "");
    EXPECT_GT(changes, before);
}

}  // namespace
