// The read-aloud buttons' playback over the app's real speech playback (the
// system voice on the test's PulseAudio): which source counts as a button's,
// and play, pause, resume and stop.
#include "base/WendleLog.h"
#include "support/TestSupport.h"
#include "tts/TTSAudioCache.h"
#include "tts/TTSTelemetry.h"
#include "tts/playback/LiveReadAloudPlayback.h"
#include "tts/playback/TTSPlaybackController.h"
#include "tts/providers/EspeakEngine.h"
#include "tts/providers/SystemVoiceProvider.h"
#include "tts/providers/TTSEngineRegistry.h"

#include <gtest/gtest.h>

using wendle::test::waitUntil;

namespace {

// Builds a real playback controller with its registry, cache, system voice and telemetry, set to
// the fallback system voice, and wraps it in LiveReadAloudPlayback; changes counts stateChanged
// emissions.
class LiveReadAloudPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WendleLog::setPath(wendle::test::scratchDir() + QStringLiteral("/wendle.log"));
        controller = std::make_unique<TTSPlaybackController>(
            TTSPlaybackDependencies{&registry, &cache, &systemVoice, &telemetry});
        controller->setVoice(EspeakEngine::fallbackVoice());
        playback = std::make_unique<LiveReadAloudPlayback>(*controller);
        QObject::connect(playback.get(), &ReadAloudPlayback::stateChanged, [this] { ++changes; });
    }

    TTSEngineRegistry registry;
    // The audio cache lives in the scratch folder, away from the user's own cache.
    TTSAudioCache cache{wendle::test::scratchDir() + QStringLiteral("/cache")};
    SystemVoiceProvider systemVoice;
    TTSTelemetry telemetry;
    std::unique_ptr<TTSPlaybackController> controller;
    std::unique_ptr<LiveReadAloudPlayback> playback;
    // Counts stateChanged emissions of the playback wrapper.
    int changes = 0;
};

TEST_F(LiveReadAloudPlaybackTest, PlaysPausesResumesAndStopsASource)
{
    const QString text = QStringLiteral("We choose to go to the moon in this decade and do the other things, not because "
                                        "they are easy, but because they are hard.");
    const QString id = QStringLiteral("0F2C1A9E-6B0D-4C55-9B8E-3D1F00A1B2C3-transcript");
    const TTSSource source{TTSSource::Kind::fileTranscript, id, QStringLiteral("moon.wav")};
    // Before any play call there is no current source.
    EXPECT_EQ(playback->currentSource(), std::nullopt);

    playback->play(text, source);
    // Checked right after play with no wait, so stateChanged has already fired by the time play
    // returns.
    EXPECT_GT(changes, 0);
    ASSERT_TRUE(controller->currentSource());
    EXPECT_EQ(controller->currentSource()->kind, TTSSource::Kind::fileTranscript);
    EXPECT_EQ(controller->currentSource()->title, "moon.wav");
    EXPECT_EQ(controller->currentText(), text);
    EXPECT_EQ(playback->currentSource(), source);
    EXPECT_TRUE(waitUntil([&] { return playback->isPlaying(); }));
    // Only kind and id identify a source; a changed title is still the same source.
    EXPECT_TRUE(playback->isPlayingSource(TTSSource{source.kind, id, QStringLiteral("renamed.wav")}))
        << "the title does not count";

    playback->togglePlayPause();
    // Pausing stops playing but keeps the controller paused on the source.
    EXPECT_TRUE(waitUntil([&] { return !playback->isPlaying() && controller->isPaused(); }));
    EXPECT_EQ(playback->currentSource(), source) << "a paused transcript stays the current one";
    // isPlayingSource also requires active playback, so a paused source is current but not
    // playing.
    EXPECT_FALSE(playback->isPlayingSource(source));
    playback->togglePlayPause();
    EXPECT_TRUE(waitUntil([&] { return playback->isPlaying(); }));

    playback->stop();
    EXPECT_TRUE(waitUntil([&] { return !playback->isPlaying(); }));
    // After stop no source is current.
    EXPECT_EQ(playback->currentSource(), std::nullopt);

    // Another kind under the same id is not the transcript.
    controller->play(text, TTSSource{TTSSource::Kind::note, id, QStringLiteral("Note")});
    // Same id with the note kind differs from the fileTranscript source.
    EXPECT_NE(playback->currentSource(), source);
    EXPECT_TRUE(waitUntil([&] { return playback->isPlaying(); }));
    EXPECT_FALSE(playback->isPlayingSource(source));
    controller->stop();
}

}  // namespace
