/*
 * Checks how MenuBarLabel chooses its picture from two flags, recording and update available, and
 * how its blink works. Blinking runs only while the label is shown and recording. Each tick
 * alternates between the recording badge and the plain picture, and blinking stops at once on
 * setRecording(false) or remove(). Tests pass 1h where no tick may fire during the check and 5ms
 * where the flips are awaited. One case shows that restarts keep a single timer. Another shows
 * that a new theme redraws the tile while keeping the badge's colour.
 */
#include "shell/MenuBarLabel.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using Picture = MenuBarLabel::Picture;
using namespace std::chrono_literals;

TEST(MenuBarLabel, PictureFollowsRecordingAndUpdateOffer)
{
    struct Case {
        const char* name;
        bool recording;
        bool update;
        Picture expected;
    };
    // The update flag is set before recording in every row. Recording outranks the update badge,
    // and blinking follows the recording flag alone.
    const Case cases[] = {
        {"idle", false, false, Picture::plain},
        {"update offered", false, true, Picture::updateBadge},
        {"meeting records: badge phase first", true, false, Picture::recordingBadge},
        {"recording hides the update badge", true, true, Picture::recordingBadge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new label per row, shown first so that recording can start the blink.
        MenuBarLabel label(1h);
        label.show();
        label.setUpdateAvailable(c.update);
        label.setRecording(c.recording);
        EXPECT_EQ(label.currentPicture(), c.expected);
        EXPECT_EQ(label.isBlinking(), c.recording);
    }
}

TEST(MenuBarLabel, BlinksWhileAMeetingRecordsAndStopsAtOnce)
{
    MenuBarLabel label(5ms);
    label.setUpdateAvailable(true);
    label.show();
    label.setRecording(true);
    // Blinking starts in its badge-on phase.
    EXPECT_TRUE(label.blinkOn());

    // Each tick flips the badge: it goes off and comes back.
    ASSERT_TRUE(wendle::test::waitUntil([&] { return !label.blinkOn(); }));
    // In the off phase the picture is plain, even though an update is offered.
    EXPECT_EQ(label.currentPicture(), Picture::plain) << "plain phase, never the update badge";
    ASSERT_TRUE(wendle::test::waitUntil([&] { return label.blinkOn(); }));
    EXPECT_EQ(label.currentPicture(), Picture::recordingBadge);

    // Stopping clears the blink at once, without waiting for a tick, and the picture falls back to
    // the update badge.
    label.setRecording(false);
    EXPECT_FALSE(label.isBlinking());
    EXPECT_FALSE(label.blinkOn());
    EXPECT_EQ(label.currentPicture(), Picture::updateBadge) << "the update badge returns";
}

TEST(MenuBarLabel, StartsBlinkingOnlyWhenShownAndStopsWhenRemoved)
{
    MenuBarLabel label(1h);
    label.setRecording(true);
    EXPECT_FALSE(label.isBlinking()) << "not shown yet";
    label.show();
    EXPECT_TRUE(label.isBlinking()) << "a label shown during a meeting starts blinking";
    EXPECT_TRUE(label.blinkOn());

    label.remove();
    EXPECT_FALSE(label.isBlinking());
    EXPECT_FALSE(label.blinkOn());
}

TEST(MenuBarLabel, QuickRestartsKeepOneTimer)
{
    MenuBarLabel label(1h);
    label.show();
    // Three quick start/stop cycles and a final start must leave exactly one QTimer among the
    // label's children.
    for (int i = 0; i < 3; ++i) {
        label.setRecording(true);
        label.setRecording(false);
    }
    label.setRecording(true);
    EXPECT_EQ(label.findChildren<QTimer*>().size(), 1);
}

TEST(MenuBarLabel, NewLookRedrawsInTheSameState)
{
    MenuBarLabel label(1h);
    label.show();
    label.setRecording(true);
    QSignalSpy changed(&label, &MenuBarLabel::changed);
    // Each setLook emits changed once, for a total of 2, while blinking and the recording badge
    // continue.
    label.setLook(ColorTheme::ocean, false);
    const QImage ocean = label.currentIcon(2);
    label.setLook(ColorTheme::ember, false);
    const QImage ember = label.currentIcon(2);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(label.isBlinking());
    EXPECT_EQ(label.currentPicture(), Picture::recordingBadge);
    // Pixel (4,4) lies in the tile, and pixel (18,18) lies in the badge of the image from
    // currentIcon(2).
    EXPECT_NE(ocean.pixelColor(4, 4), ember.pixelColor(4, 4)) << "the tile takes the new theme's colours";
    EXPECT_EQ(ocean.pixelColor(18, 18), ember.pixelColor(18, 18)) << "the badge stays red";
}

}  // namespace
