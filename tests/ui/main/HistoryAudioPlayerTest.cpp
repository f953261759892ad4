// Clip playback on a real PulseAudio server with a null sink: a clip plays
// as a sink input and the row returns to idle at its end; toggling stops or
// switches; missing and corrupt clips end idle with their log line.
#include "base/WendleLog.h"
#include "dictation/DictationAudioStore.h"
#include "support/TestSupport.h"
#include "ui/main/HistoryAudioPlayer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>

#include <cmath>

#include <gtest/gtest.h>

namespace {

// Counts the streams the PulseAudio server is playing, one per line of the short sink-input
// listing. Empty lines are skipped, so no output counts as zero. If pactl does not finish within
// five seconds, whatever it printed by then is counted.
int sinkInputs()
{
    QProcess pactl;
    pactl.start("pactl", {"list", "short", "sink-inputs"});
    pactl.waitForFinished(5000);
    return int(QString::fromUtf8(pactl.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).size());
}

std::vector<float> tone(double seconds)
{
    // Mono samples at 16000 per second, a 440 Hz sine at 0.3 of full scale; tone(0.8) gives 12800
    // samples, and a fractional count is truncated.
    std::vector<float> samples(std::size_t(seconds * 16000));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * float(std::sin(2 * M_PI * 440.0 * double(i) / 16000.0));
    return samples;
}

class Playback : public ::testing::Test {
protected:
    // The store is declared before the player, so it is built first and the player gets its
    // directory; both then share the scratch clips folder, and the log path is set so log() reads
    // this run's lines.
    Playback()
        : clips(QDir(wendle::test::scratchDir()).filePath("clips"))
        , player(clips.directory())
    {
        WendleLog::setPath(QDir(wendle::test::scratchDir()).filePath("wendle.log"));
    }
    // Reads up to 1 MiB from the log's end; an absent log gives an empty string, so a missing line
    // just fails the contains checks.
    QString log() const { return WendleLog::tail(1 << 20).value_or(QString()); }
    // Ids appear in the log without braces and in upper case.
    QString upper(const QUuid& id) const { return id.toString(QUuid::WithoutBraces).toUpper(); }

    DictationAudioStore clips;
    HistoryAudioPlayer player;
};

TEST_F(Playback, AClipPlaysOnTheSinkAndTheRowReturnsAtItsEnd)
{
    ASSERT_TRUE(HistoryAudioPlayer::canDecodeWave()) << "the GStreamer plugins are installed";
    const QUuid id = QUuid::createUuid();
    // save's result tests false when it succeeded.
    ASSERT_FALSE(clips.save(tone(0.8), id));
    player.toggle(id);
    EXPECT_EQ(player.playingEntryId(), id);
    // The row is marked at once, but the stream shows on the sink only later, and it goes away
    // after the row returns to idle at the clip's end.
    EXPECT_TRUE(wendle::test::waitUntil([] { return sinkInputs() == 1; }));
    EXPECT_TRUE(wendle::test::waitUntil([&] { return !player.playingEntryId(); }));
    EXPECT_TRUE(wendle::test::waitUntil([] { return sinkInputs() == 0; }));
}

TEST_F(Playback, TogglingStopsTheClipOrSwitchesToAnother)
{
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    ASSERT_FALSE(clips.save(tone(5), first));
    ASSERT_FALSE(clips.save(tone(5), second));
    player.toggle(first);
    // A second toggle of the playing id stops it rather than restarting it.
    player.toggle(first);
    EXPECT_FALSE(player.playingEntryId());
    player.toggle(first);
    EXPECT_EQ(player.playingEntryId(), first) << "again from the start";
    player.toggle(second);
    EXPECT_EQ(player.playingEntryId(), second);
    EXPECT_TRUE(wendle::test::waitUntil([] { return sinkInputs() == 1; })) << "only one clip plays";
    player.stop();
    EXPECT_FALSE(player.playingEntryId());
}

TEST_F(Playback, MissingOrCorruptClipsEndIdleWithTheirLogLine)
{
    const QUuid playing = QUuid::createUuid();
    ASSERT_FALSE(clips.save(tone(5), playing));
    player.toggle(playing);
    const QUuid missing = QUuid::createUuid();
    player.toggle(missing);
    EXPECT_FALSE(player.playingEntryId()) << "the playing clip stopped, nothing new plays";
    EXPECT_TRUE(log().contains("[HistoryAudioPlayer] no audio file for " + upper(missing)));

    const QUuid corrupt = QUuid::createUuid();
    QDir().mkpath(clips.directory());
    QFile file(clips.clipPath(corrupt));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Forty-eight bytes with a RIFF and WAVE header but no usable audio; the failure may come
    // after toggle returns, so both the idle row and the log line are awaited.
    file.write(QByteArray("RIFF....WAVEfmt garbage that is no audio at all", 48));
    file.close();
    player.toggle(corrupt);
    EXPECT_TRUE(wendle::test::waitUntil([&] { return !player.playingEntryId(); }));
    EXPECT_TRUE(wendle::test::waitUntil(
        [&] { return log().contains("[HistoryAudioPlayer] play failed for " + upper(corrupt)); }))
        << log().toStdString();
}

}  // namespace
