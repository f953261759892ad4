// The meeting recorder on a private PulseAudio server: the monitor of the
// "speaker" sink is the system audio, the "mic" source (fed through the
// "micfeed" sink) the microphone.

#include "SoundServerPlay.h"
#include "WavReading.h"

#include "base/WendleLog.h"
#include "meetings/recording/MeetingMixer.h"
#include "meetings/recording/MeetingRecorder.h"
#include "meetings/recording/MeetingRecorderError.h"
#include "meetings/recording/RiffFloatWriter.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <numbers>

using namespace wendle::test;

namespace {

// The strength of one frequency in a stretch of samples, relative to the
// stretch's energy (1 for a pure tone, near 0 when absent).
double toneShare(const std::vector<float>& samples, std::size_t from, std::size_t to, double frequency)
{
    // Correlates the stretch with a cosine and a sine at the given frequency, which recovers the
    // tone's amplitude whatever its phase, and sums the energy alongside.
    double re = 0, im = 0, energy = 0;
    for (std::size_t i = from; i < to && i < samples.size(); ++i) {
        // The phase assumes a 16000 Hz sample rate, the rate every recording and file in these
        // tests uses.
        const double phase = 2 * std::numbers::pi * frequency * double(i) / 16000.0;
        re += samples[i] * std::cos(phase);
        im += samples[i] * std::sin(phase);
        energy += double(samples[i]) * samples[i];
    }
    // n counts only the samples actually summed, so a range running past the end is measured over
    // the samples that exist.
    const double n = double(std::min(to, samples.size()) - from);
    // For a sine of amplitude A over n samples, re²+im² is about (A·n/2)² and energy about A²·n/2,
    // so 2·(A²n²/4)/(n·A²n/2) gives 1. Silence returns 0 instead of dividing by zero.
    return energy > 0 ? 2 * (re * re + im * im) / (n * energy) : 0;
}

double rms(const std::vector<float>& samples, std::size_t from, std::size_t to)
{
    double sum = 0;
    for (std::size_t i = from; i < to && i < samples.size(); ++i)
        sum += double(samples[i]) * samples[i];
    // The max with 1 keeps an empty range from dividing by zero, so it yields 0.
    return std::sqrt(sum / double(std::max<std::size_t>(1, std::min(to, samples.size()) - from)));
}

}  // namespace

TEST(MeetingMixing, FlushesCarryTheSurplusAndPadOnlyASilentSource)
{
    // Each case feeds a number of constant samples from each source and says whether the flush is
    // the last one. It then gives the expected mix length and what each source still holds
    // afterwards.
    struct Case {
        const char* name;
        std::size_t system, microphone;
        bool final;
        std::size_t written, carriedSystem, carriedMicrophone;
    };
    // Traced: 8000 system against 7000 microphone mixes 7000 and carries 1000. A source with
    // nothing is treated as silence, so the other one is mixed whole. In the last row, 40000
    // against 100 writes 24000 and keeps 16000, so the table sets a carry limit of one second at
    // 16 kHz.
    const Case cases[] = {
        {"jitter is carried", 8000, 7000, false, 7000, 1000, 0},
        {"silent microphone is padded", 8000, 0, false, 8000, 0, 0},
        {"silent system audio is padded", 0, 3000, false, 3000, 0, 0},
        {"the last flush mixes everything", 8000, 7000, true, 8000, 0, 0},
        {"a surplus past the carry limit goes out", 40000, 100, false, 40000 - 16000, 16000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeetingMixer mixer;
        const std::vector<float> system(c.system, 0.25f), microphone(c.microphone, 0.5f);
        mixer.appendSystem(system.data(), system.size());
        mixer.appendMicrophone(microphone.data(), microphone.size());
        const MeetingMixer::Flush flush = mixer.take(c.final);
        EXPECT_EQ(flush.mix.size(), c.written);
        EXPECT_EQ(mixer.pendingSystem(), c.carriedSystem);
        EXPECT_EQ(mixer.pendingMicrophone(), c.carriedMicrophone);
        // The 0.25 + 0.5 = 0.75 sum is checked only when both sources gave samples. It stays below
        // 1, so the scaling tested next does not touch it.
        if (c.system && c.microphone && c.written) {
            EXPECT_FLOAT_EQ(flush.mix.front(), 0.75f);
        }
    }
}

TEST(MeetingMixing, LoudMixesAreScaledToFullLevel)
{
    struct Case {
        float system, microphone, expected;
    };
    // 0.8 + 0.8 = 1.6 must come out as 1.0 and 0.5 + 0.5 stays 1.0. 0.2 + 0.3 = 0.5 is left as it
    // is.
    for (const Case& c : {Case{0.8f, 0.8f, 1.0f}, Case{0.5f, 0.5f, 1.0f}, Case{0.2f, 0.3f, 0.5f}}) {
        MeetingMixer mixer;
        const std::vector<float> system{c.system, c.system / 2}, microphone{c.microphone, c.microphone / 2};
        mixer.appendSystem(system.data(), 2);
        mixer.appendMicrophone(microphone.data(), 2);
        const auto flush = mixer.take(false);
        // The second sample is half the first in each source, so it must come out at exactly half.
        // This shows one gain, set by the peak, scales the whole flush: 0.8 scaled by 1/1.6 gives
        // 0.5.
        EXPECT_FLOAT_EQ(flush.mix[0], c.expected);
        EXPECT_FLOAT_EQ(flush.mix[1], c.expected / 2);
    }
}

TEST(RiffFloatWriting, FileIsValidAfterEveryAppend)
{
    const QString path = QDir(scratchDir()).filePath("out.wav");
    RiffFloatWriter writer;
    ASSERT_TRUE(writer.open(path, 16000));
    std::vector<float> written;
    for (int round = 1; round <= 3; ++round) {
        // Round r appends r·100 samples of 0.1·r, so the file holds 100, then 300, then 600
        // samples.
        const std::vector<float> chunk(std::size_t(round * 100), 0.1f * float(round));
        ASSERT_TRUE(writer.append(chunk));
        written.insert(written.end(), chunk.begin(), chunk.end());
        qint64 size = 0;
        // The file is reread after every append, so the headers must already be correct while the
        // writer is still open.
        const auto wav = readFloatWav(path, &size);
        ASSERT_TRUE(wav);
        // A format tag of 3 means IEEE float samples, matching the 32 bits per sample checked
        // below.
        EXPECT_EQ(wav->formatTag, 3);
        EXPECT_EQ(wav->channels, 1);
        EXPECT_EQ(wav->sampleRate, 16000);
        EXPECT_EQ(wav->bitsPerSample, 32);
        EXPECT_EQ(wav->factFrames, written.size());
        // The RIFF size counts everything after its own 8 bytes (the "RIFF" id and the size
        // field).
        EXPECT_EQ(wav->riffSize, std::uint32_t(size - 8));
        EXPECT_EQ(wav->samples, written);
    }
}

TEST(MeetingRecording, MixesSystemAudioAndMicrophoneIntoOneFile)
{
    const QString dir = scratchDir();
    const QString output = QDir(dir).filePath("audio.wav");
    // The tone goes to the microphone path, and the checks below look for its 440 Hz in the first
    // seconds.
    const QString tone = writeTone(QDir(dir).filePath("tone.wav"), 3, 440);
    MeetingRecorder recorder;
    QElapsedTimer clock;
    clock.start();
    recorder.startRecording(output);
    ASSERT_TRUE(recorder.isRecording());
    recorder.startRecording(output);  // a second start changes nothing

    // The speech played on the "speaker" sink is the system audio. The tone played into "micfeed"
    // reaches the recorder as the microphone.
    auto speech = play("speaker", testdataPath("audio/jfk.wav"));
    auto mic = play("micfeed", tone);
    ASSERT_TRUE(speech->waitForFinished(30000));
    ASSERT_TRUE(mic->waitForFinished(30000));
    // stopRecording returns the recorded duration in seconds. Once stopped, a second call returns
    // 0.
    const double duration = recorder.stopRecording();
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(recorder.stopRecording(), 0.0);

    const auto wav = readFloatWav(output);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->sampleRate, 16000);
    EXPECT_EQ(wav->channels, 1);
    EXPECT_EQ(wav->formatTag, 3);
    const double fileSeconds = double(wav->samples.size()) / 16000.0;
    // The file's own length, samples divided by 16000, must agree with the reported duration to
    // within half a second.
    EXPECT_NEAR(fileSeconds, duration, 0.5);
    EXPECT_GT(duration, 10.5);
    // The first seconds hold the microphone's tone over the speech; later
    // seconds hold the speech alone.
    EXPECT_GT(toneShare(wav->samples, 16000, 40000, 440), 0.3);
    // Samples 80000 to 160000 are seconds 5 to 10. The 440 Hz share must be small there while the
    // level stays above 0.02, so speech is present and the tone is not.
    EXPECT_LT(toneShare(wav->samples, 5 * 16000, 10 * 16000, 440), 0.05);
    EXPECT_GT(rms(wav->samples, 5 * 16000, 10 * 16000), 0.02);
}

TEST(MeetingRecording, KilledRecorderLeavesEveryReportedSample)
{
    const QString output = QDir(scratchDir()).filePath("audio.wav");
    QProcess child;
    // The child records into the path it is given and prints a "flushed N" line for each flush, N
    // being the samples written so far.
    child.start(QStringLiteral(WENDLE_RECORDER_CHILD), {output});
    ASSERT_TRUE(child.waitForStarted());
    auto speech = play("speaker", testdataPath("audio/jfk.wav"));
    std::int64_t reported = 0;
    QByteArray pending;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Output arrives in arbitrary pieces, so a partial line stays in pending until its
            // newline comes.
            pending += child.readAllStandardOutput();
            qsizetype newline;
            while ((newline = pending.indexOf('\n')) >= 0) {
                const QByteArray line = pending.left(newline);
                pending.remove(0, newline + 1);
                if (line.startsWith("flushed "))
                    reported = line.mid(8).toLongLong();
            }
            // Waits until more than three seconds (48000 samples) are reported before killing the
            // child, so there is something that must survive.
            return reported > 3 * 16000;
        },
        std::chrono::seconds(20)))
        << child.readAllStandardError().toStdString();
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(5000));
    speech->kill();
    speech->waitForFinished();

    qint64 size = 0;
    const auto wav = readFloatWav(output, &size);
    ASSERT_TRUE(wav);
    // The child gets no chance to finish the file, so every count it reported must already be on
    // disk.
    EXPECT_GE(std::int64_t(wav->samples.size()), reported);
    EXPECT_EQ(wav->factFrames, wav->samples.size());
    // The header is 58 bytes: 12 for RIFF/WAVE, 26 for fmt with its extension size, 12 for fact
    // and 8 for the data chunk header. For 48000 samples this gives 50 + 192000 = 192050.
    EXPECT_EQ(wav->riffSize, std::uint32_t(58 - 8 + wav->samples.size() * 4));
    EXPECT_GT(rms(wav->samples, 0, wav->samples.size()), 0.01);
}

TEST(MeetingRecording, MicrophoneChangeStopsOnlyTheMicrophone)
{
    const QString output = QDir(scratchDir()).filePath("audio.wav");
    MeetingRecorder recorder;
    std::atomic<int> interruptions{0};
    std::atomic<std::int64_t> written{0};
    MeetingRecorder::Callbacks callbacks;
    callbacks.onMicInterrupted = [&] { ++interruptions; };
    callbacks.onFlushed = [&](std::int64_t samples) { written = samples; };
    recorder.setCallbacks(callbacks);
    recorder.startRecording(output);
    // Loading a null sink adds its monitor as a new source. Making that monitor the default input
    // is what the recorder sees as a microphone change.
    ASSERT_EQ(QProcess::execute("pactl", {"load-module", "module-null-sink", "sink_name=headset"}) >= 0, true);
    ASSERT_EQ(QProcess::execute("pactl", {"set-default-source", "headset.monitor"}), 0);
    ASSERT_TRUE(waitUntil([&] { return interruptions.load() == 1; }));
    // System audio keeps the file growing.
    const std::int64_t atInterruption = written;
    // Another second (16000 samples) must be flushed after the interruption, so system audio alone
    // keeps the file growing.
    ASSERT_TRUE(waitUntil([&] { return written.load() > atInterruption + 16000; }));
    recorder.stopRecording();
    // A single change must be reported once, not again at later flushes.
    EXPECT_EQ(interruptions.load(), 1);
    const auto wav = readFloatWav(output);
    ASSERT_TRUE(wav);
    EXPECT_GE(std::int64_t(wav->samples.size()), written.load());
}

TEST(MeetingRecording, AFailedWriteKeepsItsAudioForTheNextFlush)
{
    const QString output = QDir(scratchDir()).filePath("audio.wav");
    MeetingRecorder recorder;
    std::atomic<int> writeErrors{0};
    std::atomic<std::int64_t> written{0};
    MeetingRecorder::Callbacks callbacks;
    callbacks.onWriteError = [&](const QString&) { ++writeErrors; };
    callbacks.onFlushed = [&](std::int64_t samples) { written = samples; };
    recorder.setCallbacks(callbacks);
    auto speech = play("speaker", testdataPath("audio/jfk.wav"));
    recorder.startRecording(output);
    ASSERT_TRUE(waitUntil([&] { return written.load() > 16000; }));

    // The file may not grow for a while: flushes fail, then succeed again.
    std::signal(SIGXFSZ, SIG_IGN);
    // The file size limit is capped at the file's current size, so the next write fails. Ignoring
    // SIGXFSZ above keeps the process alive, and the write returns an error instead.
    rlimit original{};
    getrlimit(RLIMIT_FSIZE, &original);
    rlimit capped = original;
    capped.rlim_cur = rlim_t(QFileInfo(output).size());
    setrlimit(RLIMIT_FSIZE, &capped);
    // Two failed flushes are awaited before the limit is lifted, so the retained audio must carry
    // across more than one failure.
    ASSERT_TRUE(waitUntil([&] { return writeErrors.load() >= 2; }));
    setrlimit(RLIMIT_FSIZE, &original);
    const std::int64_t beforeRecovery = written;
    ASSERT_TRUE(waitUntil([&] { return written.load() > beforeRecovery; }));
    const double duration = recorder.stopRecording();

    const auto wav = readFloatWav(output);
    ASSERT_TRUE(wav);
    // Every mixed sample is in the file once, the failed flushes' included;
    // a loaded sound server may deliver ahead of the clock for a while, so
    // the duration only bounds the file from below.
    EXPECT_EQ(std::int64_t(wav->samples.size()), recorder.samplesMixed()) << "nothing of the failed flushes was lost";
    EXPECT_GE(double(wav->samples.size()) / 16000.0, duration - 0.5);
}

TEST(MeetingRecording, StartFailsCleanlyWithoutASoundServer)
{
    // The variable points at a socket path that does not exist, so the connection to the sound
    // server fails.
    qputenv("PULSE_SERVER", "unix:/nonexistent/socket");
    MeetingRecorder recorder;
    const QString output = QDir(scratchDir()).filePath("audio.wav");
    EXPECT_THROW(recorder.startRecording(output), std::exception);
    EXPECT_FALSE(recorder.isRecording());
    // A failed start leaves nothing to stop, so stop returns 0 like a stop without a start.
    EXPECT_EQ(recorder.stopRecording(), 0.0);
}

TEST(MeetingRecording, AFailedFreeSpaceQueryIsNotTooLittleSpace)
{
    MeetingRecorder recorder;
    // The folder does not exist, so the free space of the target cannot be read.
    const QString output = QDir(scratchDir()).filePath("no/such/folder/audio.wav");
    std::string message;
    try {
        recorder.startRecording(output);
    } catch (const std::exception& error) {
        message = error.what();
    }
    // A failed query must not be reported to the user as too little space. It must give its own
    // message naming the failed read instead.
    EXPECT_NE(message, MeetingRecorderError::userText(MeetingRecorderError::Kind::insufficientDiskSpace).toStdString());
    EXPECT_NE(message.find("Couldn't read the free disk space of"), std::string::npos) << message;
    EXPECT_FALSE(recorder.isRecording());
    // The failed start must not create the output file.
    EXPECT_FALSE(QFileInfo::exists(output));
}


TEST(MeetingRecording, SystemAudioFollowsTheDefaultOutputAndSurvivesItsLoss)
{
    const QString output = QDir(scratchDir()).filePath("audio.wav");
    MeetingRecorder::Timing timing;
    // Logs levels every second, so the "Audio levels" line checked at the end is written within
    // this test.
    timing.levelsInterval = std::chrono::milliseconds(1000);
    MeetingRecorder recorder(timing);
    std::atomic<int> interruptions{0};
    std::atomic<std::int64_t> written{0};
    MeetingRecorder::Callbacks callbacks;
    callbacks.onSystemAudioInterrupted = [&](const QString&) { ++interruptions; };
    callbacks.onFlushed = [&](std::int64_t samples) { written = samples; };
    recorder.setCallbacks(callbacks);
    recorder.startRecording(output);
    ASSERT_TRUE(recordedFrom("speaker.monitor"));

    // Headphones come in and become the output mid-meeting.
    const QString module = commandOutput("pactl", {"load-module", "module-null-sink", "sink_name=headphones"}).trimmed();
    // load-module prints the new module's index, which is kept so the sink can be unloaded later.
    ASSERT_FALSE(module.isEmpty());
    ASSERT_EQ(QProcess::execute("pactl", {"set-default-sink", "headphones"}), 0);
    ASSERT_TRUE(waitUntil([] { return recordedFrom("headphones.monitor"); }, std::chrono::seconds(10)));
    // written counts the samples in the file, so the counts taken before and after the speech
    // serve as sample indexes into it.
    const std::int64_t switchedAt = written;
    auto speech = play("headphones", testdataPath("audio/jfk.wav"));
    ASSERT_TRUE(speech->waitForFinished(30000));
    const std::int64_t speechEnd = written;

    // The headphones go away: the loss is reported and the recording goes on
    // with the output that is the default now.
    ASSERT_EQ(QProcess::execute("pactl", {"unload-module", module}), 0);
    // Unloading the sink removes its monitor while it is being recorded, and this must be reported
    // as an interruption.
    ASSERT_TRUE(waitUntil([&] { return interruptions.load() >= 1; }, std::chrono::seconds(10)));
    ASSERT_TRUE(waitUntil([] { return recordedFrom("speaker.monitor"); }, std::chrono::seconds(10)));
    // One more second after the speech shows recording went on from the speaker's monitor.
    ASSERT_TRUE(waitUntil([&] { return written.load() > speechEnd + 16000; }));
    recorder.stopRecording();
    // Restores the default output for the tests that follow, since the sound server is shared
    // between them.
    QProcess::execute("pactl", {"set-default-sink", "speaker"});

    const auto wav = readFloatWav(output);
    ASSERT_TRUE(wav);
    // The speech played on the new output is in the file.
    EXPECT_GT(rms(wav->samples, std::size_t(switchedAt), std::size_t(speechEnd)), 0.02);

    // What a log sent with feedback needs to tell what happened.
    QFile log(WendleLog::path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(log.readAll());
    for (const char* line : {"[MeetingRecorder] First system audio callback — ",
                             "[MeetingRecorder] System audio follows the default output — source=headphones.monitor",
                             "[MeetingRecorder] WARNING: System audio stopped: the monitor stream of headphones.monitor",
                             "[MeetingRecorder] Audio levels — sysPeak=",
                             "[MeetingRecorder] Final diagnostics — sysCallbacks="})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line;
    // The final diagnostics must also report dropped system buffers, followed by the microphone
    // figures.
    EXPECT_TRUE(lines.contains(QRegularExpression(" sysDropped=\\d+ micCallbacks=")));
}

TEST(MeetingRecording, AfterALostOutputOnlySoundFromTheNewOneCountsAsHeardAgain)
{
    const QString dir = scratchDir();
    const QString tone = writeTone(QDir(dir).filePath("tone.wav"), 1.5, 440);
    MeetingRecorder recorder;
    std::atomic<int> interruptions{0};
    std::atomic<int> returns{0};
    std::atomic<std::int64_t> written{0};
    MeetingRecorder::Callbacks callbacks;
    callbacks.onSystemAudioInterrupted = [&](const QString&) { ++interruptions; };
    callbacks.onSoundReturned = [&] { ++returns; };
    callbacks.onFlushed = [&](std::int64_t samples) { written = samples; };
    recorder.setCallbacks(callbacks);

    const QString module = commandOutput("pactl", {"load-module", "module-null-sink", "sink_name=headphones"}).trimmed();
    ASSERT_FALSE(module.isEmpty());
    ASSERT_EQ(QProcess::execute("pactl", {"set-default-sink", "headphones"}), 0);
    // Recording starts while the headphones are the default output, so their monitor is recorded
    // first.
    recorder.startRecording(QDir(dir).filePath("audio.wav"));
    ASSERT_TRUE(recordedFrom("headphones.monitor"));
    auto before = play("headphones", tone);
    ASSERT_TRUE(before->waitForFinished(30000));
    const std::int64_t beforeEnd = written;
    ASSERT_TRUE(waitUntil([&] { return written.load() > beforeEnd + 8000; }));
    // No return is reported while the first output is still present.
    EXPECT_EQ(returns.load(), 0) << "nothing was reported missing yet";

    // The headphones go; the recorder follows the speaker.
    ASSERT_EQ(QProcess::execute("pactl", {"unload-module", module}), 0);
    ASSERT_TRUE(waitUntil([&] { return interruptions.load() >= 1; }));
    ASSERT_TRUE(waitUntil([] { return recordedFrom("speaker.monitor"); }));

    // The microphone alone does not tell that the other side is heard.
    auto voice = play("micfeed", tone);
    ASSERT_TRUE(voice->waitForFinished(30000));
    const std::int64_t voiceEnd = written;
    ASSERT_TRUE(waitUntil([&] { return written.load() > voiceEnd + 8000; }));
    EXPECT_EQ(returns.load(), 0);

    // Sound on the speaker, the output followed after the loss, is what triggers the single return
    // report.
    auto other = play("speaker", tone);
    EXPECT_TRUE(waitUntil([&] { return returns.load() == 1; }));
    ASSERT_TRUE(other->waitForFinished(30000));
    const std::int64_t otherEnd = written;
    ASSERT_TRUE(waitUntil([&] { return written.load() > otherEnd + 8000; }));
    recorder.stopRecording();
    QProcess::execute("pactl", {"set-default-sink", "speaker"});
    // Further flushes with sound after the return must not report it again.
    EXPECT_EQ(returns.load(), 1) << "reported once, not at every flush with sound";
}
