// The AUDIO HISTORY card over real clips in a real folder: the figures, the
// confirmations, and deleting the clips through the state's own purge.
#include "SettingsFixture.h"
#include "dictation/DictationAudioStore.h"
#include "ui/settings/AudioHistoryModel.h"

#include <QFile>

#include <vector>

namespace {

using wendle::test::waitUntil;

class AudioHistory : public SettingsFixture {
protected:
    AudioHistory() : clips(QDir(wendle::test::scratchDir()).filePath("DictationAudio"))
    {
        AppStateServices services;
        services.purgeDictationClips = [this] { clips.purgeAll(); };
        makeState(std::move(services));
    }

    void keepClips(int count)
    {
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
    const QString size = QString::number(qRound(clips.storageStats().bytes / 1000.0)) + " KB";
    EXPECT_EQ(one.statsText(), "1 clip \u00b7 " + size);
    EXPECT_EQ(one.disableButton(), "Stop and delete 1 clip");
    EXPECT_EQ(one.purgeButton(), "Delete 1 clip");
    EXPECT_EQ(one.purgeMessage(), "This removes " + size + " from disk. Transcription text in History stays intact.");

    keepClips(2);
    AudioHistoryModel three(*state, &clips);
    ASSERT_TRUE(waitUntil([&] { return three.clipCount() == 3; }));
    EXPECT_TRUE(three.statsText().startsWith("3 clips \u00b7 "));
    EXPECT_EQ(three.disableButton(), "Stop and delete 3 clips");
}

TEST_F(AudioHistory, TinyClipsShowInKilobytesNeverInBytes)
{
    QDir().mkpath(clips.directory());
    QFile tiny(QDir(clips.directory()).filePath("A.wav"));
    ASSERT_TRUE(tiny.open(QIODevice::WriteOnly));
    tiny.write(QByteArray(300, 'x'));
    tiny.close();
    AudioHistoryModel card(*state, &clips);
    ASSERT_TRUE(waitUntil([&] { return card.clipCount() == 1; }));
    EXPECT_EQ(card.statsText(), "1 clip \u00b7 0.3 KB");
}

TEST_F(AudioHistory, SwitchingOffWithoutClipsTakesEffectAtOnce)
{
    AudioHistoryModel card(*state, &clips);
    card.setRetain(false);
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
    EXPECT_EQ(state->dictationAudioStorageVersion(), versionBefore + 1);
    EXPECT_TRUE(state->retainDictationAudio());
}

}  // namespace
