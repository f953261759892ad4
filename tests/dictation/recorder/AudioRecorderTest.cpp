#include "dictation/AudioRecorder.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>

namespace {

double rms(const std::vector<float>& samples)
{
    double sum = 0;
    for (const float s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

// Starts the recorder and waits for the start to complete.
std::optional<RecordingError> start(AudioRecorder& recorder)
{
    std::optional<std::optional<RecordingError>> result;
    [](AudioRecorder& r, auto& out) -> QCoro::Task<void> { out = co_await r.startRecording(); }(recorder, result);
    EXPECT_TRUE(wendle::test::waitUntil([&] { return result.has_value(); }, std::chrono::seconds(15)));
    return result.value_or(RecordingError{RecordingError::Kind::engineSetupTimeout, {}});
}

// Plays a file into the virtual microphone and waits until it has played.
void playIntoMic(const QString& file)
{
    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("--device=micfeed"), file});
    ASSERT_TRUE(player.waitForStarted());
    ASSERT_TRUE(wendle::test::waitUntil([&] { return player.state() == QProcess::NotRunning; },
                                        std::chrono::seconds(60)));
    ASSERT_EQ(player.exitCode(), 0);
}

QString sox(const QString& name, const QStringList& args)
{
    const QString path = QDir(wendle::test::scratchDir()).filePath(name);
    EXPECT_EQ(QProcess::execute(QStringLiteral("sox"), QStringList(args).replaceInStrings("OUT", path)), 0);
    return path;
}

TEST(AudioRecorderTest, RecordsTheMicrophoneAsSixteenKilohertzMono)
{
    AudioRecorder recorder;
    ASSERT_EQ(start(recorder), std::nullopt);
    EXPECT_TRUE(recorder.isRecording());
    playIntoMic(wendle::test::testdataPath("audio/jfk.wav"));
    const auto samples = recorder.stopRecording();
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(recorder.currentLevel(), 0.0f);
    // 11 s of speech, plus what was captured around it.
    EXPECT_GE(samples.size(), size_t(10.7 * 16000));
    EXPECT_LE(samples.size(), size_t(14.0 * 16000));
    EXPECT_GT(rms(samples), 0.05);
    // Everything was handed over: the next stop gives nothing.
    EXPECT_TRUE(recorder.stopRecording().empty());
}

TEST(AudioRecorderTest, StereoInputIsMixedDownNotTakenFromOneChannel)
{
    // Left and right in opposite phase: the mix is silent, either channel alone is loud.
    const QString mono = sox("tone.wav", {"-n", "-r", "48000", "-c", "1", "OUT", "synth", "1.5", "sine", "440", "vol", "0.5"});
    const QString inverted = sox("inverted.wav", {mono, "OUT", "vol", "-1"});
    const QString opposite = sox("opposite.wav", {"-M", mono, inverted, "OUT"});
    const QString same = sox("same.wav", {"-M", mono, mono, "OUT"});

    AudioRecorder recorder;
    ASSERT_EQ(start(recorder), std::nullopt);
    playIntoMic(opposite);
    const double cancelled = rms(recorder.stopRecording());
    ASSERT_EQ(start(recorder), std::nullopt);
    playIntoMic(same);
    const double reinforced = rms(recorder.stopRecording());
    EXPECT_GT(reinforced, 0.1);
    EXPECT_LT(cancelled, reinforced / 20);
}

TEST(AudioRecorderTest, StartWhileRecordingKeepsTheSamples)
{
    AudioRecorder recorder;
    ASSERT_EQ(start(recorder), std::nullopt);
    playIntoMic(sox("short.wav", {"-n", "-r", "16000", "-c", "1", "OUT", "synth", "0.5", "sine", "300"}));
    ASSERT_EQ(start(recorder), std::nullopt);  // already recording: goes on
    const auto samples = recorder.stopRecording();
    EXPECT_GE(samples.size(), size_t(0.45 * 16000));
}

TEST(AudioRecorderTest, StopWithoutStartGivesNothing)
{
    AudioRecorder recorder;
    EXPECT_TRUE(recorder.stopRecording().empty());
    EXPECT_EQ(recorder.currentLevel(), 0.0f);
}

TEST(AudioRecorderTest, MissingMicrophoneIsReported)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("pactl"), {"unload-module", "module-remap-source"}), 0);
    ASSERT_EQ(QProcess::execute(QStringLiteral("pactl"), {"unload-module", "module-null-sink"}), 0);
    AudioRecorderTimings timings;
    timings.startTimeout = std::chrono::milliseconds(500);
    AudioRecorder recorder(timings);
    const auto error = start(recorder);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->kind == RecordingError::Kind::noMicrophone
                || error->kind == RecordingError::Kind::engineSetupTimeout)
        << error->userText().toStdString();
    EXPECT_FALSE(recorder.isRecording());
}

TEST(AudioRecorderLevelTest, RisesAtOnceFallsGentlyAndDecaysWhenStale)
{
    AudioRecorder recorder;
    recorder.applyBlockLevel(0.1f, 0.02f);  // peak × 4 = 0.4 beats rms × 12 = 0.24
    EXPECT_FLOAT_EQ(recorder.currentLevel(), 0.4f);
    recorder.applyBlockLevel(0.5f, 0.1f);  // capped at 1
    EXPECT_FLOAT_EQ(recorder.currentLevel(), 1.0f);
    recorder.applyBlockLevel(0.0f, 0.0f);  // quieter: 30 % of the way down
    EXPECT_FLOAT_EQ(recorder.currentLevel(), 0.7f);
    // Decay only applies while recording.
    recorder.decayLevel(1'000'000);
    EXPECT_FLOAT_EQ(recorder.currentLevel(), 0.7f);
}

}  // namespace
