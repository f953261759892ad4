/*
 * Tests the dictation clip store on a real scratch folder. They cover the clip's WAV layout and
 * round trip, empty and repeated saves, failed saves leaving nothing behind, linked clips, pruning
 * and purging by file, and the order of background saves and deletes. The fixture gives each test
 * a folder, a store over it and two ids, and touch() plants files with a chosen modification time.
 */
#include "dictation/DictationAudioStore.h"

#include "dictation/QtPrinters.h"
#include "support/SmallVolume.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

class DictationAudioStoreTest : public ::testing::Test {
protected:
    QString folder = wendle::test::scratchDir() + QStringLiteral("/DictationAudio");
    DictationAudioStore store{folder};
    QUuid a = QUuid::createUuid();
    QUuid b = QUuid::createUuid();

    // Writes one byte and then sets the modification time. The flush comes first so that the
    // buffered write does not land after the time is set.
    void touch(const QString& name, const QDateTime& modified)
    {
        QFile file(folder + '/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.flush();
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
};

TEST_F(DictationAudioStoreTest, ClipIsSixteenBitMonoWavNamedAfterTheEntry)
{
    // A ramp from -1.0 up to 0.99 in steps of 0.01, repeating every 200 samples.
    std::vector<float> samples(16000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(i % 200) / 100.0f - 1.0f;
    samples[10] = 1.7f;   // beyond full scale: clipped
    samples[11] = -2.0f;
    ASSERT_EQ(store.save(samples, a), std::nullopt);

    const QString path = store.clipPath(a);
    EXPECT_EQ(QFileInfo(path).fileName(), a.toString(QUuid::WithoutBraces).toUpper() + ".wav");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // A 44-byte header plus 2 bytes per sample: 16000 × 2 = 32000.
    ASSERT_EQ(bytes.size(), 44 + 32000);
    EXPECT_EQ(bytes.mid(0, 4), "RIFF");
    EXPECT_EQ(qFromLittleEndian<quint16>(bytes.constData() + 20), 1);      // PCM
    EXPECT_EQ(qFromLittleEndian<quint16>(bytes.constData() + 22), 1);      // mono
    // Sample rate 16000, byte rate 16000 × 2 = 32000, block align 2, 16 bits, and a data size of
    // 32000.
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 24), 16000u);
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 28), 32000u);
    EXPECT_EQ(qFromLittleEndian<quint16>(bytes.constData() + 32), 2);
    EXPECT_EQ(qFromLittleEndian<quint16>(bytes.constData() + 34), 16);
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 40), 32000u);

    const auto loaded = store.load(a);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->size(), samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        if (i == 10 || i == 11)
            continue;
        // One 16-bit step is 1/32768, so this tolerance allows two steps of rounding.
        ASSERT_NEAR((*loaded)[i], samples[i], 1.0 / 16384) << i;
    }
    // Samples past full scale come back clipped to ±1.0.
    EXPECT_NEAR((*loaded)[10], 1.0, 1e-4);
    EXPECT_NEAR((*loaded)[11], -1.0, 1e-4);
}

TEST_F(DictationAudioStoreTest, EmptyMissingAndRepeatedSaves)
{
    // Saving no samples reports no error but writes no clip.
    EXPECT_EQ(store.save({}, a), std::nullopt);
    EXPECT_FALSE(store.hasAudio(a));
    EXPECT_EQ(store.load(a), std::nullopt);

    ASSERT_EQ(store.save(std::vector<float>(800, 0.5f), a), std::nullopt);
    // A second save under the same id replaces the first: 400 samples come back, and the folder
    // holds one file.
    ASSERT_EQ(store.save(std::vector<float>(400, -0.25f), a), std::nullopt);
    const auto loaded = store.load(a);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->size(), 400u);
    EXPECT_NEAR(loaded->front(), -0.25, 1e-4);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QFileInfo(store.clipPath(a)).fileName()});

    store.remove(a);
    store.remove(a);  // already gone: ignored
    EXPECT_FALSE(store.hasAudio(a));
}

TEST_F(DictationAudioStoreTest, FailedSaveLeavesNoPartialClip)
{
    // A file takes the folder's place, so the folder cannot be made and the save has to fail.
    QDir(folder).removeRecursively();
    {
        QFile blocker(folder);  // a file where the folder should be
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    const auto error = store.save(std::vector<float>(1000, 0.1f), a);
    EXPECT_TRUE(error);
    EXPECT_FALSE(store.hasAudio(a));
    EXPECT_EQ(store.storageStats().count, 0);
}

// A clip of a long dictation does not fit on the full disk: the save says
// so, rather than keep a cut-off clip that reports success.
TEST_F(DictationAudioStoreTest, AClipThatDoesNotFitOnTheDiskIsAFailedSave)
{
    // A 1 MiB volume at the folder: a 16000-sample clip (32,044 bytes) fits, but after fill() a
    // 160000-sample clip (320,044 bytes) cannot.
    SmallVolume disk(folder, 1024 * 1024);
    ASSERT_TRUE(disk.error().isEmpty()) << disk.error().toStdString();
    ASSERT_FALSE(store.save(std::vector<float>(16000, 0.1f), a));
    ASSERT_TRUE(disk.fill());
    const auto error = store.save(std::vector<float>(160000, 0.1f), b);
    EXPECT_TRUE(error);
    EXPECT_FALSE(store.hasAudio(b));
    EXPECT_TRUE(store.load(a)) << "the clip saved before is whole";
}

TEST_F(DictationAudioStoreTest, LinkedClipsShareOneFile)
{
    // Linking from an id with no clip returns no error and creates nothing.
    EXPECT_EQ(store.linkAudio(a, b), std::nullopt);  // no source: nothing happens
    EXPECT_FALSE(store.hasAudio(b));

    ASSERT_EQ(store.save(std::vector<float>(1600, 0.1f), a), std::nullopt);
    ASSERT_EQ(store.save(std::vector<float>(3200, 0.9f), b), std::nullopt);
    // Both ids count as clips, but the bytes are those of the single 1600-sample file (44 + 3200),
    // counted once. Removing a leaves b's copy readable.
    ASSERT_EQ(store.linkAudio(a, b), std::nullopt);  // replaces b's own clip
    const auto stats = store.storageStats();
    EXPECT_EQ(stats.count, 2);
    EXPECT_EQ(stats.bytes, 44 + 3200);
    store.remove(a);
    const auto survivor = store.load(b);
    ASSERT_TRUE(survivor);
    EXPECT_EQ(survivor->size(), 1600u);
}

TEST_F(DictationAudioStoreTest, PruneAndPurgeTouchOnlyClips)
{
    // 100 seconds in the past and cut to whole seconds, so the cutoff is exactly 7 days before a
    // time the disk can store.
    const QDateTime now = QDateTime::currentDateTime().addSecs(-100);  // whole seconds on disk
    const QDateTime cutoff = QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch()).addSecs(-7 * 86400);
    touch("AT-CUTOFF.wav", cutoff);
    touch("SECOND-EARLIER.wav", cutoff.addSecs(-1));
    touch("OLD-CAPITALS.WAV", cutoff.addDays(-3));
    touch("old-notes.txt", cutoff.addDays(-3));
    touch(".hidden.wav", cutoff.addDays(-3));
    // Only visible files ending in .wav, in any case, are clips: the .txt file and the hidden .wav
    // are not counted.
    EXPECT_EQ(store.storageStats().count, 3);

    // Only clips strictly older than the cutoff go: the one exactly at the cutoff stays, while the
    // one a second earlier and the 3-day-old one go, making 2.
    EXPECT_EQ(store.pruneOlderThan(7, QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch())), 2);
    QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    EXPECT_EQ(left, (QStringList{".hidden.wav", "AT-CUTOFF.wav", "old-notes.txt"}));

    // Removes the one clip left; files that are not clips survive.
    EXPECT_EQ(store.purgeAll(), 1);
    EXPECT_EQ(store.storageStats().count, 0);
    EXPECT_TRUE(QFile::exists(folder + "/old-notes.txt"));
    EXPECT_TRUE(QFile::exists(folder + "/.hidden.wav"));

    // With the folder gone, the stats are zero rather than an error.
    QDir(folder).removeRecursively();
    const auto stats = store.storageStats();
    EXPECT_EQ(stats.count, 0);
    EXPECT_EQ(stats.bytes, 0);
}

TEST_F(DictationAudioStoreTest, DeleteQueuedAfterASaveAlwaysWins)
{
    // A delete queued right after a save must run after it: across 20 rounds, no clip survives.
    for (int round = 0; round < 20; ++round) {
        const QUuid id = QUuid::createUuid();
        store.saveInBackground(std::vector<float>(48000, 0.2f), id);
        store.removeInBackground(id);
    }
    store.waitForBackgroundWork();
    EXPECT_EQ(store.storageStats().count, 0);

    bool done = false;
    std::optional<QString> reported = QStringLiteral("not called");
    // The callback gets no error on success; reported starts out filled, so a missing call would
    // show.
    store.saveInBackground(std::vector<float>(160, 0.2f), a, [&](std::optional<QString> error) {
        reported = error;
        done = true;
    });
    ASSERT_TRUE(wendle::test::waitUntil([&] { return done; }));
    EXPECT_EQ(reported, std::nullopt);
    EXPECT_TRUE(store.hasAudio(a));
}

}  // namespace
