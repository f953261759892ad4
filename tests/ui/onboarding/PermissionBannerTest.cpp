/*
 * Drives PermissionBannerModel through ScriptedPermissionChecks. A test sets the scripted answers,
 * calls shown(), hidden(), act() or setInterval(), then uses waitUntil to wait for readings taken
 * off the GUI thread before checking rows, visibility and the timer. Requests made by act() are
 * recorded in the script's calls list.
 */
#include "ScriptedPermissionChecks.h"
#include "support/TestSupport.h"
#include "ui/onboarding/PermissionBannerModel.h"

#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

using wendle::test::waitUntil;

namespace {

QStringList rowKinds(const PermissionBannerModel& banner)
{
    QStringList kinds;
    for (const QVariant& row : banner.rows())
        kinds << row.toMap().value("kind").toString();
    return kinds;
}

class PermissionBanner : public testing::Test {
protected:
    // Shows the banner and waits for its first reading, taken off the GUI
    // thread.
    void showAndRead()
    {
        banner.shown();
        ASSERT_TRUE(waitUntil([&] { return banner.hasReadings(); }));
    }

    // The model shares ownership of the script, and permissions refers into the same object, so
    // answers changed after construction are what later readings see; sharedPermissions is
    // declared first because the other two initializers read it.
    std::shared_ptr<ScriptedPermissionChecks> sharedPermissions = std::make_shared<ScriptedPermissionChecks>();
    ScriptedPermissionChecks& permissions = *sharedPermissions;
    PermissionBannerModel banner{sharedPermissions};
};

TEST_F(PermissionBanner, BothGrantedTakesNoSpaceAndStartsNoTimer)
{
    permissions.mic = true;
    permissions.accessibility = true;
    EXPECT_FALSE(banner.isVisible()) << "nothing shows before the first reading";
    showAndRead();
    EXPECT_FALSE(banner.isVisible());
    EXPECT_FALSE(banner.isWatching());
    EXPECT_FALSE(permissions.checkedOnGuiThread);
}

TEST_F(PermissionBanner, RowsAndLabelsFollowWhatIsMissing)
{
    showAndRead();
    EXPECT_EQ(rowKinds(banner), (QStringList{"microphone", "accessibility"}));
    EXPECT_EQ(banner.rows().first().toMap().value("buttonLabel"), "Grant Access");
    banner.setInterval(std::chrono::milliseconds(20));
    banner.hidden();
    permissions.micBlocked = true;
    showAndRead();
    EXPECT_EQ(banner.rows().first().toMap().value("buttonLabel"), "Open Sound Settings");
    // Set with no new reading taken, yet the test expects the accessibility row's message to
    // change at once.
    permissions.pureWayland = true;
    EXPECT_TRUE(banner.rows().last().toMap().value("message").toString().contains("remote keyboard control"));
}

TEST_F(PermissionBanner, ButtonsDoWhatTheirLabelsSay)
{
    permissions.micBlocked = true;
    showAndRead();
    banner.act("microphone");
    banner.act("accessibility");
    EXPECT_EQ(permissions.calls, (QStringList{"openMicrophoneSettings", "promptAccessibility"}));

    banner.hidden();
    permissions.micBlocked = false;
    permissions.accessibility = true;
    showAndRead();
    ASSERT_EQ(banner.rows().first().toMap().value("buttonLabel"), "Grant Access");
    banner.act("microphone");
    EXPECT_EQ(permissions.calls.last(), "requestMicrophone");
    // The scripted request answers through a zero-delay timer, so the row goes only once the event
    // loop has run; waitUntil gives it that turn.
    ASSERT_TRUE(waitUntil([&] { return !banner.isVisible(); }))
        << "the microphone's answer removes its row at once";
}

TEST_F(PermissionBanner, ChecksWhileSomethingIsMissingAndStopsOnceAllIsThere)
{
    banner.setInterval(std::chrono::milliseconds(20));
    showAndRead();
    ASSERT_TRUE(banner.isWatching());
    permissions.mic = true;
    permissions.accessibility = true;
    ASSERT_TRUE(waitUntil([&] { return !banner.isVisible(); }));
    EXPECT_FALSE(banner.isWatching());

    permissions.mic = false;
    const int checks = permissions.checks;
    // A predicate that never holds makes this a plain 100 ms wait, five of the 20 ms intervals,
    // during which a running timer would have raised checks.
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(permissions.checks, checks) << "nothing checks again until the banner shows anew";
    banner.hidden();
    showAndRead();
    EXPECT_TRUE(banner.isVisible());
    EXPECT_TRUE(banner.isWatching());
    banner.hidden();
    EXPECT_FALSE(banner.isWatching());
}

// A reading that comes back after the banner left the screen updates it but
// starts no timer.
TEST_F(PermissionBanner, AReadingAfterLeavingStartsNoTimer)
{
    banner.shown();
    banner.hidden();
    // hidden() came before the first reading returned, so this waits for that late reading.
    ASSERT_TRUE(waitUntil([&] { return banner.hasReadings(); }));
    EXPECT_TRUE(banner.isVisible());
    EXPECT_FALSE(banner.isWatching());
}

}  // namespace
