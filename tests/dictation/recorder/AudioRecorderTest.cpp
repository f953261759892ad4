/*
 * Drives AudioRecorder against a running sound server, controlled with the pactl, paplay and sox
 * command-line tools. sox writes test tones into a scratch directory and paplay plays them into a
 * virtual microphone's feed; the recorder's samples are then judged by length and RMS. Several
 * tests load extra server modules (a second remapped microphone, a pipe source nobody writes to)
 * or unload existing ones, to check how the recorder picks, follows and falls back between inputs.
 * Starting is asynchronous, so every start goes through the start helper, which waits for the
 * coroutine to finish. The level test calls the meter's hooks directly without audio.
 */
#include "dictation/AudioRecorder.h"

#include "base/WendleLog.h"
#include "platform/audio/MicrophoneCapture.h"
#include "support/TestSupport.h"

#include <QAudioDevice>
#include <QDir>
#include <QFile>
#include <QMediaDevices>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Sums squares in double and returns 0 for an empty vector, so a recording with no samples reads
// as silence instead of dividing by zero.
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
    // The outer optional says whether the coroutine has finished; the inner one is its result,
    // which is empty on success.
    std::optional<std::optional<RecordingError>> result;
    // The lambda coroutine is started but not awaited; it fills result once startRecording
    // completes, and the wait below polls for that.
    [](AudioRecorder& r, auto& out) -> QCoro::Task<void> { out = co_await r.startRecording(); }(recorder, result);
    EXPECT_TRUE(wendle::test::waitUntil([&] { return result.has_value(); }, std::chrono::seconds(15)));
    // A start that never finishes within 15 s is reported as an engine setup timeout, so callers
    // still receive an error.
    return result.value_or(RecordingError{RecordingError::Kind::engineSetupTimeout, {}});
}

// Plays a file into a virtual microphone's feed (the one "mic" hears unless
// told) and waits until it has played.
void playIntoMic(const QString& file, const QString& feed = QStringLiteral("micfeed"))
{
    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("--device=") + feed, file});
    ASSERT_TRUE(player.waitForStarted());
    ASSERT_TRUE(wendle::test::waitUntil([&] { return player.state() == QProcess::NotRunning; },
                                        std::chrono::seconds(60)));
    // A nonzero exit code means the file never reached the feed, so the test stops here rather
    // than judging silent samples.
    ASSERT_EQ(player.exitCode(), 0);
}

// Replaces OUT in the arguments with a path in the scratch directory and returns that path. A
// generated file can then be fed to another sox call or to playIntoMic.
QString sox(const QString& name, const QStringList& args)
{
    const QString path = QDir(wendle::test::scratchDir()).filePath(name);
    EXPECT_EQ(QProcess::execute(QStringLiteral("sox"), QStringList(args).replaceInStrings("OUT", path)), 0);
    return path;
}

// The bounds fit the 11 s clip: at least 10.7 × 16000 = 171200 samples and at most 14 × 16000 =
// 224000. A wrong sample rate, or twice the samples from keeping two channels, falls outside them.
TEST(AudioRecorderTest, RecordsTheMicrophoneAsSixteenKilohertzMono)
{
    AudioRecorder recorder;
    ASSERT_EQ(start(recorder), std::nullopt);
    EXPECT_TRUE(recorder.isRecording());
    playIntoMic(wendle::test::testdataPath("audio/jfk.wav"));
    const auto samples = recorder.stopRecording();
    EXPECT_FALSE(recorder.isRecording());
    // Stopping resets the level meter to zero.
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
    // sox -M merges two mono files into one stereo file, the first as left and the second as
    // right. opposite.wav therefore has cancelling channels and same.wav has identical ones.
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
    // A recorder that kept one channel would hear both files equally loud. With a mix, the
    // opposite-phase file must come out at least 20 times quieter than the in-phase one.
    EXPECT_LT(cancelled, reinforced / 20);
}

TEST(AudioRecorderTest, StartWhileRecordingKeepsTheSamples)
{
    AudioRecorder recorder;
    ASSERT_EQ(start(recorder), std::nullopt);
    playIntoMic(sox("short.wav", {"-n", "-r", "16000", "-c", "1", "OUT", "synth", "0.5", "sine", "300"}));
    // The second start returns no error and must keep what was already captured: 0.45 × 16000 =
    // 7200 samples of the half-second tone must remain.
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

// Trims pactl's output so that a name printed by get-default-source compares equal to a bare name.
QString pactl(const QStringList& args)
{
    return wendle::test::commandOutput(QStringLiteral("pactl"), args).trimmed();
}

// Waits until the sound server's default input is `name` and Qt lists it;
// what it is otherwise, and what inputs Qt lists, as the failure's message.
::testing::AssertionResult defaultInputIs(const QByteArray& name)
{
    const auto listed = [&] {
        for (const QAudioDevice& input : QMediaDevices::audioInputs()) {
            if (input.id() == name)
                return true;
        }
        return false;
    };
    // Both the sound server's default and Qt's device list must show the input before the wait
    // succeeds; on timeout the message lists both.
    if (wendle::test::waitUntil([&] { return pactl({"get-default-source"}).toUtf8() == name && listed(); },
                                std::chrono::seconds(30)))
        return ::testing::AssertionSuccess();
    QStringList inputs;
    for (const QAudioDevice& input : QMediaDevices::audioInputs())
        inputs.append(QString::fromUtf8(input.id()));
    return ::testing::AssertionFailure() << "the default input is " << pactl({"get-default-source"}).toStdString()
                                         << " of " << inputs.join(", ").toStdString();
}

// A second microphone, "other", hearing its own feed "otherfeed"; it is
// listed after "mic".
void addOtherMicrophone()
{
    // load-module prints the new module's index, so empty output means loading failed. The null
    // sink otherfeed is the feed, and the remap source other hears its monitor.
    ASSERT_FALSE(pactl({"load-module", "module-null-sink", "sink_name=otherfeed"}).isEmpty());
    ASSERT_FALSE(pactl({"load-module", "module-remap-source", "master=otherfeed.monitor", "source_name=other"}).isEmpty());
}

QString logText()
{
    // An unreadable log gives an empty string, so the contains() checks on it fail instead of
    // throwing.
    QFile file(WendleLog::path());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A source that opens and never delivers: a pipe nobody writes to, chosen as
// the default input.
void makeStalledDefaultInput()
{
    const QString fifo = QDir(wendle::test::scratchDir()).filePath(QStringLiteral("stalled.fifo"));
    // The pipe source expects raw 16 kHz mono s16le from the FIFO. Since nothing writes to it, the
    // source can be opened but yields no audio.
    ASSERT_FALSE(pactl({"load-module", "module-pipe-source", "source_name=stalled", "file=" + fifo, "format=s16le",
                        "rate=16000", "channels=1"}).isEmpty());
    ASSERT_EQ(QProcess::execute(QStringLiteral("pactl"), {"set-default-source", "stalled"}), 0);
    ASSERT_TRUE(defaultInputIs("stalled"));
}

TEST(AudioRecorderTest, AStalledDefaultInputGivesWayToTheNextOne)
{
    WendleLog::setPath(QDir(wendle::test::scratchDir()).filePath(QStringLiteral("stalled.log")));
    ASSERT_NO_FATAL_FAILURE(makeStalledDefaultInput());

    AudioRecorderTimings timings;
    // A 3 s start timeout keeps the stall short and stays within start()'s own 15 s wait.
    timings.startTimeout = std::chrono::seconds(3);
    AudioRecorder recorder(timings);
    const auto error = start(recorder);
    ASSERT_FALSE(error) << error->userText().toStdString();
    EXPECT_TRUE(recorder.isRecording());
    // The log line shows the start succeeded by falling back to another input after the default
    // timed out.
    EXPECT_TRUE(logText().contains(QStringLiteral("Default device timed out \u2014 retrying with ")));
    playIntoMic(wendle::test::testdataPath("audio/jfk.wav"));
    EXPECT_GT(rms(recorder.stopRecording()), 0.05) << "the microphone after the stalled default";
}

TEST(AudioRecorderTest, AStalledMicrophoneNeverGivesWayToAnOutputsMonitor)
{
    WendleLog::setPath(QDir(wendle::test::scratchDir()).filePath(QStringLiteral("monitor.log")));
    // The only microphone goes; what is left are the outputs' monitors (which
    // a sound server may list as inputs) and the stalled microphone.
    ASSERT_EQ(QProcess::execute(QStringLiteral("pactl"), {"unload-module", "module-remap-source"}), 0);
    ASSERT_NO_FATAL_FAILURE(makeStalledDefaultInput());
    QStringList inputs;
    for (const QAudioDevice& input : QMediaDevices::audioInputs())
        inputs.append(QString::fromUtf8(input.id()));

    // Asks the capture layer directly which input follows the default. With the microphone gone,
    // only monitors and the stalled source remain, so it must find none.
    audio::MicrophoneCapture capture;
    const QAudioDevice next = capture.nextInput(audio::MicrophoneCapture::defaultInput());
    EXPECT_TRUE(next.isNull()) << "fell back on " << next.id().toStdString();

    // Something plays, so a recording of the output would not be silence.
    QProcess player;
    // With audio playing on the speaker, a monitor source would deliver samples and let the start
    // succeed. A fallback onto a monitor would therefore show up as a missing error.
    player.start(QStringLiteral("paplay"), {QStringLiteral("--device=speaker"),
                                            wendle::test::testdataPath("audio/jfk.wav")});
    ASSERT_TRUE(player.waitForStarted());
    AudioRecorderTimings timings;
    timings.startTimeout = std::chrono::seconds(2);
    AudioRecorder recorder(timings);
    const auto error = start(recorder);
    player.kill();
    player.waitForFinished();
    ASSERT_TRUE(error) << "recorded one of " << inputs.join(", ").toStdString();
    // With nothing to fall back on, the stall surfaces as engineSetupTimeout with its user-facing
    // text, and the recorder is left stopped and empty.
    EXPECT_EQ(error->kind, RecordingError::Kind::engineSetupTimeout);
    EXPECT_EQ(error->userText(), QStringLiteral("Audio engine took too long to start. Try again."));
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_TRUE(recorder.stopRecording().empty());
    EXPECT_TRUE(logText().contains(QStringLiteral("Default device timed out and no other input available")));
}

TEST(AudioRecorderTest, RecordsTheInputChosenAsDefaultNotTheFirstListed)
{
    ASSERT_NO_FATAL_FAILURE(addOtherMicrophone());
    // The default is switched to other before starting, and speech plays only into otherfeed. A
    // recorder that took the first listed input, mic, would capture silence.
    ASSERT_EQ(QProcess::execute(QStringLiteral("pactl"), {"set-default-source", "other"}), 0);
    ASSERT_TRUE(defaultInputIs("other"));
    AudioRecorder recorder;
    ASSERT_EQ(start(recorder), std::nullopt);
    playIntoMic(wendle::test::testdataPath("audio/jfk.wav"), QStringLiteral("otherfeed"));
    EXPECT_GT(rms(recorder.stopRecording()), 0.05) << "the speech only the default input heard";
}

TEST(AudioRecorderTest, ChoosingAnotherDefaultInputMovesTheRecordingThere)
{
    ASSERT_NO_FATAL_FAILURE(addOtherMicrophone());
    ASSERT_TRUE(defaultInputIs("mic"));
    AudioRecorder recorder;
    ASSERT_EQ(start(recorder), std::nullopt);
    // Changing the default while recording must not stop the recording. processEvents lets the
    // recorder handle the change before the check.
    ASSERT_EQ(QProcess::execute(QStringLiteral("pactl"), {"set-default-source", "other"}), 0);
    ASSERT_TRUE(defaultInputIs("other"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.isRecording()) << "the recording goes on";
    playIntoMic(wendle::test::testdataPath("audio/jfk.wav"), QStringLiteral("otherfeed"));
    const std::vector<float> samples = recorder.stopRecording();
    ASSERT_GE(samples.size(), size_t(11 * 16000));
    // Only the last 10 s are judged: the start came from mic, which heard nothing, while the clip
    // on otherfeed fills the end. At least 11 × 16000 samples are required so this slice exists.
    const std::vector<float> tail(samples.end() - 10 * 16000, samples.end());
    EXPECT_GT(rms(tail), 0.05) << "the speech on the new default input was recorded";
}

TEST(AudioRecorderTest, LosingTheRecordedInputGoesOnWithTheNextOne)
{
    // A second microphone hearing the same feed.
    ASSERT_FALSE(pactl({"load-module", "module-remap-source", "master=micfeed.monitor", "source_name=spare"}).isEmpty());
    ASSERT_TRUE(defaultInputIs("mic"));
    AudioRecorder recorder;
    ASSERT_EQ(start(recorder), std::nullopt);
    playIntoMic(sox("before.wav", {"-n", "-r", "16000", "-c", "1", "OUT", "synth", "1", "sine", "300", "vol", "0.5"}));
    // Finds the module that created mic. list short modules gives one tab-separated line per
    // module with its index first, and the line whose arguments contain source_name=mic is picked.
    const QString micModule = pactl({"list", "short", "modules"}).split('\n').filter("source_name=mic").value(0).section('\t', 0, 0);
    ASSERT_FALSE(micModule.isEmpty());
    ASSERT_EQ(QProcess::execute(QStringLiteral("pactl"), {"unload-module", micModule}), 0);
    // Waits for Qt's default input to move off mic, which shows the source is really gone before
    // the recorder is checked.
    ASSERT_TRUE(wendle::test::waitUntil([&] { return QMediaDevices::defaultAudioInput().id() != "mic"; },
                                        std::chrono::seconds(30)));
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.isRecording()) << "the recording goes on";
    playIntoMic(wendle::test::testdataPath("audio/jfk.wav"));
    const std::vector<float> samples = recorder.stopRecording();
    ASSERT_GE(samples.size(), size_t(11 * 16000));
    const std::vector<float> tail(samples.end() - 10 * 16000, samples.end());
    EXPECT_GT(rms(tail), 0.05) << "the speech after the switch was recorded";
}

TEST(AudioRecorderTest, MissingMicrophoneIsReported)
{
    // Unloading by module name removes every remap source and null sink, leaving no microphone at
    // all.
    ASSERT_EQ(QProcess::execute(QStringLiteral("pactl"), {"unload-module", "module-remap-source"}), 0);
    ASSERT_EQ(QProcess::execute(QStringLiteral("pactl"), {"unload-module", "module-null-sink"}), 0);
    AudioRecorderTimings timings;
    timings.startTimeout = std::chrono::milliseconds(500);
    AudioRecorder recorder(timings);
    const auto error = start(recorder);
    ASSERT_TRUE(error);
    // Either kind is accepted, because with nothing to record from the start may fail at once or
    // run into the 500 ms timeout.
    EXPECT_TRUE(error->kind == RecordingError::Kind::noMicrophone
                || error->kind == RecordingError::Kind::engineSetupTimeout)
        << error->userText().toStdString();
    EXPECT_FALSE(recorder.isRecording());
}

// The meter's hooks are called directly on a recorder that was never started, so only the level
// arithmetic is under test.
TEST(AudioRecorderLevelTest, RisesAtOnceFallsGentlyAndDecaysWhenStale)
{
    AudioRecorder recorder;
    recorder.applyBlockLevel(0.1f, 0.02f);  // peak × 4 = 0.4 beats rms × 12 = 0.24
    EXPECT_FLOAT_EQ(recorder.currentLevel(), 0.4f);
    recorder.applyBlockLevel(0.5f, 0.1f);  // capped at 1
    EXPECT_FLOAT_EQ(recorder.currentLevel(), 1.0f);
    recorder.applyBlockLevel(0.6f, 0.2f);  // as loud again: the level stays at 1
    EXPECT_FLOAT_EQ(recorder.currentLevel(), 1.0f);
    recorder.applyBlockLevel(0.0f, 0.0f);  // quieter: 30 % of the way down
    EXPECT_FLOAT_EQ(recorder.currentLevel(), 0.7f);
    // Every block counts as a reading, also the one that left the level at 1.
    EXPECT_EQ(recorder.levelReadings(), 4u);
    // Decay only applies while recording.
    recorder.decayLevel(1'000'000);
    EXPECT_FLOAT_EQ(recorder.currentLevel(), 0.7f);
    EXPECT_EQ(recorder.levelReadings(), 4u) << "a decay is no reading";
}

}  // namespace
