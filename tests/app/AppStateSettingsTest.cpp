/*
 * Tests the app state's settings against the fixture's store across launches. A first launch
 * resolves defaults and writes some of them back. Saved values must survive a restart, while
 * values of the wrong form read as defaults without being overwritten. Setters always write but
 * signal only on a change, and side effects such as the icon refresh, audio purge and prewarm run
 * on particular transitions and after the current work. Derived values are also covered: the
 * prompt-token cache, average words per minute and the fallback output folder.
 */
#include "AppStateFixture.h"

#include <QSignalSpy>

namespace {

using SettingsTest = AppStateFixture;

// The resolved settings and the empty history are written on first launch, but selectedModelId is
// not. The dictionary file is created, and the telemetry choice is reported once as true.
TEST_F(SettingsTest, FirstLaunchStartsFromDefaultsAndWritesWhatItResolves)
{
    AppState& s = start();
    EXPECT_EQ(s.selectedModelId(), QStringLiteral("whisper-small.en"));
    EXPECT_EQ(s.selectedLanguage(), QStringLiteral("en"));
    EXPECT_EQ(s.colorTheme(), ColorTheme::ocean);
    EXPECT_EQ(s.appearanceMode(), AppearanceMode::dark);
    EXPECT_EQ(s.hotkeyConfig(), HotkeyConfig::defaultConfig());
    EXPECT_TRUE(s.isGrammarCorrectionEnabled());
    EXPECT_TRUE(s.isTelemetryEnabled());
    EXPECT_FALSE(s.isAutoFormatEnabled());
    EXPECT_FALSE(s.hasCompletedOnboarding());
    EXPECT_TRUE(s.transcriptionHistory().isEmpty());
    EXPECT_EQ(s.totalWords(), 0);

    EXPECT_EQ(store->string("summarizationProvider"), QStringLiteral("openai"));
    EXPECT_EQ(store->string("summarizationModel"), QStringLiteral("gpt-6-luna"));
    EXPECT_EQ(store->string("ollamaHost"), QStringLiteral("http://localhost:11434"));
    EXPECT_EQ(storedJson("googleDriveSync").object(), GoogleDriveSyncConfig::disabled().toJson());
    EXPECT_EQ(storedJson("transcriptionHistory").array(), QJsonArray());
    EXPECT_TRUE(store->data("hotkeyConfig"));
    EXPECT_TRUE(store->boolReading("transcriptionDiskRecoveryAttempted"));
    EXPECT_TRUE(store->boolReading("meetingDiskRecoveryAttempted"));
    EXPECT_FALSE(store->contains("selectedModelId"));
    EXPECT_TRUE(QFileInfo::exists(dictionaryPath));
    EXPECT_EQ(telemetryChoices, QList<bool>{true});
}

TEST_F(SettingsTest, SettingsSurviveARestart)
{
    AppState& s = start();
    s.setColorTheme(ColorTheme::neon);
    s.setWaveformStyle(WaveformStyle::liquidBlob);
    s.setDictationMode(DictationMode::Continuous);
    s.setIsGrammarCorrectionEnabled(false);
    s.setRetainDictationAudio(false);
    s.setHasCompletedOnboarding(true);
    s.setSelectedLanguage(QStringLiteral("de"));
    s.setLastSeenWhatsNewVersion(QStringLiteral("2.1"));
    const QDateTime prompt = QDateTime::currentDateTimeUtc().addDays(-3);
    s.setLastReviewPromptDate(prompt);
    s.setSelectedModelId(QStringLiteral("whisper-base.en"));

    AppState& again = restart();
    EXPECT_EQ(again.colorTheme(), ColorTheme::neon);
    EXPECT_EQ(again.waveformStyle(), WaveformStyle::liquidBlob);
    EXPECT_EQ(again.dictationMode(), DictationMode::Continuous);
    EXPECT_FALSE(again.isGrammarCorrectionEnabled());
    EXPECT_FALSE(again.retainDictationAudio());
    EXPECT_TRUE(again.hasCompletedOnboarding());
    EXPECT_EQ(again.selectedLanguage(), QStringLiteral("de"));
    EXPECT_EQ(again.lastSeenWhatsNewVersion(), QStringLiteral("2.1"));
    ASSERT_TRUE(again.lastReviewPromptDate());
    EXPECT_EQ(again.lastReviewPromptDate()->toSecsSinceEpoch(), prompt.toSecsSinceEpoch());
    EXPECT_EQ(again.selectedModelId(), QStringLiteral("whisper-base.en"));

    // Setting an optional value to nullopt removes its key instead of storing an empty value.
    again.setLastSeenWhatsNewVersion(std::nullopt);
    EXPECT_FALSE(store->contains("lastSeenWhatsNewVersion"));
}

// None of these strings is a valid stored form, so each reads as its default. The one exception is
// hasCompletedOnboarding, which reads "YES" as true. The raw strings stay in the store.
TEST_F(SettingsTest, StoredValuesOfTheWrongFormReadAsDefaultsAndStayStored)
{
    store->setString("waveformStyle", "Classic");
    store->setString("colorTheme", "pink");
    store->setString("dictationMode", "Continuous");
    store->setString("isGrammarCorrectionEnabled", "NO");
    store->setString("isAutoFormatEnabled", "YES");
    store->setString("lastReviewPromptDate", "yesterday");
    store->setString("hasCompletedOnboarding", "YES");
    AppState& s = start();
    EXPECT_EQ(s.waveformStyle(), WaveformStyle::classic);
    EXPECT_EQ(s.colorTheme(), ColorTheme::ocean);
    EXPECT_EQ(s.dictationMode(), DictationMode::PushToTalk);
    EXPECT_TRUE(s.isGrammarCorrectionEnabled());
    EXPECT_FALSE(s.isAutoFormatEnabled());
    EXPECT_FALSE(s.lastReviewPromptDate());
    EXPECT_TRUE(s.hasCompletedOnboarding());
    EXPECT_EQ(store->string("waveformStyle"), QStringLiteral("Classic"));
    EXPECT_EQ(store->string("colorTheme"), QStringLiteral("pink"));
}

// Assigning the current theme still writes the key but emits no change signal. The icon revision
// rises after the current work, and each assignment draws the icon once.
TEST_F(SettingsTest, EveryAssignmentSavesButOnlyANewValueNotifies)
{
    AppState& s = start();
    watchWrites();
    QSignalSpy themeChanged(&s, &AppState::colorThemeChanged);
    QSignalSpy iconRevision(&s, &AppState::appIconRevisionChanged);
    s.setColorTheme(ColorTheme::ocean);
    EXPECT_EQ(countWrites("colorTheme"), 1);
    EXPECT_EQ(themeChanged.count(), 0);
    EXPECT_EQ(iconRevision.count(), 0) << "the icon is refreshed after the current work, not inside the assignment";
    ASSERT_TRUE(wendle::test::waitUntil([&] { return s.appIconRevision() == 1; }));
    EXPECT_EQ(iconsDrawn, 1);
    s.setColorTheme(ColorTheme::ember);
    EXPECT_EQ(themeChanged.count(), 1);
    EXPECT_EQ(countWrites("colorTheme"), 2);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return s.appIconRevision() == 2; }));
}

// The purge runs only when retention goes from true to false; setting false again still writes but
// does not purge. The prewarm runs only when auto-format goes from off to on. A telemetry choice
// is reported at once.
TEST_F(SettingsTest, ChangeHandlingRunsOnlyOnTheTransitionsThatAskForIt)
{
    AppState& s = start();
    s.setRetainDictationAudio(true);
    s.setRetainDictationAudio(false);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return s.dictationAudioStorageVersion() == 1; }));
    EXPECT_EQ(purges.load(), 1);
    s.setRetainDictationAudio(false);
    EXPECT_EQ(store->storedBool("retainDictationAudio"), false);

    s.setIsAutoFormatEnabled(true);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return prewarms == 1; }));
    s.setIsAutoFormatEnabled(true);
    s.setIsTelemetryEnabled(false);
    EXPECT_EQ(telemetryChoices.last(), false);
    QCoreApplication::processEvents();
    EXPECT_EQ(prewarms, 1);
    EXPECT_EQ(purges.load(), 1);
    EXPECT_EQ(s.dictationAudioStorageVersion(), 1);
}

// Each assignment of the loaded id clears the cache, even the same id, so two sets and two clears
// give four signals.
TEST_F(SettingsTest, AssigningTheLoadedModelEmptiesThePromptTokenCache)
{
    AppState& s = start();
    QSignalSpy tokens(&s, &AppState::cachedPromptTokensChanged);
    s.setCachedPromptTokens(QList<int>{1, 2, 3});
    s.setLoadedModelId(QStringLiteral("whisper-base.en"));
    EXPECT_FALSE(s.cachedPromptTokens());
    s.setCachedPromptTokens(QList<int>{4});
    s.setLoadedModelId(QStringLiteral("whisper-base.en"));
    EXPECT_FALSE(s.cachedPromptTokens());
    EXPECT_EQ(tokens.count(), 4);
}

// 90 words in 45 s gives 120. One word in 120 s gives 0.5, which rounds up to 1. A zero or
// negative duration gives 0.
TEST_F(SettingsTest, AverageWordsPerMinuteRoundsHalvesAway)
{
    AppState& s = start();
    struct Case {
        qint64 words;
        double seconds;
        int wpm;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{90, 45, 120}, Case{1, 120, 1}, Case{5, -10, 0}}) {
        s.setTotalWords(c.words);
        s.setTotalDurationSeconds(c.seconds);
        EXPECT_EQ(s.averageWPM(), c.wpm) << c.words << " words in " << c.seconds;
    }
}

// Without a bookmark the export root is used and created. When the chosen folder is removed, the
// next launch falls back and deletes the stale bookmark key.
TEST_F(SettingsTest, OutputFolderFallsBackWhenTheChosenFolderIsGone)
{
    AppState& s = start();
    EXPECT_EQ(s.summaryDirectory(), exportRoot());
    EXPECT_TRUE(QFileInfo(exportRoot()).isDir());

    const QString chosen = QDir(root).filePath(QStringLiteral("Chosen"));
    QDir().mkpath(chosen);
    s.setSummaryDirectoryBookmark(chosen.toUtf8());
    EXPECT_EQ(s.summaryDirectory(), chosen);
    AppState& again = restart();
    EXPECT_EQ(again.summaryDirectory(), chosen);

    QDir(chosen).removeRecursively();
    AppState& third = restart();
    EXPECT_EQ(third.summaryDirectory(), exportRoot());
    EXPECT_FALSE(store->contains("summaryDirectoryBookmark"));
}

}  // namespace
