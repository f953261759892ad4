#include "ScriptedPermissionChecks.h"
#include "support/TestSupport.h"
#include "ui/onboarding/PermissionBannerModel.h"

#include <QVariantMap>

#include <gtest/gtest.h>

using wendle::test::waitUntil;

namespace {

QStringList rowKinds(const PermissionBannerModel& banner)
{
    QStringList kinds;
    for (const QVariant& row : banner.rows())
        kinds << row.toMap().value("kind").toString();
    return kinds;
}

TEST(PermissionBanner, BothGrantedTakesNoSpaceAndStartsNoTimer)
{
    ScriptedPermissionChecks permissions;
    permissions.mic = true;
    permissions.accessibility = true;
    PermissionBannerModel banner(permissions);
    banner.shown();
    EXPECT_FALSE(banner.isVisible());
    EXPECT_FALSE(banner.isWatching());
}

TEST(PermissionBanner, RowsAndLabelsFollowWhatIsMissing)
{
    ScriptedPermissionChecks permissions;
    PermissionBannerModel banner(permissions);
    banner.shown();
    EXPECT_EQ(rowKinds(banner), (QStringList{"microphone", "accessibility"}));
    EXPECT_EQ(banner.rows().first().toMap().value("buttonLabel"), "Grant Access");
    permissions.micBlocked = true;
    EXPECT_EQ(banner.rows().first().toMap().value("buttonLabel"), "Open Sound Settings");
    permissions.pureWayland = true;
    EXPECT_TRUE(banner.rows().last().toMap().value("message").toString().contains("X11 session"));
}

TEST(PermissionBanner, ButtonsAskOrOpenSettings)
{
    ScriptedPermissionChecks permissions;
    PermissionBannerModel banner(permissions);
    banner.shown();
    permissions.micBlocked = true;
    banner.act("microphone");
    permissions.micBlocked = false;
    banner.act("accessibility");
    EXPECT_EQ(permissions.calls, (QStringList{"openMicrophoneSettings", "promptAccessibility"}));

    permissions.accessibility = true;
    banner.act("microphone");
    ASSERT_TRUE(waitUntil([&] { return rowKinds(banner) == QStringList{"accessibility"}; }))
        << "the microphone's answer removes its row at once";
}

TEST(PermissionBanner, ChecksWhileSomethingIsMissingAndStopsOnceAllIsThere)
{
    ScriptedPermissionChecks permissions;
    PermissionBannerModel banner(permissions);
    banner.setInterval(std::chrono::milliseconds(20));
    banner.shown();
    ASSERT_TRUE(banner.isWatching());
    permissions.mic = true;
    permissions.accessibility = true;
    ASSERT_TRUE(waitUntil([&] { return !banner.isVisible(); }));
    EXPECT_FALSE(banner.isWatching());

    permissions.mic = false;
    const int checks = permissions.checks;
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(permissions.checks, checks) << "nothing checks again until the banner shows anew";
    banner.hidden();
    banner.shown();
    EXPECT_TRUE(banner.isVisible());
    EXPECT_TRUE(banner.isWatching());
    banner.hidden();
    EXPECT_FALSE(banner.isWatching());
}

}  // namespace
