// A whole dictation on real parts: the X server sees the shortcut, PulseAudio
// carries a recording into the virtual microphone, and the controller hands
// the samples on. Only the recogniser, the text passes, the overlay and the
// paste into another app are scripted.
#include "dictation/controller/ScriptedDictation.h"

#include "dictation/AudioRecorder.h"
#include "dictation/DictationAudioStore.h"
#include "dictation/DictationController.h"
#include "dictation/HotkeyManager.h"
#include "dictation/X11ShortcutBackend.h"
#include "platform/x11/GlobalShortcuts.h"

#include "dictation/QtPrinters.h"
#include "support/MicFeed.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using wendle::test::MicFeed;

void xdotool(const QStringList& args)
{
    // The assertion fails the test if xdotool exits with any status but 0; inside this void helper
    // it returns only from the helper, so the calling test carries on.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), args), 0);
}

class EndToEndDictationTest : public ::testing::Test {
protected:
    // Uses the real recorder and a HotkeyManager over the X11 backend, with the rest scripted.
    // Retaining audio makes the controller hand the clip store something to check. The identity
    // grammar function keeps the delivered text equal to the scripted answer if the pass is
    // applied.
    void build(const HotkeyConfig& config)
    {
        host.config = config;
        host.retainAudio = true;
        models.answerText = QStringLiteral("And so my fellow Americans ask not what your country can do for you.");
        passes.grammar = [](const QString& text) { return text; };
        auto hotkeys = std::make_unique<HotkeyManager>(std::make_unique<X11ShortcutBackend>());
        controller = std::make_unique<DictationController>(
            DictationServices{host, models, passes, overlay, screenshots, delivery, clips},
            std::make_unique<AudioRecorder>(), std::move(hotkeys), DictationController::Options{});
    }

    void expectDelivered()
    {
        // One history entry marks a finished dictation; the 30-second limit leaves room for the
        // whole file to play plus transcription.
        ASSERT_TRUE(wendle::test::waitUntil([&] { return host.history.size() == 1; }, std::chrono::seconds(30)));
        ASSERT_EQ(models.receivedSamples.size(), 1u);
        // The speech the microphone heard lasts as long as the file; the
        // moments before and after it depend on how busy the machine is.
        const auto& audio = models.lastAudio;
        // Samples above 0.01 count as speech. The span runs from the first loud sample to one past
        // the last, because last.base() points just after the sample last finds.
        const auto loud = [](float s) { return std::abs(s) > 0.01f; };
        const auto first = std::find_if(audio.begin(), audio.end(), loud);
        const auto last = std::find_if(audio.rbegin(), audio.rend(), loud);
        ASSERT_NE(first, audio.end());
        // If the first loud sample is index 8000 and the last is 183999, the span is 176000
        // samples, or 11.0 seconds.
        const double speech = double(std::distance(first, last.base())) / 16000.0;
        EXPECT_NEAR(speech, 11.0, 0.3);
        // Bounds the silence around the speech: with 11 s of speech the whole capture must be
        // under 16 s.
        EXPECT_LT(double(audio.size()) / 16000.0, speech + 5.0);
        EXPECT_EQ(passes.grammarCalls.size(), 1);
        // Delivery gets the text with a trailing space while the history entry keeps it bare.
        EXPECT_EQ(delivery.injected, QStringList{models.answerText + ' '});
        EXPECT_EQ(host.history[0].text, models.answerText);
        EXPECT_EQ(host.stateHistory,
                  (QList<DictationState>{DictationState::Recording, DictationState::Transcribing,
                                         DictationState::Injecting, DictationState::Idle}));
        // The clip is looked up only after the store's queued background work is done, and it must
        // hold exactly the samples the recogniser was given.
        clips.waitForBackgroundWork();
        const auto clip = clips.load(host.history[0].id);
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->size(), models.receivedSamples[0]);
    }

    ScriptedHost host;
    ScriptedModels models;
    ScriptedPasses passes;
    ScriptedOverlay overlay;
    ScriptedScreenshots screenshots;
    ScriptedDelivery delivery;
    DictationAudioStore clips{wendle::test::scratchDir() + QStringLiteral("/clips")};
    std::unique_ptr<DictationController> controller;
};

TEST_F(EndToEndDictationTest, HoldingTheDefaultShortcutDictatesWhatTheMicrophoneHears)
{
    build(HotkeyConfig::defaultConfig());
    MicFeed mic;
    // The keys stay held for the whole playback, so the recording covers the file, and releasing
    // them ends it.
    xdotool({"keydown", "alt", "keydown", "shift"});
    ASSERT_TRUE(wendle::test::waitUntil([&] { return host.state == DictationState::Recording; }));
    ASSERT_TRUE(mic.play(wendle::test::testdataPath("audio/jfk.wav")));
    xdotool({"keyup", "shift", "keyup", "alt"});
    expectDelivered();
}

TEST_F(EndToEndDictationTest, HandsFreeShortcutTogglesTheSameDictation)
{
    build(HotkeyConfig{HotkeyConfig::defaultConfig().pushToTalk,
                       HotkeyBinding{{HotkeyModifierKey::control, HotkeyModifierKey::option}, HotkeyKey{49}}});
    MicFeed mic;
    // A "key" step presses and releases at once, so the first press toggles recording on and the
    // second toggles it off.
    xdotool({"key", "ctrl+alt+space"});
    ASSERT_TRUE(wendle::test::waitUntil([&] { return host.state == DictationState::Recording; }));
    ASSERT_TRUE(mic.play(wendle::test::testdataPath("audio/jfk.wav")));
    xdotool({"key", "ctrl+alt+space"});
    expectDelivered();
}

TEST_F(EndToEndDictationTest, AShortcutHeldByAnotherAppIsReportedAsAConflict)
{
    // Another X client grabs a chord before the controller is built, and the test expects the
    // controller to report a chord conflict while that grab is held.
    x11::GlobalShortcuts otherApp;
    ASSERT_EQ(otherApp.grab(1, 65, x11::control | x11::alt), x11::GlobalShortcuts::GrabResult::grabbed);
    build(HotkeyConfig{HotkeyConfig::defaultConfig().pushToTalk,
                       HotkeyBinding{{HotkeyModifierKey::control, HotkeyModifierKey::option}, HotkeyKey{49}}});
    EXPECT_EQ(host.chordConflict, true);
    // The modifier-only push-to-talk still works.
    xdotool({"keydown", "alt", "keydown", "shift"});
    EXPECT_TRUE(wendle::test::waitUntil([&] { return host.state == DictationState::Recording; }));
    xdotool({"keyup", "shift", "keyup", "alt"});
    // No audio is played here, so the test checks only that releasing the keys moves the state
    // away from Recording.
    EXPECT_TRUE(wendle::test::waitUntil([&] { return host.state != DictationState::Recording; }));
}

}  // namespace
