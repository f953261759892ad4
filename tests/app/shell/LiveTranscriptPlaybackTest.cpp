// A transcript's read-aloud button over the app's real speech playback (the
// system voice on the test's PulseAudio): which source counts as the
// transcript's, and play, pause, resume and stop.
#include "app/WendleLog.h"
#include "app/shell/LiveTranscriptPlayback.h"
#include "support/TestSupport.h"
#include "tts/TTSAudioCache.h"
#include "tts/TTSTelemetry.h"
#include "tts/playback/TTSPlaybackController.h"
#include "tts/providers/EspeakEngine.h"
#include "tts/providers/SystemVoiceProvider.h"
#include "tts/providers/TTSEngineRegistry.h"

#include <gtest/gtest.h>

using wendle::test::waitUntil;

namespace {

class LiveTranscriptPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WendleLog::setPath(wendle::test::scratchDir() + QStringLiteral("/wendle.log"));
        controller = std::make_unique<TTSPlaybackController>(
            TTSPlaybackDependencies{&registry, &cache, &systemVoice, &telemetry});
        controller->setVoice(EspeakEngine::fallbackVoice());
        playback = std::make_unique<LiveTranscriptPlayback>(*controller);
        QObject::connect(playback.get(), &TranscriptPlayback::stateChanged, [this] { ++changes; });
    }

    TTSEngineRegistry registry;
    TTSAudioCache cache{wendle::test::scratchDir() + QStringLiteral("/cache")};
    SystemVoiceProvider systemVoice;
    TTSTelemetry telemetry;
    std::unique_ptr<TTSPlaybackController> controller;
    std::unique_ptr<LiveTranscriptPlayback> playback;
    int changes = 0;
};

TEST_F(LiveTranscriptPlaybackTest, PlaysPausesResumesAndStopsTheTranscriptSource)
{
    const QString text = QStringLiteral("We choose to go to the moon in this decade and do the other things, not because "
                                        "they are easy, but because they are hard.");
    const QString source = QStringLiteral("0F2C1A9E-6B0D-4C55-9B8E-3D1F00A1B2C3-transcript");
    EXPECT_EQ(playback->currentTranscriptSource(), std::nullopt);

    playback->play(text, source, QStringLiteral("moon.wav"));
    EXPECT_GT(changes, 0);
    ASSERT_TRUE(controller->currentSource());
    EXPECT_EQ(controller->currentSource()->kind, TTSSource::Kind::fileTranscript);
    EXPECT_EQ(controller->currentSource()->title, "moon.wav");
    EXPECT_EQ(controller->currentText(), text);
    EXPECT_EQ(playback->currentTranscriptSource(), source);
    EXPECT_TRUE(waitUntil([&] { return playback->isPlaying(); }));

    playback->togglePlayPause();
    EXPECT_TRUE(waitUntil([&] { return !playback->isPlaying() && controller->isPaused(); }));
    EXPECT_EQ(playback->currentTranscriptSource(), source) << "a paused transcript stays the current one";
    playback->togglePlayPause();
    EXPECT_TRUE(waitUntil([&] { return playback->isPlaying(); }));

    playback->stop();
    EXPECT_TRUE(waitUntil([&] { return !playback->isPlaying(); }));

    // Anything else being read is not a transcript's.
    controller->play(QStringLiteral("A note."), TTSSource{TTSSource::Kind::note, source, QStringLiteral("Note")});
    EXPECT_EQ(playback->currentTranscriptSource(), std::nullopt);
    controller->stop();
}

}  // namespace
