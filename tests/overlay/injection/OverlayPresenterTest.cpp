/*
 * Drives OverlayPresenter through its stages on a fake clock and checks its state, visibility,
 * message and thumbnail. The presenter receives a Schedule callback from TestClock, which files
 * each delayed step under its due time. Tests call advance() to run the due steps in time order.
 * The cases show a 150 ms fade after hide(), messages that hide after their given seconds, and
 * late steps that must leave a newer presentation alone.
 */
#include "overlay/OverlayPresenter.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using State = OverlayPresenter::State;
using Visibility = OverlayPresenter::Visibility;

// Runs the presenter's scheduled steps on a clock of its own.
class TestClock {
public:
    // Returns the callback the presenter uses to defer work. Each step is filed under now plus its
    // delay, and the multimap keeps steps due at the same time in insertion order.
    OverlayPresenter::Schedule schedule()
    {
        return [this](std::chrono::milliseconds delay, std::function<void()> step) {
            steps_.emplace(now_ + delay.count(), std::move(step));
        };
    }
    // Runs every step due by now plus ms, earliest first. It sets now to each step's time before
    // running it, so a step it schedules is timed from there and still runs in this call if due.
    // Extracting the node first keeps the step alive while the map changes.
    void advance(qint64 ms)
    {
        const qint64 until = now_ + ms;
        while (!steps_.empty() && steps_.begin()->first <= until) {
            auto node = steps_.extract(steps_.begin());
            now_ = node.key();
            node.mapped()();
        }
        // Time ends at the target even when no step was due then.
        now_ = until;
    }

private:
    qint64 now_ = 0;
    std::multimap<qint64, std::function<void()>> steps_;
};

class OverlayRules : public ::testing::Test {
protected:
    TestClock clock;
    int changes = 0;
    // Declared after clock, so the schedule callback refers to a clock that already exists; each
    // change notification increments changes.
    OverlayPresenter overlay{clock.schedule(), [this] { ++changes; }};
};

TEST_F(OverlayRules, AnOrdinaryDictationShowsEachStageAndFadesOut)
{
    EXPECT_EQ(overlay.visibility(), Visibility::hidden);
    overlay.showRecording();
    EXPECT_EQ(overlay.state(), State::recording);
    EXPECT_EQ(overlay.visibility(), Visibility::shown);
    overlay.showTranscribing();
    EXPECT_EQ(overlay.state(), State::transcribing);
    overlay.hide();
    EXPECT_EQ(overlay.visibility(), Visibility::fadingOut);
    // The fade takes 150 ms: the overlay is still fading at 149 ms and hidden once the step runs
    // at 150 ms.
    clock.advance(149);
    EXPECT_EQ(overlay.visibility(), Visibility::fadingOut);
    clock.advance(1);
    EXPECT_EQ(overlay.visibility(), Visibility::hidden);
}

TEST_F(OverlayRules, APresentationDuringTheFadeOutStaysOnScreen)
{
    // Every way of presenting again within the fade: the old completion must
    // leave the new content alone (transcribing and a screenshot included).
    const std::function<void(OverlayPresenter&)> presentations[] = {
        [](OverlayPresenter& o) { o.showPreparing(); },
        [](OverlayPresenter& o) { o.showRecording(); },
        [](OverlayPresenter& o) { o.showTranscribing(); },
        [](OverlayPresenter& o) { o.setScreenshot(QImage(4, 4, QImage::Format_RGB32)); },
        [](OverlayPresenter& o) { o.showError("No speech detected. Try speaking louder.", 2.0); },
    };
    // In each round, hide starts a fade and the new presentation at 100 ms lands inside it. By 200
    // ms the old fade step has come due, yet the overlay must stay shown. The next hide plus 5000
    // ms then clears everything before the next round.
    for (const auto& present : presentations) {
        overlay.showRecording();
        overlay.hide();
        clock.advance(100);
        present(overlay);
        clock.advance(100);
        EXPECT_EQ(overlay.visibility(), Visibility::shown);
        overlay.hide();
        clock.advance(5000);
        EXPECT_EQ(overlay.visibility(), Visibility::hidden);
    }
}

TEST_F(OverlayRules, AMessageHidesAfterItsTimeUnlessSomethingNewerCame)
{
    overlay.showError("Transcription timed out. Try again.", 2.0);
    EXPECT_EQ(overlay.state(), State::error);
    EXPECT_EQ(overlay.message(), "Transcription timed out. Try again.");
    // 2.0 seconds means 2000 ms: the message is still shown at 1999 ms, and its hide at 2000 ms
    // starts the 150 ms fade, so the overlay is hidden at 2150 ms.
    clock.advance(1999);
    EXPECT_EQ(overlay.visibility(), Visibility::shown);
    clock.advance(1 + 150);
    EXPECT_EQ(overlay.visibility(), Visibility::hidden);

    // A new dictation before the message's time is up is not hidden by it.
    overlay.showError("first", 2.0);
    clock.advance(1000);
    // The recording starts at 1000 ms, and the message's timer at 2000 ms falls within the next
    // advance, yet it must leave the recording shown.
    overlay.showRecording();
    clock.advance(5000);
    EXPECT_EQ(overlay.visibility(), Visibility::shown);
    EXPECT_EQ(overlay.state(), State::recording);

    // Two messages: only the second one's time counts.
    overlay.showError("one", 2.0);
    clock.advance(1500);
    // The first message's timer, 500 ms after "two" appears, passes during the next advance
    // without effect. Only the timer of "two", 2000 ms after its own start, plus the fade, hides
    // the overlay.
    overlay.showError("two", 2.0);
    clock.advance(1000);
    EXPECT_EQ(overlay.visibility(), Visibility::shown);
    EXPECT_EQ(overlay.message(), "two");
    clock.advance(1000 + 150);
    EXPECT_EQ(overlay.visibility(), Visibility::hidden);
}

TEST_F(OverlayRules, TheThumbnailSurvivesTranscribingButNotAMessageOrANewRecording)
{
    overlay.showRecording();
    overlay.setScreenshot(QImage(8, 8, QImage::Format_RGB32));
    overlay.showTranscribing();
    // Transcribing keeps the thumbnail from the recording; the message and the next recording each
    // clear it.
    EXPECT_FALSE(overlay.screenshot().isNull());
    overlay.showError("Text copied to clipboard. Press Ctrl+V to paste.", 3.0);
    EXPECT_TRUE(overlay.screenshot().isNull());
    overlay.setScreenshot(QImage(8, 8, QImage::Format_RGB32));
    overlay.showRecording();
    EXPECT_TRUE(overlay.screenshot().isNull());
    // Only shows that some notification was sent, not how many.
    EXPECT_GT(changes, 0);
}

}  // namespace
