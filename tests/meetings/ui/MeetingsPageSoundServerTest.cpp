// The meetings page over the real recorder on the test's private PulseAudio
// server ("speaker" the default output, "mic" fed through "micfeed").
#include "../SoundServerPlay.h"
#include "MeetingsPageFixture.h"

#include "meetings/ui/MeetingRecording.h"
#include "meetings/ui/MeetingSession.h"
#include "platform/permissions/MicrophoneProbe.h"
#include "views/UserFacingErrorPresenter.h"

#include <QDir>

using namespace wendle::test;

namespace {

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

}  // namespace
