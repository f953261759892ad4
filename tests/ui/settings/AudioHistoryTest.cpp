// The AUDIO HISTORY card over real clips in a real folder: the figures, the
// confirmations, and deleting the clips through the state's own purge.
#include "SettingsFixture.h"
#include "dictation/DictationAudioStore.h"
#include "ui/settings/AudioHistoryModel.h"

#include <QFile>
#include <QFileInfo>

#include <vector>

namespace {

using wendle::test::waitUntil;

// Keeps clips in a DictationAudio folder under the test's scratch directory, and wires the state's
// purge and clip lookup to that same store, so deleting through the state removes real files.
class AudioHistory : public SettingsFixture {
protected:
    AudioHistory() : clips(QDir(wendle::test::scratchDir()).filePath("DictationAudio"))
    {
        AppStateServices services;
        services.purgeDictationClips = [this] { clips.purgeAll(); };
        services.hasDictationClip = [this](const QUuid& id) { return clips.hasAudio(id); };
        makeState(std::move(services));
    }

    void keepClips(int count)
    {
        // A tenth of a second of constant level at 48 kHz, if that is the store's rate; the
        // content only has to produce a file.
        const std::vector<float> tone(4800, 0.25f);
        for (int i = 0; i < count; ++i)
            ASSERT_FALSE(clips.save(tone, QUuid::createUuid()));
    }

    int clipsOnDisk() const { return clips.storageStats().count; }

    DictationAudioStore clips;
};

TEST_F(AudioHistory, CountsAndSizesTheClipsInSingularAndPlural)
{
    keepClips(1);
    AudioHistoryModel one(*state, &clips);
    ASSERT_TRUE(waitUntil([&] { return one.clipCount() == 1; }));
    // The expected size is the store's own byte total divided by 1000 and rounded to a whole
    // number, e.g. 9,644 bytes would read "10 KB".
    const QString size = QString::number(qRound(clips.storageStats().bytes / 1000.0)) + " KB";
    EXPECT_EQ(one.statsText(), "1 clip \u00b7 " + size);
    EXPECT_EQ(one.disableButton(), "Stop and delete 1 clip");
    EXPECT_EQ(one.purgeButton(), "Delete 1 clip");
    EXPECT_EQ(one.purgeMessage(), "This removes " + size + " from disk. Transcription text in History stays intact.");

    // Two more clips make three on disk; a new card is built to read the new count.
    keepClips(2);
    AudioHistoryModel three(*state, &clips);
    ASSERT_TRUE(waitUntil([&] { return three.clipCount() == 3; }));
    EXPECT_TRUE(three.statsText().startsWith("3 clips \u00b7 "));
    EXPECT_EQ(three.disableButton(), "Stop and delete 3 clips");
}

TEST_F(AudioHistory, TinyClipsShowInKilobytesNeverInBytes)
{
    // A 300-byte file of plain bytes, not a real recording, is still counted as a clip, which
    // shows the card reports figures for whatever files lie in the folder.
    QDir().mkpath(clips.directory());
    QFile tiny(QDir(clips.directory()).filePath("A.wav"));
    ASSERT_TRUE(tiny.open(QIODevice::WriteOnly));
    tiny.write(QByteArray(300, 'x'));
    tiny.close();
    AudioHistoryModel card(*state, &clips);
    ASSERT_TRUE(waitUntil([&] { return card.clipCount() == 1; }));
    // 300 bytes is below one kilobyte, so it shows with one decimal, not as bytes.
    EXPECT_EQ(card.statsText(), "1 clip \u00b7 0.3 KB");
}

TEST_F(AudioHistory, SwitchingOffWithoutClipsTakesEffectAtOnce)
{
    AudioHistoryModel card(*state, &clips);
    card.setRetain(false);
    // The card passes the change on to the state, which may not have it yet when setRetain
    // returns, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return !state->retainDictationAudio(); }));
    EXPECT_FALSE(card.confirmingDisable());
    EXPECT_EQ(reopenedStore()->storedBool("retainDictationAudio"), false);

    // Switching on never asks.
    card.setRetain(true);
    EXPECT_TRUE(state->retainDictationAudio());
    EXPECT_FALSE(card.confirmingDisable());
}

TEST_F(AudioHistory, SwitchingOffWithClipsAsksAndCancelKeepsEverything)
{
    keepClips(2);
    AudioHistoryModel card(*state, &clips);
    card.setRetain(false);
    // With clips on disk, switching off only opens a confirmation; retention stays on until it is
    // confirmed.
    ASSERT_TRUE(waitUntil([&] { return card.confirmingDisable(); }));
    EXPECT_TRUE(state->retainDictationAudio());
    EXPECT_TRUE(card.retain());
    EXPECT_TRUE(card.disableMessage().startsWith("Existing audio ("));

    card.cancelConfirmation();
    EXPECT_FALSE(card.confirmingDisable());
    EXPECT_TRUE(state->retainDictationAudio());
    EXPECT_EQ(clipsOnDisk(), 2);
}

TEST_F(AudioHistory, StopAndDeleteTurnsRetentionOffAndShowsTheFiguresAfterThePurge)
{
    keepClips(3);
    AudioHistoryModel card(*state, &clips);
    ASSERT_TRUE(waitUntil([&] { return card.clipCount() == 3; }));
    card.setRetain(false);
    ASSERT_TRUE(waitUntil([&] { return card.confirmingDisable(); }));
    // The storage version lets the test see that the purge has actually run, not just that
    // retention is off.
    const qint64 versionBefore = state->dictationAudioStorageVersion();

    card.confirmDisable();
    EXPECT_FALSE(state->retainDictationAudio());
    ASSERT_TRUE(waitUntil([&] { return state->dictationAudioStorageVersion() > versionBefore; }));
    ASSERT_TRUE(waitUntil([&] { return card.clipCount() == 0; }));
    EXPECT_EQ(clipsOnDisk(), 0);
}

TEST_F(AudioHistory, DeleteAllRemovesTheClipsButLeavesRetentionOn)
{
    keepClips(2);
    AudioHistoryModel card(*state, &clips);
    ASSERT_TRUE(waitUntil([&] { return card.clipCount() == 2; }));
    card.askPurge();
    EXPECT_TRUE(card.confirmingPurge());
    const qint64 versionBefore = state->dictationAudioStorageVersion();

    card.confirmPurge();
    EXPECT_FALSE(card.confirmingPurge());
    ASSERT_TRUE(waitUntil([&] { return card.clipCount() == 0; }));
    EXPECT_EQ(clipsOnDisk(), 0);
    // One purge raises the version by exactly one.
    EXPECT_EQ(state->dictationAudioStorageVersion(), versionBefore + 1);
    EXPECT_TRUE(state->retainDictationAudio());
}

// A failed dictation is kept only for its recording: when the recording is
// deleted, by the user or by the pruning of clips older than a week, its row
// goes too, while transcribed dictations keep their text. A failed one whose
// recording is still there stays.
TEST_F(AudioHistory, AFailedDictationGoesWithItsRecording)
{
    const std::vector<float> tone(4800, 0.25f);
    // Builds a history row plus its clip; a row with a failure gets no text, a transcribed one
    // gets "Kept words".
    const auto dictation = [&](const QString& failure, int daysOld) {
        TranscriptionEntry entry;
        entry.id = QUuid::createUuid();
        entry.text = failure.isEmpty() ? QStringLiteral("Kept words") : QString();
        entry.failure = failure;
        entry.timestamp = QDateTime::currentDateTime().addDays(-daysOld);
        entry.durationSeconds = 2;
        EXPECT_FALSE(clips.save(tone, entry.id));
        QFile clip(clips.clipPath(entry.id));
        EXPECT_TRUE(clip.open(QIODevice::ReadWrite));
        // The clip's modification time is set back to the entry's timestamp so that pruneOlderThan
        // sees it as that many days old.
        EXPECT_TRUE(clip.setFileTime(entry.timestamp, QFileDevice::FileModificationTime));
        state->addTranscription(entry);
        return entry.id;
    };
    enum class Removal { deleteAll, stopKeeping, pruneAtLaunch };
    const struct {
        const char* what;
        Removal removal;
        bool recentFailureStays;
    } cases[] = {
        {"Delete all clips", Removal::deleteAll, false},
        {"clips no longer kept", Removal::stopKeeping, false},
        {"clips older than 7 days pruned at launch", Removal::pruneAtLaunch, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from no clips, no history and retention on, so cases do not see each
        // other's rows or files.
        clips.purgeAll();
        state->setTranscriptionHistory({});
        state->setRetainDictationAudio(true);
        const QUuid oldFailure = dictation("Transcription failed", 9);
        const QUuid oldTranscript = dictation(QString(), 9);
        const QUuid recentFailure = dictation("Can't reach OpenAI. Check your internet connection.", 1);
        AudioHistoryModel card(*state, &clips);
        switch (c.removal) {
        case Removal::deleteAll:
            card.askPurge();
            card.confirmPurge();
            break;
        case Removal::stopKeeping:
            card.setRetain(false);
            ASSERT_TRUE(waitUntil([&] { return card.confirmingDisable(); }));
            card.confirmDisable();
            break;
        case Removal::pruneAtLaunch:
            // Only the two nine-day-old clips are older than seven days; the one-day-old failure
            // keeps its recording.
            ASSERT_EQ(clips.pruneOlderThan(7), 2);
            // Pruning happens in the store alone; this tells the state clips went away so it drops
            // failed rows whose recordings are gone.
            state->dictationClipsRemoved();
            break;
        }
        const auto ids = [&] {
            QList<QUuid> listed;
            for (const TranscriptionEntry& e : state->transcriptionHistory())
                listed << e.id;
            return listed;
        };
        const QList<QUuid> expected =
            c.recentFailureStays ? QList<QUuid>{oldTranscript, recentFailure} : QList<QUuid>{oldTranscript};
        ASSERT_TRUE(waitUntil([&] { return ids() == expected; })) << ids().size() << " rows";
        EXPECT_FALSE(ids().contains(oldFailure));
        // The surviving first row is the transcribed one, with its text untouched.
        EXPECT_EQ(state->transcriptionHistory().first().text, "Kept words");
    }
}

}  // namespace
