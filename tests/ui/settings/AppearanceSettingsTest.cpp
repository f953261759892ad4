// The APPEARANCE card over a real state: every pick is stored under its key
// and reaches the state's own reactions; the preview moves while shown.
#include "SettingsFixture.h"
#include "ui/settings/AppearanceSettingsModel.h"
#include "ui/settings/SettingsViews.h"

#include <QSignalSpy>

namespace {

using wendle::test::waitUntil;

// Adds nothing to SettingsFixture; each test calls makeState itself, some with services that
// record what the state asks for.
class AppearanceSettings : public SettingsFixture {};

TEST_F(AppearanceSettings, EachPickIsStoredByItsRawValue)
{
    QList<std::pair<ColorTheme, AppIconStyle>> icons;
    AppStateServices services;
    // Records every icon draw the state requests, so the test can see which theme and style the
    // last draw was for.
    services.drawAppIcon = [&](ColorTheme theme, AppIconStyle style) { icons.append({theme, style}); };
    makeState(std::move(services));
    AppearanceSettingsModel card(*state);

    card.pickAppearanceMode("light");
    card.pickWaveformStyle("liquidBlob");
    card.pickColorTheme("neon");
    card.pickAppIconStyle("dark");
    // The draws arrive later, so the test waits for at least two before reading anything back; the
    // last one must then carry the final theme and style picked above.
    ASSERT_TRUE(waitUntil([&] { return icons.size() >= 2; }));

    // Reading through the store from reopenedStore, not the card, shows each pick was written
    // under its key as the same raw string the card was given.
    const auto reopened = reopenedStore();
    EXPECT_EQ(reopened->string("appearanceMode"), "light");
    EXPECT_EQ(reopened->string("waveformStyle"), "liquidBlob");
    EXPECT_EQ(reopened->string("colorTheme"), "neon");
    EXPECT_EQ(reopened->string("appIconStyle"), "dark");
    EXPECT_EQ(card.colorTheme(), "neon");
    // The neon theme's accent, as float components: red 0, green 1, blue 0.6.
    EXPECT_EQ(card.accentColor(), QColor::fromRgbF(0, 1, 0.6f));
    EXPECT_EQ(icons.last(), std::make_pair(ColorTheme::neon, AppIconStyle::dark));
}

TEST_F(AppearanceSettings, PickingTheCurrentThemeAssignsItAgainAndUnknownValuesAreIgnored)
{
    int drawn = 0;
    AppStateServices services;
    services.drawAppIcon = [&](ColorTheme, AppIconStyle) { ++drawn; };
    makeState(std::move(services));
    AppearanceSettingsModel card(*state);
    // A predicate that never holds turns waitUntil into a plain 50 ms pause, so draws made while
    // the state and card start up are already counted in `before`.
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
    const int before = drawn;

    card.pickColorTheme("ocean");
    // "ocean" is already the theme here, yet picking it still draws the icon once more.
    ASSERT_TRUE(waitUntil([&] { return drawn == before + 1; }));

    // None of these is an accepted value: matching is case-sensitive, "" is not a mode and the
    // style is spelled "auto". The card keeps its earlier values, seen below.
    card.pickColorTheme("Ocean");
    card.pickWaveformStyle("bars");
    card.pickAppearanceMode("");
    card.pickAppIconStyle("automatic");
    EXPECT_EQ(card.colorTheme(), "ocean");
    EXPECT_EQ(card.waveformStyle(), "classic");
    EXPECT_EQ(card.appearanceMode(), "dark");
    EXPECT_EQ(card.appIconStyle(), "auto");
}

TEST_F(AppearanceSettings, OffersEveryOptionInDeclarationOrder)
{
    // Takes the stored "value" of each option map, in order, leaving its title aside.
    const auto values = [](const QVariantList& options) {
        QStringList list;
        for (const QVariant& option : options)
            list << option.toMap().value("value").toString();
        return list;
    };
    EXPECT_EQ(values(AppearanceSettingsModel::appearanceModes()), (QStringList{"light", "dark", "system"}));
    EXPECT_EQ(values(AppearanceSettingsModel::appIconStyles()), (QStringList{"auto", "light", "dark"}));
    EXPECT_EQ(values(AppearanceSettingsModel::waveformStyles()),
              (QStringList{"classic", "glowOrb", "minimalBar", "circular", "particleDots", "mirroredBars", "liquidBlob",
                           "spectrumBars"}));
    EXPECT_EQ(values(AppearanceSettingsModel::colorThemes()),
              (QStringList{"ocean", "sunset", "aurora", "lavender", "ember", "mint", "monochrome", "neon"}));
    // Titles are not derived from values: "minimalBar" is shown as "Minimal Wave".
    EXPECT_EQ(AppearanceSettingsModel::waveformStyles().at(2).toMap().value("title"), "Minimal Wave");
}

TEST_F(AppearanceSettings, ThePreviewLevelMovesWithinItsRangeOnlyWhileRunning)
{
    makeState();
    const double draws[] = {0.0, 0.999999, 0.5};
    int next = 0;
    // The card's random source is replaced by a cycle of 0, 0.999999 and 0.5, so each tick's level
    // is known in advance.
    AppearanceSettingsModel card(*state, [&] { return draws[next++ % 3]; });
    QSignalSpy levels(&card, &AppearanceSettingsModel::previewLevelChanged);
    QList<double> seen;
    QObject::connect(&card, &AppearanceSettingsModel::previewLevelChanged, [&] { seen << card.previewLevel(); });
    EXPECT_DOUBLE_EQ(card.previewLevel(), 0.3) << "the level before the first tick";

    waitUntil([] { return false; }, std::chrono::milliseconds(120));
    // Not running, the card emits no level at all.
    EXPECT_EQ(levels.count(), 0);

    card.setPreviewRunning(true);
    ASSERT_TRUE(waitUntil([&] { return seen.size() >= 3; }));
    // The expected levels fit 0.1 + 0.7 × draw: 0 gives 0.1, 0.999999 gives about 0.8 and 0.5
    // gives 0.45, so the level stays within [0.1, 0.8).
    EXPECT_DOUBLE_EQ(seen.at(0), 0.1);
    EXPECT_NEAR(seen.at(1), 0.8, 1e-5);
    EXPECT_DOUBLE_EQ(seen.at(2), 0.45);

    card.setPreviewRunning(false);
    const int stopped = int(seen.size());
    // Stopping ends the ticks: 150 ms later no new level has been recorded.
    waitUntil([] { return false; }, std::chrono::milliseconds(150));
    EXPECT_EQ(seen.size(), stopped);
}

}  // namespace

namespace {

// The card as the window creates it, on a desktop with a tray, without one, and
// where nobody said.
TEST_F(AppearanceSettings, WithoutASystemTrayTheIconStyleSaysWhyItShowsNowhere)
{
    makeState();
    const struct {
        std::function<bool()> trayAvailable;
        bool noted;
    } cases[] = {{[] { return true; }, false}, {[] { return false; }, true}, {{}, false}};
    for (const auto& c : cases) {
        SettingsServices services;
        services.systemTrayAvailable = c.trayAvailable;
        SettingsViews views(*state, std::move(services));
        QObject view;
        // Each pass builds fresh views and a fresh parent object, so no note carries over from the
        // previous case.
        QObject* card = views.createAppearance(&view);
        ASSERT_TRUE(card);
        const QString note = card->property("appIconNote").toString();
        EXPECT_EQ(!note.isEmpty(), c.noted) << note.toStdString();
        if (c.noted) {
            EXPECT_TRUE(note.contains("no system tray"));
        }
    }
}

}  // namespace
