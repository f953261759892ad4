/*
 * Tests TTSAudioCache, a folder of audio files, each paired with a JSON sidecar and named by a
 * 64-character key of the request. adopt moves a downloaded temp file into the folder, and lookup
 * finds an entry and marks it as recently used. Eviction goes by modification age to keep
 * totalBytes under maxBytes, and it spares entries a caller still holds. Bookkeeping after adopt
 * and lookup can touch the files later, so the tests call waitForIdle before reading totalBytes or
 * backdating files; otherwise the cache's own touches would overwrite the ages they set. The file
 * also tests TTSTempFileCleanup, which deletes stale temp files by prefix and age.
 */
#include "tts/TTSAudioCache.h"
#include "tts/TTSTempFileCleanup.h"

#include "support/TestSupport.h"
#include "base/WendleLog.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Each parameter changes one part of the cache key; the defaults build the base request the other
// cases are compared against.
TTSRequest request(const QString& text, TTSAudioFormat format = TTSAudioFormat::mp3, double speed = 1.0,
                   const QString& voiceId = QStringLiteral("v1"), TTSProviderID provider = TTSProviderID::cartesia)
{
    return TTSRequest{text, TTSVoice{voiceId, provider, QStringLiteral("V"), std::nullopt, TTSVoice::QualityTier::standard},
                      speed, format};
}

// Writes size bytes of 'a'. If the open fails, that is recorded as a non-fatal test failure and
// the path is still returned.
QString writeFile(const QString& path, qint64 size)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'a'));
    return path;
}

// Sets the modification time to secondsAgo before now. In a void helper, ASSERT_TRUE only returns
// from the helper, not from the calling test.
void setAge(const QString& path, int secondsAgo)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-secondsAgo), QFileDevice::FileModificationTime);
}

class TTSAudioCacheTest : public ::testing::Test {
protected:
    // Logging goes to the scratch folder, so no log is written outside the test's own files.
    void SetUp() override { WendleLog::setPath(scratch + QStringLiteral("/wendle.log")); }

    // The counter makes each download name unique within one fixture instance: download-0.tmp,
    // download-1.tmp, and so on.
    QString temp(qint64 size)
    {
        return writeFile(scratch + QStringLiteral("/download-") + QString::number(counter++) + QStringLiteral(".tmp"),
                         size);
    }
    // The entry of `req` with every file of it dated `secondsAgo`.
    void ageEntry(const TTSRequest& req, int secondsAgo)
    {
        // Ages both the audio file and the sidecar, so the whole entry reads as one age whichever
        // file eviction looks at.
        const QString stem = cacheDir + u'/' + TTSAudioCache::key(req);
        setAge(stem + u'.' + TTSAudioFormats::rawValue(req.format), secondsAgo);
        setAge(stem + QStringLiteral(".json"), secondsAgo);
    }

    QString scratch = wendle::test::scratchDir();
    // The cache folder sits inside the scratch folder and is left to the cache to create.
    QString cacheDir = scratch + QStringLiteral("/cache/Wendle/TTS");
    int counter = 0;
};

}  // namespace

TEST_F(TTSAudioCacheTest, entriesAreKeyedByEveryPartOfTheRequest)
{
    TTSAudioCache cache(cacheDir);
    const TTSRequest base = request(QStringLiteral("Hello"));
    // Adopts with a duration of 1.5 s; the sidecar must record it.
    ASSERT_TRUE(cache.adopt(temp(100), base, 1.5));
    const QList<TTSRequest> others{request(QStringLiteral("Hello"), TTSAudioFormat::wav),
                                   request(QStringLiteral("Hello"), TTSAudioFormat::mp3, 1.25),
                                   request(QStringLiteral("Hello"), TTSAudioFormat::mp3, 1.0, QStringLiteral("v2")),
                                   request(QStringLiteral("Hello"), TTSAudioFormat::mp3, 1.0, QStringLiteral("v1"),
                                           TTSProviderID::groq),
                                   request(QStringLiteral("Hello!"))};
    // Each of these requests differs from the base in exactly one field (format, speed, voice id,
    // provider or text), and none of them may hit.
    for (const TTSRequest& other : others)
        EXPECT_FALSE(cache.lookup(other)) << other.cacheKey().toStdString();
    const auto hit = cache.lookup(base);
    ASSERT_TRUE(hit);
    EXPECT_EQ(QFileInfo(hit->path).fileName(), TTSAudioCache::key(base) + QStringLiteral(".mp3"));
    // A 64-character key; the audio file is named key plus the format's extension.
    EXPECT_EQ(TTSAudioCache::key(base).size(), 64);

    QFile sidecarFile(cacheDir + u'/' + TTSAudioCache::key(base) + QStringLiteral(".json"));
    ASSERT_TRUE(sidecarFile.open(QIODevice::ReadOnly));
    const QJsonObject sidecar = QJsonDocument::fromJson(sidecarFile.readAll()).object();
    EXPECT_EQ(sidecar.value("providerID").toString(), QStringLiteral("cartesia"));
    EXPECT_EQ(sidecar.value("format").toString(), QStringLiteral("mp3"));
    EXPECT_EQ(sidecar.value("sizeBytes").toInteger(), 100);
    EXPECT_DOUBLE_EQ(sidecar.value("durationSeconds").toDouble(), 1.5);
    // createdAt is stored as a JSON number.
    EXPECT_TRUE(sidecar.value("createdAt").isDouble());
}

TEST_F(TTSAudioCacheTest, adoptingTheSameRequestTwiceKeepsTheNewerFile)
{
    TTSAudioCache cache(cacheDir);
    const TTSRequest req = request(QStringLiteral("Again"));
    const QString first = temp(10);
    ASSERT_TRUE(cache.adopt(first, req, std::nullopt));
    // Adoption moves the temp file rather than copying it.
    EXPECT_FALSE(QFile::exists(first));
    ASSERT_TRUE(cache.adopt(temp(20), req, std::nullopt));
    // The second adoption replaces the first: the folder holds one audio file and one sidecar, not
    // two entries.
    EXPECT_EQ(QDir(cacheDir).entryList(QDir::Files).size(), 2);
    EXPECT_EQ(QFileInfo(cache.lookup(req)->path).size(), 20);
    QFile sidecarFile(cacheDir + u'/' + TTSAudioCache::key(req) + QStringLiteral(".json"));
    ASSERT_TRUE(sidecarFile.open(QIODevice::ReadOnly));
    const QJsonObject sidecar = QJsonDocument::fromJson(sidecarFile.readAll()).object();
    // With no duration given, the sidecar leaves the durationSeconds key out altogether.
    EXPECT_FALSE(sidecar.contains("durationSeconds"));
}

TEST_F(TTSAudioCacheTest, aFailedMoveAdoptsNothingAndLeavesTheFile)
{
    TTSAudioCache cache(cacheDir);
    // A source that does not exist fails and leaves no entry.
    EXPECT_FALSE(cache.adopt(scratch + QStringLiteral("/missing.tmp"), request(QStringLiteral("x")), std::nullopt));
    EXPECT_FALSE(cache.lookup(request(QStringLiteral("x"))));

    // A read-only cache folder refuses the move; the download stays in place.
    const QString download = temp(10);
    // Mode 0555 removes write permission, so moving into the folder fails. The mode is restored to
    // 0755 before any expectation runs, so even a failing test leaves a writable folder behind.
    ASSERT_EQ(chmod(QFile::encodeName(cacheDir).constData(), 0555), 0);
    const bool adopted = cache.adopt(download, request(QStringLiteral("y")), std::nullopt);
    chmod(QFile::encodeName(cacheDir).constData(), 0755);
    if (geteuid() != 0) {  // root writes anyway
        EXPECT_FALSE(adopted);
        EXPECT_TRUE(QFile::exists(download));
        EXPECT_FALSE(cache.lookup(request(QStringLiteral("y"))));
    }
}

TEST_F(TTSAudioCacheTest, evictionTable)
{
    // Each entry is an audio file of 1000 bytes plus its sidecar; the cap is
    // set relative to the folder's total before the last adoption. That
    // adoption rewrites the newest sidecar, whose creation time may print a
    // few digits longer or shorter, so the cap keeps a margin of more than
    // those digits and far less than an entry.
    struct Case {
        const char* name;
        qint64 capOverTotal;  // cap = total after all adoptions + this
        QStringList expectedSurvivors;
    };
    const Case cases[] = {
        {"a total just under the cap evicts nothing", 16, {"old", "mid", "new"}},
        {"a total just over the cap evicts only the oldest", -16, {"mid", "new"}},
    };
    for (const Case& c : cases) {
        const QString dir = cacheDir + u'/' + QString::fromUtf8(c.name).replace(u' ', u'_');
        TTSAudioCache cache(dir);
        // A cap of 0 lets every adoption stay, as the survivor checks show. The three entries can
        // then be added and backdated before a real cap is set.
        cache.setMaxBytes(0);  // adopt first, then measure
        const QStringList names{"old", "mid", "new"};
        for (int i = 0; i < names.size(); ++i) {
            ASSERT_TRUE(cache.adopt(temp(1000), request(names[i]), std::nullopt));
            // The adoption's own bookkeeping touches the files; age them after it.
            cache.waitForIdle();
            const QString stem = dir + u'/' + TTSAudioCache::key(request(names[i]));
            // Ages: "old" 300 s, "mid" 200 s, "new" 100 s.
            setAge(stem + QStringLiteral(".mp3"), 300 - i * 100);
            setAge(stem + QStringLiteral(".json"), 300 - i * 100);
        }
        cache.waitForIdle();
        const qint64 total = cache.totalBytes();
        // With a margin of +16, re-adopting an entry of the same size stays under the cap. With
        // -16, the total goes about 16 bytes over, and removing the oldest entry ("old", 1000
        // bytes plus its sidecar) brings it back under.
        cache.setMaxBytes(total + c.capOverTotal);
        // A fresh adoption of an existing entry recounts and triggers accounting.
        const QString refreshed = dir + u'/' + TTSAudioCache::key(request(QStringLiteral("new"))) + QStringLiteral(".mp3");
        // Re-adopting "new" barely changes the total, but it runs the cap check and makes "new"
        // the newest entry.
        ASSERT_TRUE(cache.adopt(temp(1000), request(QStringLiteral("new")), std::nullopt));
        cache.waitForIdle();
        QStringList survivors;
        for (const QString& name : names) {
            if (cache.lookup(request(name)))
                survivors << name;
        }
        EXPECT_EQ(survivors, c.expectedSurvivors) << c.name;
        EXPECT_TRUE(QFile::exists(refreshed));
        // After eviction, the total must sit within the cap in both cases.
        EXPECT_LE(cache.totalBytes(), cache.maxBytes()) << c.name;
    }
}

TEST_F(TTSAudioCacheTest, aLookedUpEntrySurvivesANewerOneAndAnEntryInUseIsNeverEvicted)
{
    TTSAudioCache cache(cacheDir);
    // The cap is off while the three entries are set up.
    cache.setMaxBytes(0);
    for (const char* name : {"a", "b", "c"})
        ASSERT_TRUE(cache.adopt(temp(1000), request(QString::fromUtf8(name)), std::nullopt));
    cache.waitForIdle();  // the adoptions touch their files; age them after
    // a is the oldest at 300 s, b 200 s, c 100 s.
    ageEntry(request("a"), 300);
    ageEntry(request("b"), 200);
    ageEntry(request("c"), 100);
    cache.waitForIdle();
    // "a" is touched by a lookup (now the newest); "b" is held by a reader.
    ASSERT_TRUE(cache.lookup(request("a")));
    // The returned hit stays in scope for the rest of the test, and that keeps "b" in use.
    const auto reading = cache.lookup(request("b"));
    ASSERT_TRUE(reading);
    cache.waitForIdle();
    ageEntry(request("b"), 200);  // the lookup touched it; keep it the oldest
    // Entries are alike in size but for a few bytes of their sidecars (the
    // creation time's digits), so with that much room a fourth one pushes out
    // exactly one.
    cache.setMaxBytes(cache.totalBytes() + 100);
    ASSERT_TRUE(cache.adopt(temp(1000), request("d"), std::nullopt));
    cache.waitForIdle();
    EXPECT_TRUE(cache.lookup(request("b"))) << "an entry in use was evicted";
    // The held file must still exist on disk, not merely be listed.
    EXPECT_TRUE(QFile::exists(reading->path));
    EXPECT_FALSE(cache.lookup(request("c")));
    EXPECT_TRUE(cache.lookup(request("a")));
}

TEST_F(TTSAudioCacheTest, strayFilesAreGroupedByStemAndEvictedByAge)
{
    TTSAudioCache cache(cacheDir);
    cache.setMaxBytes(0);
    // Files with no matching entry. Each stem counts as its own group: orphan.json is 500 bytes
    // and 1000 s old, foreign.bin is 500 bytes and 900 s old.
    writeFile(cacheDir + QStringLiteral("/orphan.json"), 500);
    writeFile(cacheDir + QStringLiteral("/foreign.bin"), 500);
    setAge(cacheDir + QStringLiteral("/orphan.json"), 1000);
    setAge(cacheDir + QStringLiteral("/foreign.bin"), 900);
    ASSERT_TRUE(cache.adopt(temp(400), request("kept"), std::nullopt));
    cache.waitForIdle();
    // Room for all but the orphan, with slack for a sidecar a few bytes longer.
    cache.setMaxBytes(cache.totalBytes() - 400);
    ASSERT_TRUE(cache.adopt(temp(400), request("kept"), std::nullopt));
    cache.waitForIdle();
    EXPECT_FALSE(QFile::exists(cacheDir + QStringLiteral("/orphan.json")));
    EXPECT_TRUE(QFile::exists(cacheDir + QStringLiteral("/foreign.bin")));
    EXPECT_TRUE(cache.lookup(request("kept")));
}

TEST_F(TTSAudioCacheTest, clearEmptiesTheFolder)
{
    TTSAudioCache cache(cacheDir);
    ASSERT_TRUE(cache.adopt(temp(100), request("x"), std::nullopt));
    cache.waitForIdle();
    // More than 100 because the sidecar counts towards the total along with the audio.
    EXPECT_GT(cache.totalBytes(), 100);
    cache.clear();
    cache.waitForIdle();
    EXPECT_EQ(cache.totalBytes(), 0);
    // clear removes the files but keeps the folder, so adoption keeps working afterwards.
    EXPECT_TRUE(QDir(cacheDir).exists());
    ASSERT_TRUE(cache.adopt(temp(100), request("y"), std::nullopt));
    EXPECT_TRUE(cache.lookup(request("y")));
}

TEST(TTSTempFileCleanup, removesOnlyStaleFilesOfItsPrefixes)
{
    const QString dir = wendle::test::scratchDir() + QStringLiteral("/tmp");
    QDir().mkpath(dir);
    WendleLog::setPath(wendle::test::scratchDir() + QStringLiteral("/wendle.log"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct Case {
        const char* name;
        int ageSeconds;
        bool removed;
    };
    // Only lowercase "wendle-export-" and "wendle-tts-" files older than 3600 s go. A file exactly
    // 3600 s old stays, and so do other prefixes, a capitalised prefix and unrelated names.
    const Case cases[] = {
        {"wendle-export-a.m4a", 3601, true},   {"wendle-export-b.m4a", 3600, false},
        {"wendle-tts-c.wav", 7200, true},      {"wendle-tts-d.wav", 10, false},
        {"wendle-other-e.wav", 7200, false},   {"Wendle-tts-f.wav", 7200, false},
        {"something-else.tmp", 7200, false},
    };
    for (const Case& c : cases) {
        const QString path = writeFile(dir + u'/' + QString::fromUtf8(c.name), 1);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(now.addSecs(-c.ageSeconds), QFileDevice::FileModificationTime);
    }
    // sweep returns the number of files it removed.
    EXPECT_EQ(TTSTempFileCleanup::sweep(dir, now), 2);
    for (const Case& c : cases)
        EXPECT_EQ(QFile::exists(dir + u'/' + QString::fromUtf8(c.name)), !c.removed) << c.name;
    // A second sweep finds nothing left to remove.
    EXPECT_EQ(TTSTempFileCleanup::sweep(dir, now), 0);
    QFile log(WendleLog::path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The removal is logged once. The empty second sweep adds no such line.
    EXPECT_EQ(QString::fromUtf8(log.readAll()).count(QStringLiteral("TTSTempFileCleanup: removed 2 stale temp file(s)")), 1);
}

// The launch sweep: speech files sit in the private runtime folder, and
// earlier versions left exports in the system temp folder; stale ones go
// from both.
TEST(TTSTempFileCleanup, theLaunchSweepEmptiesTheTempAndThePrivateRuntimeFolders)
{
    const QString scratch = wendle::test::scratchDir();
    WendleLog::setPath(scratch + QStringLiteral("/wendle.log"));
    const QString temp = scratch + QStringLiteral("/system-temp");
    const QString runtime = scratch + QStringLiteral("/session-runtime");
    for (const QString& dir : {temp, runtime}) {
        ASSERT_TRUE(QDir().mkpath(dir));
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // The no-argument sweep finds its folders through these variables, so pointing them at scratch
    // folders keeps the test away from the real ones.
    qputenv("TMPDIR", temp.toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    // Renders go in a "wendle" folder under the runtime folder.
    const QString privateFolder = runtime + QStringLiteral("/wendle");
    ASSERT_TRUE(QDir().mkpath(privateFolder));

    const QString staleRender = writeFile(privateFolder + QStringLiteral("/wendle-tts-crashed.wav"), 1);
    const QString freshRender = writeFile(privateFolder + QStringLiteral("/wendle-tts-speaking.wav"), 1);
    const QString staleExport = writeFile(temp + QStringLiteral("/wendle-export-crashed.m4a"), 1);
    setAge(staleRender, 7200);
    setAge(staleExport, 7200);

    // Removes only the stale render and the stale export. The fresh render has its default
    // modification time and stays.
    EXPECT_EQ(TTSTempFileCleanup::sweep(), 2);
    EXPECT_FALSE(QFile::exists(staleRender)) << "a render left by a crash in the private runtime folder";
    EXPECT_FALSE(QFile::exists(staleExport));
    EXPECT_TRUE(QFile::exists(freshRender)) << "a render of this run";
}
