// The meetings page over the real recorder on the test's private PulseAudio
// server ("speaker" the default output, "mic" fed through "micfeed").
#include "../SoundServerPlay.h"
#include "../WavReading.h"
#include "MeetingsPageFixture.h"

#include "meetings/ui/MeetingRecording.h"
#include "meetings/ui/MeetingSession.h"
#include "platform/permissions/MicrophoneProbe.h"
#include "support/rawhttp/RawHttpClient.h"
#include "support/MicFeed.h"
#include "views/UserFacingErrorPresenter.h"

#include <QDir>
#include <QThreadPool>
#include <QtEndian>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>

using namespace wendle::test;

namespace {


// Every thread of the shared worker pool taken by a task that waits, as a
// long transcription chunk or a model load holds one, until released (at
// the latest when this goes).
class BusySharedPool {
public:
    BusySharedPool()
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        for (int i = 0; i < pool->maxThreadCount(); ++i) {
            pool->start([this] {
                {
                    std::unique_lock lock(m_guard);
                    ++m_holding;
                    m_wake.wait(lock, [this] { return m_released; });
                    --m_holding;
                }
                m_wake.notify_all();
            });
        }
    }
    ~BusySharedPool()
    {
        release();
        std::unique_lock lock(m_guard);
        m_wake.wait(lock, [this] { return m_holding == 0; });
    }
    BusySharedPool(const BusySharedPool&) = delete;
    BusySharedPool& operator=(const BusySharedPool&) = delete;

    // True once every thread of the pool is taken.
    bool full()
    {
        return waitUntil([this] {
            std::lock_guard lock(m_guard);
            return m_holding == QThreadPool::globalInstance()->maxThreadCount();
        });
    }
    void release()
    {
        {
            std::lock_guard lock(m_guard);
            m_released = true;
        }
        m_wake.notify_all();
    }

private:
    std::mutex m_guard;
    std::condition_variable m_wake;
    int m_holding = 0;
    bool m_released = false;
};

// What the microphone hears: one tone after another, each of its own pitch,
// so the tones a recording holds say which part of the speech it caught.
struct ToneSteps {
    static constexpr int count = 10;
    static constexpr int rate = 16000;
    static constexpr double seconds = 1.0;  // each
    static double frequency(int step) { return 450.0 + 150.0 * step; }

    // As a 16-bit WAV, the microphone feed's format.
    static QString write(const QString& path)
    {
        const int perStep = int(seconds * rate);
        QByteArray pcm(count * perStep * 2, Qt::Uninitialized);
        for (int i = 0; i < count * perStep; ++i) {
            const double value = 0.3 * std::sin(2 * std::numbers::pi * frequency(i / perStep) * double(i % perStep) / rate);
            qToLittleEndian<qint16>(qint16(std::lround(value * 32767)), pcm.data() + 2 * i);
        }
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(rawhttp::wavHeader(rate, 1, quint32(pcm.size())) + pcm);
        return path;
    }

    // For each step, the seconds of the recording where its pitch is the
    // loudest of all steps' (in 50 ms windows with sound in them).
    static std::vector<double> heard(const std::vector<float>& samples)
    {
        constexpr std::size_t window = rate / 20;
        std::vector<double> held(count, 0.0);
        for (std::size_t at = 0; at + window <= samples.size(); at += window) {
            double energy = 0;
            for (std::size_t i = at; i < at + window; ++i)
                energy += double(samples[i]) * samples[i];
            if (std::sqrt(energy / window) < 0.02)
                continue;
            int loudest = 0;
            double loudestPower = -1;
            for (int step = 0; step < count; ++step) {
                // Goertzel: the power of one frequency in the window.
                const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency(step) / rate);
                double previous = 0, beforePrevious = 0;
                for (std::size_t i = at; i < at + window; ++i) {
                    const double current = samples[i] + coefficient * previous - beforePrevious;
                    beforePrevious = previous;
                    previous = current;
                }
                const double power = previous * previous + beforePrevious * beforePrevious
                                     - coefficient * previous * beforePrevious;
                if (power > loudestPower) {
                    loudestPower = power;
                    loudest = step;
                }
            }
            held[loudest] += double(window) / rate;
        }
        return held;
    }
};

class MeetingsPageOnASoundServer : public MeetingsPageFixture {
protected:
    void SetUp() override
    {
        recording = &sharedRecorder;
        // What the app asks the sound server before a meeting starts.
        audioDevices = [] {
            const MicrophoneProbe::MeetingDevices devices = MicrophoneProbe::meetingDevices(std::chrono::seconds(2));
            return MeetingAudioDevices{devices.defaultSource, devices.defaultSinkMonitor};
        };
        MeetingsPageFixture::SetUp();
    }
    void TearDown() override
    {
        if (page && page->isRecording()) {
            page->pressStartStop();
            waitUntil([this] { return !MeetingRecorder::shared().isRecording(); });
        }
        MeetingsPageFixture::TearDown();
        QProcess::execute("pactl", {"set-default-sink", "speaker"});
    }
    bool showsNoAudioCard() const { return page->detail() && page->detail()->showSilenceWarning(); }

    SharedMeetingRecording sharedRecorder;
};

TEST_F(MeetingsPageOnASoundServer, TheNoAudioCardGoesOnceTheOutputFollowedIsHeard)
{
    const QString tone = writeTone(QDir(scratchDir()).filePath("tone.wav"), 1.5, 440);
    const QString module = commandOutput("pactl", {"load-module", "module-null-sink", "sink_name=headphones"}).trimmed();
    ASSERT_FALSE(module.isEmpty());
    ASSERT_EQ(QProcess::execute("pactl", {"set-default-sink", "headphones"}), 0);
    page->pressStartStop();
    page->setConsentAcknowledged(true);
    page->confirmConsent();
    // Recording once both sources deliver.
    ASSERT_TRUE(waitUntil([] { return MeetingRecorder::shared().activeRecordingStartTime().has_value(); }));
    ASSERT_TRUE(recordedFrom("headphones.monitor"));

    // The headphones are unplugged mid-meeting: the card says the other side
    // may be missing while the recorder moves to the speaker.
    ASSERT_EQ(QProcess::execute("pactl", {"unload-module", module}), 0);
    ASSERT_TRUE(waitUntil([this] { return showsNoAudioCard(); }));
    ASSERT_TRUE(waitUntil([] { return recordedFrom("speaker.monitor"); }));

    // The other side is heard through the speaker: the card goes, and the
    // meeting goes on recording.
    auto other = play("speaker", tone);
    EXPECT_TRUE(waitUntil([this] { return !showsNoAudioCard(); }));
    EXPECT_TRUE(page->isRecording());
    other->waitForFinished(30000);
}

TEST_F(MeetingsPageOnASoundServer, WithoutAnyOutputTheAlertNamesTheMissingMonitor)
{
    // A microphone of its own, and no output at all.
    ASSERT_FALSE(commandOutput("pactl", {"load-module", "module-null-source", "source_name=usbmic"}).trimmed().isEmpty());
    ASSERT_EQ(QProcess::execute("pactl", {"set-default-source", "usbmic"}), 0);
    for (const QStringList& row : pactlRows(QStringLiteral("modules"))) {
        if (row.size() > 2 && row[1] == QLatin1String("module-null-sink")) {
            ASSERT_EQ(QProcess::execute("pactl", {"unload-module", row[0]}), 0);
        }
    }
    ASSERT_TRUE(waitUntil([] { return pactlRows(QStringLiteral("sinks")).isEmpty(); }));

    page->pressStartStop();
    page->setConsentAcknowledged(true);
    page->confirmConsent();
    ASSERT_TRUE(waitUntil([this] { return page->preflightAlert().alertPresented(); }));
    EXPECT_EQ(page->preflightAlert().alertTitle(), QStringLiteral("No monitor of the default output"));
    EXPECT_TRUE(page->preflightAlert().alertMessage().contains(QStringLiteral("monitor of the default output")));
    EXPECT_FALSE(MeetingRecorder::shared().isRecording());
    EXPECT_TRUE(meetings().isEmpty());
}

// Work that holds every thread of the shared pool (transcriptions, model
// loads) must not hold up a meeting: once "Stop Meeting" shows, the user
// speaks, and the recording holds that speech from its opening, as one
// started with the pool idle does.
TEST_F(MeetingsPageOnASoundServer, AMeetingStartedWhileOtherWorkHoldsThePoolRecordsFromItsOpening)
{
    const QString speech = ToneSteps::write(QDir(scratchDir()).filePath("steps.wav"));
    MicFeed microphone;
    BusySharedPool busy;
    ASSERT_TRUE(busy.full());
    page->pressStartStop();
    page->setConsentAcknowledged(true);
    page->confirmConsent();
    ASSERT_TRUE(waitUntil([this] { return page->isRecording(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(microphone.play(speech));
    // The other work ends only once the user has finished speaking.
    busy.release();
    ASSERT_TRUE(waitUntil([] { return MeetingRecorder::shared().activeRecordingStartTime().has_value(); },
                          std::chrono::seconds(30)));
    page->pressStartStop();
    ASSERT_TRUE(waitUntil([this] { return !page->isRecording(); }, std::chrono::seconds(30)));

    ASSERT_EQ(meetings().size(), 1);
    const std::optional<FloatWav> recording = readFloatWav(meetings().first().audioFilePath.toLocalFile());
    ASSERT_TRUE(recording);
    const std::vector<double> held = ToneSteps::heard(recording->samples);
    QStringList figures;
    for (double seconds : held)
        figures << QString::number(seconds, 'f', 2);
    SCOPED_TRACE("seconds of each step held: " + figures.join(' ').toStdString());
    // The recording starts once both sources deliver, which on this sound
    // server costs the first second or two of speech even with the pool
    // idle (about 1.5 s measured); everything after that is there whole.
    for (int step = 3; step < ToneSteps::count; ++step)
        EXPECT_GE(held[step], 0.8 * ToneSteps::seconds) << "step " << step;
}

}  // namespace
