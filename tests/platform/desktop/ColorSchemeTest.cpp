/*
 * Checks that DesktopColorScheme takes dark or light from the portal's colour-scheme setting when
 * FakeSettingsPortal serves one (1 dark, 2 light), and from the application palette's window
 * colour when the value is 0 or no portal answers. The portal's value arrives asynchronously, so
 * each test waits for portalScheme() to report it before asking prefersDark(). The fixture saves
 * the application palette and restores it after every test, since each test replaces it.
 */
#include "platform/desktop/DesktopColorScheme.h"
#include "support/TestSupport.h"

#include "FakeSettingsPortal.h"

#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Copies the current application palette with only the Window role changed, the colour the palette
// fallback judges by.
QPalette paletteWithWindow(const QColor& window)
{
    QPalette palette = QGuiApplication::palette();
    palette.setColor(QPalette::Window, window);
    return palette;
}

class ColorSchemeTest : public ::testing::Test {
protected:
    void TearDown() override { QGuiApplication::setPalette(original); }
    // Taken when the fixture is constructed, before the test body changes the palette.
    QPalette original = QGuiApplication::palette();
};

TEST_F(ColorSchemeTest, PortalPreferenceWinsOverThePalette)
{
    struct Case {
        uint scheme;
        QColor paletteWindow;
        bool expectedDark;
    };
    const Case cases[] = {
        {1, Qt::white, true},
        {2, Qt::black, false},
        {0, Qt::black, true},  // no preference: the palette decides
        {0, Qt::white, false},
    };
    // Each case starts a fresh portal and scheme object, so nothing carries over from the previous
    // case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scheme);
        QGuiApplication::setPalette(paletteWithWindow(c.paletteWindow));
        FakeSettingsPortal portal(c.scheme);
        ASSERT_TRUE(portal.start());
        DesktopColorScheme scheme;
        ASSERT_TRUE(wendle::test::waitUntil([&] { return scheme.portalScheme() == int(c.scheme); }));
        EXPECT_EQ(scheme.prefersDark(), c.expectedDark);
    }
}

TEST_F(ColorSchemeTest, FollowsChangesOfThePortalSetting)
{
    QGuiApplication::setPalette(paletteWithWindow(Qt::white));
    FakeSettingsPortal portal(2);
    ASSERT_TRUE(portal.start());
    DesktopColorScheme scheme;
    ASSERT_TRUE(wendle::test::waitUntil([&] { return scheme.portalScheme() == 2; }));
    // Created after the initial read, so only later changes are counted.
    QSignalSpy changes(&scheme, &DesktopColorScheme::prefersDarkChanged);

    portal.change(1);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return changes.count() == 1; }));
    EXPECT_TRUE(scheme.prefersDark());
    portal.change(0);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return changes.count() == 2; }));
    // With the setting back at 0 the white palette decides, giving light.
    EXPECT_FALSE(scheme.prefersDark()) << "no preference falls back to the light palette";
}

TEST_F(ColorSchemeTest, WithoutAPortalThePaletteDecidesAndIsFollowed)
{
    QGuiApplication::setPalette(paletteWithWindow(QColor(30, 30, 35)));
    DesktopColorScheme scheme;
    EXPECT_TRUE(scheme.prefersDark());
    QSignalSpy changes(&scheme, &DesktopColorScheme::prefersDarkChanged);
    QGuiApplication::setPalette(paletteWithWindow(QColor(240, 240, 245)));
    ASSERT_TRUE(wendle::test::waitUntil([&] { return changes.count() == 1; }));
    EXPECT_FALSE(scheme.prefersDark());
    // -1 reports that no portal value was ever read.
    EXPECT_EQ(scheme.portalScheme(), -1);
}

}  // namespace
