// The media download tool: verified installs from a fake release server on
// 127.0.0.1, runs of a stub yt-dlp script (metadata, audio, DRM, hangs,
// cancellation), and URL jobs through the queue.
#include "FakeHttpServer.h"
#include "app/AppStateFixture.h"
#include "cloud/CancellationToken.h"
#include "transcribe/FileTranscriptionService.h"
#include "transcribe/YTDLPError.h"
#include "transcribe/YTDLPManager.h"
#include "transcribe/support/Await.h"
#include "transcribe/support/MediaFiles.h"
#include "transcribe/support/ScriptedRecogniser.h"

#include <QCryptographicHash>
#include <QTcpServer>
#include <QJsonArray>
#include <QDataStream>
#include <QJsonObject>

#include <csignal>
#include <sys/stat.h>

using wendle::test::FakeHttpServer;
using wendle::test::FakeResponse;
using wendle::test::runToEnd;
using wendle::test::waitUntil;

namespace {

// Answers by the last argument (the address): "drm" fails as DRM content,
// "hang" never ends, "fail" exits 2; "--dump-json" prints metadata; else the
// audio run copies $STUB_AUDIO to the output template. Every process it
// starts is listed in $STUB_PIDS.
const char* const kStub = R"(#!/bin/sh
for last; do :; done
echo $$ >> "$STUB_PIDS"
case "$last" in
  *drm*) echo "ERROR: [DRM] This video is DRM protected" >&2; exit 1;;
  *hang*) sleep 300 & echo $! >> "$STUB_PIDS"; wait; exit 0;;
  *fail*) printf 'one\nsee https://user:pw@host.example/x\nboom\n' >&2; exit 2;;
esac
for a in "$@"; do
  if [ "$a" = "--dump-json" ]; then
    echo '{"title":"Stub clip","duration":11,"channel":"Tester","thumbnail":"https://i.example/t.jpg"}'
    exit 0
  fi
done
prev=""; for a in "$@"; do if [ "$prev" = "-o" ]; then tpl="$a"; fi; prev="$a"; done
out=$(printf '%s' "$tpl" | sed 's/%(ext)s$/m4a/; s/%%/%/g')
cp "$STUB_AUDIO" "$out"
)";

QByteArray sha(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A zip archive of uncompressed files, as unzip reads it.
QByteArray storedZip(const QList<std::pair<QByteArray, QByteArray>>& files)
{
    QByteArray out, directory;
    QDataStream local(&out, QIODevice::WriteOnly);
    local.setByteOrder(QDataStream::LittleEndian);
    QDataStream central(&directory, QIODevice::WriteOnly);
    central.setByteOrder(QDataStream::LittleEndian);
    for (const auto& [name, data] : files) {
        const quint32 offset = quint32(out.size());
        local << quint32(0x04034b50) << quint16(10) << quint16(0) << quint16(0) << quint16(0) << quint16(0x21)
              << crc32(data) << quint32(data.size()) << quint32(data.size()) << quint16(name.size()) << quint16(0);
        local.writeRawData(name.constData(), int(name.size()));
        local.writeRawData(data.constData(), int(data.size()));
        central << quint32(0x02014b50) << quint16(0x031e) << quint16(10) << quint16(0) << quint16(0) << quint16(0)
                << quint16(0x21) << crc32(data) << quint32(data.size()) << quint32(data.size()) << quint16(name.size())
                << quint16(0) << quint16(0) << quint16(0) << quint16(0) << quint32(0100755u << 16) << offset;
        central.writeRawData(name.constData(), int(name.size()));
    }
    const quint32 directoryOffset = quint32(out.size());
    out += directory;
    QDataStream end(&out, QIODevice::Append);
    end.setByteOrder(QDataStream::LittleEndian);
    end << quint32(0x06054b50) << quint16(0) << quint16(0) << quint16(files.size()) << quint16(files.size())
        << quint32(directory.size()) << directoryOffset << quint16(0);
    return out;
}

bool alive(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0;
}

class ReleaseServer {
public:
    // Publishes a release whose binary is the stub script with `tag` in it.
    // Publishes deno's archive and its checksum file.
    void publishDeno(const QByteArray& archive, bool goodChecksum = true)
    {
        for (const QString name : {"deno-x86_64-unknown-linux-gnu.zip", "deno-aarch64-unknown-linux-gnu.zip"}) {
            const QString path = "/denoland/deno/releases/download/v2.2.3/" + name;
            FakeResponse file;
            file.contentType = "application/zip";
            file.body = archive;
            server.route("GET", path, {file});
            server.route("GET", path + ".sha256sum",
                         {FakeResponse::text(200, (goodChecksum ? sha(archive) : sha("other")) + "  " + name.toUtf8() + "\n")});
        }
    }

    void publish(const QString& tag, bool goodChecksum = true)
    {
        binary = QByteArray(kStub) + "# " + tag.toUtf8() + "\n";
        const QString base = server.baseUrl().toString();
        const QJsonArray assets{QJsonObject{{"name", "yt-dlp_macos"}, {"browser_download_url", base + "/dl/mac"}},
                                QJsonObject{{"name", "yt-dlp_linux"}, {"browser_download_url", base + "/dl/yt-dlp_linux"}},
                                QJsonObject{{"name", "yt-dlp_linux_aarch64"}, {"browser_download_url", base + "/dl/yt-dlp_linux_aarch64"}},
                                QJsonObject{{"name", "SHA2-256SUMS"}, {"browser_download_url", base + "/dl/SHA2-256SUMS"}}};
        server.route("GET", "/repos/yt-dlp/yt-dlp/releases/latest",
                     {FakeResponse::json(200, QJsonDocument(QJsonObject{{"tag_name", tag}, {"assets", assets}}).toJson())});
        FakeResponse file;
        file.contentType = "application/octet-stream";
        file.body = binary;
        server.route("GET", "/dl/yt-dlp_linux", {file});
        server.route("GET", "/dl/yt-dlp_linux_aarch64", {file});
        const QByteArray digest = goodChecksum ? sha(binary) : sha("something else");
        server.route("GET", "/dl/SHA2-256SUMS",
                     {FakeResponse::text(200, sha("mac") + "  yt-dlp_macos\n" + digest + "  yt-dlp_linux\n" + digest
                                                  + "  yt-dlp_linux_aarch64\n")});
    }

    FakeHttpServer server;
    QByteArray binary;
};

class MediaTool : public AppStateFixture {
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        pidFile = QDir(root).filePath("stub-pids");
        qputenv("STUB_PIDS", QFile::encodeName(pidFile));
        qputenv("STUB_AUDIO", QFile::encodeName(wendle::test::makeSpeechMedia(QStringLiteral("source.m4a"), 1,
                                                                             {QStringLiteral("-c:a"), QStringLiteral("aac")})));
        settings.architecture = QStringLiteral("x86_64");
        settings.toolsFolder = QDir(root).filePath("data/Wendle");
        settings.tempDirectory = QDir(root).filePath("tmp/Wendle-me");
        QDir().mkpath(QDir(root).filePath("tmp"));
        settings.apiHost = releases.server.baseUrl();
        settings.downloadHost = releases.server.baseUrl();
        settings.runtimeFolders = {QDir(root).filePath("no-runtimes")};
        settings.value = [this](const QString& key) { return stored.value(key); };
        settings.setValue = [this](const QString& key, const QVariant& value) { stored.insert(key, value); };
        settings.analytics = [this](const QString& event, const QVariantMap& properties) { events.append({event, properties}); };
        settings.killGrace = std::chrono::milliseconds(500);
        releases.publish(QStringLiteral("2025.06.01"));
    }

    YTDLPManager& tool()
    {
        if (!manager)
            manager = std::make_unique<YTDLPManager>(settings);
        return *manager;
    }

    QString install()
    {
        const auto outcome = runToEnd(tool().ensureInstalled());
        return outcome.errorText();
    }

    QList<qint64> stubPids() const
    {
        QList<qint64> pids;
        QFile f(pidFile);
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray& line : f.readAll().split('\n'))
                if (!line.trimmed().isEmpty())
                    pids.append(line.trimmed().toLongLong());
        return pids;
    }

    QByteArray installedBinary() const
    {
        QFile f(QDir(settings.toolsFolder).filePath("yt-dlp"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    ReleaseServer releases;
    YTDLPSettings settings;
    QVariantMap stored;
    QList<std::pair<QString, QVariantMap>> events;
    std::unique_ptr<YTDLPManager> manager;
    QString pidFile;
};

}  // namespace

// Names the ends of a check in failure messages.
void PrintTo(MediaToolUpdate::Result result, std::ostream* out)
{
    static const char* const names[] = {"skipped", "upToDate", "installed", "updated", "unreachable", "failed"};
    *out << names[int(result)];
}

TEST(MediaToolRules, UrlsTimeLimitsVersionsAndToolComplaints)
{
    for (const char* ok : {"  HTTPS://media.example/v", "http://a.example"})
        EXPECT_NO_THROW(YTDLPManager::validateURL(QString::fromLatin1(ok))) << ok;
    for (const char* bad : {"ftp://a.example/x", "media.example/v", "-o/etc/passwd", ""})
        EXPECT_THROW(YTDLPManager::validateURL(QString::fromLatin1(bad)), YTDLPError) << bad;

    const std::pair<std::optional<double>, long long> limits[] = {
        {std::nullopt, 1800}, {0.0, 1800}, {100.0, 300}, {5000.0, 10000}, {20000.0, 21600}, {std::nan(""), 1800}};
    for (const auto& [duration, seconds] : limits)
        EXPECT_EQ(YTDLPManager::audioTimeLimit(duration).count(), seconds);

    EXPECT_GT(YTDLPManager::compareVersions("2025.10.22", "2025.9.30"), 0);
    EXPECT_LT(YTDLPManager::compareVersions("2024.12.31", "2025.01.01"), 0);
    EXPECT_EQ(YTDLPManager::compareVersions("2025.01.01", "2025.1.1"), 0);
    EXPECT_GT(YTDLPManager::compareVersions("2025.01.01.1", "2025.01.01"), 0);

    QStringList twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.append(QStringLiteral("line %1").arg(i));
    twelve.insert(5, QStringLiteral("fetching https://user:secret@host.example/a"));
    EXPECT_EQ(YTDLPManager::sanitizeStderr(twelve.join('\n') + "\n"), (QStringList{twelve.mid(3, 2) + twelve.mid(6)}.join('\n')));

    const MediaMetadata metadata = YTDLPManager::parseMetadata(R"({"duration":42,"channel":"Chan"})", "https://m.example/v");
    EXPECT_EQ(metadata.title, QStringLiteral("https://m.example/v"));
    EXPECT_EQ(metadata.duration, 42.0);
    EXPECT_EQ(metadata.uploaderName, QStringLiteral("Chan"));
    EXPECT_THROW(YTDLPManager::parseMetadata("[1]", "x"), YTDLPError);
}

TEST_F(MediaTool, InstallsAVerifiedBinaryOnceAndRunsIt)
{
    // Two callers at once share one download.
    const auto first = tool().ensureInstalled();
    const auto second = runToEnd(tool().ensureInstalled());
    EXPECT_TRUE(second.errorText().isEmpty()) << second.errorText().toStdString();
    ASSERT_TRUE(waitUntil([&] { return first.isReady(); }));
    EXPECT_EQ(releases.server.requestsTo("GET", "/dl/yt-dlp_linux").size(), 1);
    EXPECT_EQ(installedBinary(), releases.binary);
    EXPECT_EQ(QFileInfo(tool().ytdlpPath()).permissions() & QFileDevice::ExeOwner, QFileDevice::ExeOwner);
    EXPECT_EQ(stored.value("ytdlpBinaryVersion").toString(), QStringLiteral("2025.06.01"));
    // Without deno the tools still count as installed.
    EXPECT_TRUE(waitUntil([&] {
        return logged(QStringLiteral("[YTDLPManager] Failed to download deno: deno checksum: download returned HTTP 404"));
    }));

    const auto metadata = runToEnd(tool().fetchMetadata(QStringLiteral("https://media.example/clip")));
    ASSERT_TRUE(metadata.value) << metadata.errorText().toStdString();
    EXPECT_EQ(metadata.value->title, QStringLiteral("Stub clip"));
    EXPECT_EQ(metadata.value->duration, 11.0);
    EXPECT_EQ(metadata.value->uploaderName, QStringLiteral("Tester"));

    const QString target = QDir(tool().tempDirectory()).filePath(QStringLiteral("50%-ENTRY.audio"));
    const auto audio = runToEnd(tool().extractAudio(QStringLiteral("https://media.example/clip"), target, 11.0));
    ASSERT_TRUE(audio.value) << audio.errorText().toStdString();
    EXPECT_EQ(QFileInfo(*audio.value).fileName(), QStringLiteral("50%-ENTRY.m4a"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(tool().tempDirectory()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(MediaTool, OnlyAVerifiedNewerReleaseReplacesTheBinary)
{
    ASSERT_EQ(install(), QString());
    const QByteArray original = installedBinary();

    // A newer release whose checksum does not match: nothing changes.
    stored.remove("lastYTDLPUpdateCheck");
    releases.publish(QStringLiteral("2025.07.01"), false);
    runToEnd(tool().checkForUpdate());
    EXPECT_EQ(installedBinary(), original);
    EXPECT_EQ(stored.value("ytdlpBinaryVersion").toString(), QStringLiteral("2025.06.01"));
    EXPECT_TRUE(logged(QStringLiteral("[YTDLPManager] Update check failed: Failed to download yt-dlp: Checksum mismatch for yt-dlp_linux")));

    // Within the week nothing is asked at all.
    const qsizetype lookups = releases.server.requestsTo("GET", "/repos/yt-dlp/yt-dlp/releases/latest").size();
    runToEnd(tool().checkForUpdate());
    EXPECT_EQ(releases.server.requestsTo("GET", "/repos/yt-dlp/yt-dlp/releases/latest").size(), lookups);

    // An older tag is not installed.
    stored.remove("lastYTDLPUpdateCheck");
    releases.publish(QStringLiteral("2024.01.01"));
    runToEnd(tool().checkForUpdate());
    EXPECT_EQ(installedBinary(), original);

    // The same tag with its binary deleted is put back; a newer one replaces it.
    QFile::remove(tool().ytdlpPath());
    stored.remove("lastYTDLPUpdateCheck");
    releases.publish(QStringLiteral("2025.06.01"));
    runToEnd(tool().checkForUpdate());
    EXPECT_EQ(installedBinary(), releases.binary);
    stored.remove("lastYTDLPUpdateCheck");
    releases.publish(QStringLiteral("2025.08.01"));
    runToEnd(tool().checkForUpdate());
    EXPECT_EQ(installedBinary(), releases.binary);
    EXPECT_EQ(stored.value("ytdlpBinaryVersion").toString(), QStringLiteral("2025.08.01"));
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last().first, QStringLiteral("yt_dlp_updated"));
    EXPECT_EQ(events.last().second.value("from_version").toString(), QStringLiteral("2025.06.01"));
}

TEST_F(MediaTool, DenoIsInstalledFromACheckedArchiveAndUsedAsTheScriptRuntime)
{
    const QByteArray deno = "#!/bin/sh\necho deno\n";
    // Without a top-level "deno" the archive is refused and its folder goes.
    releases.publishDeno(storedZip({{"bin/deno", deno}, {"README", "x"}}));
    ASSERT_EQ(install(), QString());
    EXPECT_TRUE(logged(QStringLiteral("[YTDLPManager] Deno binary not found in zip")));
    EXPECT_FALSE(QFile::exists(tool().denoPath()));
    EXPECT_TRUE(QDir(tool().tempDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(tool().commonArguments().isEmpty());

    // A checksum that does not match installs nothing.
    releases.publishDeno(storedZip({{"deno", deno}}), false);
    ASSERT_EQ(install(), QString());
    EXPECT_FALSE(QFile::exists(tool().denoPath()));

    releases.publishDeno(storedZip({{"deno", deno}}));
    ASSERT_EQ(install(), QString());
    QFile installed(tool().denoPath());
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    EXPECT_EQ(installed.readAll(), deno);
    EXPECT_TRUE(installed.permissions() & QFileDevice::ExeOwner);
    EXPECT_EQ(tool().commonArguments(), (QStringList{"--js-runtimes", "deno:" + tool().denoPath()}));
}

TEST_F(MediaTool, EachProcessorGetsItsOwnBuildAndOthersAreRefused)
{
    const QByteArray deno = "#!/bin/sh\necho deno\n";
    releases.publishDeno(storedZip({{"deno", deno}}));
    settings.architecture = QStringLiteral("arm64");
    ASSERT_EQ(install(), QString());
    EXPECT_EQ(releases.server.requestsTo("GET", "/dl/yt-dlp_linux_aarch64").size(), 1);
    EXPECT_EQ(releases.server.requestsTo("GET", "/dl/yt-dlp_linux").size(), 0);
    EXPECT_EQ(installedBinary(), releases.binary);
    EXPECT_EQ(releases.server.requestsTo("GET", "/denoland/deno/releases/download/v2.2.3/deno-aarch64-unknown-linux-gnu.zip").size(), 1);
    EXPECT_TRUE(QFile::exists(tool().denoPath()));

    manager.reset();
    QDir(settings.toolsFolder).removeRecursively();
    settings.architecture = QStringLiteral("riscv64");
    const qsizetype requests = releases.server.requests().size();
    const QString refused = install();
    EXPECT_TRUE(refused.contains("yt-dlp has no Linux build for this processor (riscv64); only x86_64 and aarch64 are supported"))
        << refused.toStdString();
    EXPECT_EQ(releases.server.requests().size(), requests) << "nothing is downloaded that could not run";
    EXPECT_FALSE(QFile::exists(tool().ytdlpPath()));
}

TEST_F(MediaTool, TheDownloadFolderIsNeverALink)
{
    const QString elsewhere = QDir(root).filePath("elsewhere");
    QDir().mkpath(elsewhere);
    ASSERT_TRUE(QFile::link(elsewhere, settings.tempDirectory));
    EXPECT_EQ(tool().tempDirectory(), QString());
    const QString kept = QDir(elsewhere).filePath("keep.m4a");
    wendle::test::writeFile(QStringLiteral("elsewhere/keep.m4a"), "x");
    tool().cleanupTempFiles({});  // nothing is deleted through the link
    EXPECT_TRUE(QFile::exists(kept));
}

TEST_F(MediaTool, TheUpdateCheckRunsAtMostOnceAWeek)
{
    const QDateTime now = QDateTime(QDate(2025, 6, 10), QTime(12, 0), Qt::UTC);
    settings.now = [now] { return now; };
    const struct {
        const char* name;
        QVariant lastCheck;
        bool asks;
    } cases[] = {
        {"never checked", QVariant(), true},
        {"not a date", QVariant(QStringLiteral("yesterday-ish")), true},
        {"exactly a week ago", QVariant(now.addSecs(-604800)), false},
        {"a week and a second ago", QVariant(now.addSecs(-604801)), true},
        {"in the future", QVariant(now.addDays(3)), false},
    };
    for (const auto& c : cases) {
        stored.clear();
        if (c.lastCheck.isValid())
            stored.insert("lastYTDLPUpdateCheck", c.lastCheck);
        const qsizetype before = releases.server.requestsTo("GET", "/repos/yt-dlp/yt-dlp/releases/latest").size();
        runToEnd(tool().checkForUpdate());
        const bool asked = releases.server.requestsTo("GET", "/repos/yt-dlp/yt-dlp/releases/latest").size() > before;
        EXPECT_EQ(asked, c.asks) << c.name;
        if (c.asks) {
            EXPECT_EQ(stored.value("lastYTDLPUpdateCheck").toDateTime(), now) << c.name;
        }
    }
}

// The check the user asks for is made now, even within the week of the
// last one; the launch's own check keeps to its weekly limit.
TEST_F(MediaTool, AUserCheckWithinTheWeekStillChecks)
{
    const QDateTime now = QDateTime(QDate(2025, 6, 10), QTime(12, 0), Qt::UTC);
    settings.now = [now] { return now; };
    ASSERT_EQ(install(), QString());
    stored.insert("lastYTDLPUpdateCheck", now.addDays(-1));
    releases.publish(QStringLiteral("2025.07.01"));
    const auto lookups = [&] { return releases.server.requestsTo("GET", "/repos/yt-dlp/yt-dlp/releases/latest").size(); };
    const qsizetype before = lookups();

    const auto weekly = runToEnd(tool().checkForUpdate(YTDLPManager::UpdateCheck::weekly));
    ASSERT_TRUE(weekly.value);
    EXPECT_EQ(weekly.value->result, MediaToolUpdate::Result::skipped);
    EXPECT_EQ(lookups(), before);
    EXPECT_EQ(stored.value("ytdlpBinaryVersion").toString(), QStringLiteral("2025.06.01"));

    const auto requested = runToEnd(tool().checkForUpdate(YTDLPManager::UpdateCheck::requested));
    ASSERT_TRUE(requested.value);
    EXPECT_EQ(requested.value->result, MediaToolUpdate::Result::updated);
    EXPECT_EQ(requested.value->version, QStringLiteral("2025.07.01"));
    EXPECT_EQ(lookups(), before + 1);
    EXPECT_EQ(installedBinary(), releases.binary);
    EXPECT_EQ(stored.value("ytdlpBinaryVersion").toString(), QStringLiteral("2025.07.01"));
    EXPECT_EQ(stored.value("lastYTDLPUpdateCheck").toDateTime(), now);
}

// How a check the user asked for ended, over real HTTP: what is installed
// afterwards, and for a failure a reason a user can read.
TEST_F(MediaTool, AUserCheckSaysHowItEnded)
{
    // A loopback port nothing listens on: the machine is offline as far as
    // the check can tell.
    QUrl closed;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closed = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort()));
    }
    using Result = MediaToolUpdate::Result;
    const struct {
        const char* name;
        bool installedBefore;
        std::function<void()> publish;
        bool offline;
        MediaToolUpdate outcome;
        const char* versionAfter;
    } cases[] = {
        {"same release", true, [&] { releases.publish(QStringLiteral("2025.06.01")); }, false,
         {Result::upToDate, "2025.06.01", {}}, "2025.06.01"},
        {"newer release", true, [&] { releases.publish(QStringLiteral("2025.07.01")); }, false,
         {Result::updated, "2025.07.01", {}}, "2025.07.01"},
        {"nothing installed", false, [&] { releases.publish(QStringLiteral("2025.07.01")); }, false,
         {Result::installed, "2025.07.01", {}}, "2025.07.01"},
        {"wrong checksum", true, [&] { releases.publish(QStringLiteral("2025.07.01"), false); }, false,
         {Result::failed, "2025.06.01", "Failed to download yt-dlp: Checksum mismatch for yt-dlp_linux"}, "2025.06.01"},
        {"GitHub refuses", true,
         [&] {
             releases.server.route("GET", "/repos/yt-dlp/yt-dlp/releases/latest",
                                   {FakeResponse::json(503, "{\"message\":\"unavailable\"}")});
         },
         false, {Result::failed, "2025.06.01", "GitHub API returned status 503"}, "2025.06.01"},
        {"offline", true, [] {}, true, {Result::unreachable, "2025.06.01", "127.0.0.1"}, "2025.06.01"},
        {"offline, nothing installed", false, [] {}, true, {Result::unreachable, {}, "127.0.0.1"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager.reset();
        stored.clear();
        QDir(settings.toolsFolder).removeRecursively();
        settings.apiHost = releases.server.baseUrl();
        if (c.installedBefore) {
            releases.publish(QStringLiteral("2025.06.01"));
            ASSERT_EQ(install(), QString());
            manager.reset();
        }
        // Checked a moment ago: the user's check is made all the same.
        stored.insert("lastYTDLPUpdateCheck", QDateTime::currentDateTimeUtc());
        c.publish();
        if (c.offline)
            settings.apiHost = closed;
        const auto checked = runToEnd(tool().checkForUpdate(YTDLPManager::UpdateCheck::requested));
        ASSERT_TRUE(checked.value) << checked.errorText().toStdString();
        EXPECT_EQ(checked.value->result, c.outcome.result);
        EXPECT_EQ(checked.value->version, c.outcome.version);
        EXPECT_EQ(checked.value->reason, c.outcome.reason);
        EXPECT_EQ(stored.value("ytdlpBinaryVersion").toString(), QString::fromLatin1(c.versionAfter));
        EXPECT_EQ(tool().isInstalled(), *c.versionAfter != '\0');
    }
    // The launch's check offline is logged as before and says the same.
    stored.clear();
    const auto weekly = runToEnd(tool().checkForUpdate());
    ASSERT_TRUE(weekly.value);
    EXPECT_EQ(weekly.value->result, Result::unreachable);
    EXPECT_TRUE(logged(QStringLiteral("[YTDLPManager] Update check failed: Network error during extraction: Connection refused")));
}

TEST_F(MediaTool, AToolsFolderThatCannotBeMadeFailsTheInstall)
{
    QFile blocker(settings.toolsFolder);
    QDir().mkpath(QFileInfo(settings.toolsFolder).absolutePath());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_TRUE(install().startsWith(QStringLiteral("Failed to download yt-dlp: Could not create directory"))) << install().toStdString();
    EXPECT_FALSE(stored.contains("ytdlpBinaryVersion"));
}

TEST_F(MediaTool, RunsEndByDrmTextTimeLimitOrCancellationWithNoProcessLeft)
{
    ASSERT_EQ(install(), QString());
    const QString target = QDir(tool().tempDirectory()).filePath(QStringLiteral("X.audio"));
    const auto drm = runToEnd(tool().extractAudio(QStringLiteral("https://media.example/drm"), target, 10.0));
    EXPECT_EQ(drm.errorText(), YTDLPError::describe(YTDLPError::Kind::drmProtected));
    const auto fail = runToEnd(tool().extractAudio(QStringLiteral("https://media.example/fail"), target, 10.0));
    EXPECT_EQ(fail.errorText(), QStringLiteral("Media extraction failed: one\nboom"));

    settings.runTimeout = std::chrono::milliseconds(500);
    manager.reset();
    const auto hung = runToEnd(tool().extractAudio(QStringLiteral("https://media.example/hang"), target, 10.0));
    EXPECT_EQ(hung.errorText(), QStringLiteral("Media extraction timed out."));
    for (const qint64 pid : stubPids())
        EXPECT_TRUE(waitUntil([&] { return !alive(pid); })) << pid;

    settings.runTimeout.reset();
    manager.reset();
    QFile::remove(pidFile);
    auto cancel = std::make_shared<CancellationToken>();
    auto run = tool().extractAudio(QStringLiteral("https://media.example/hang"), target, 10.0, cancel);
    ASSERT_TRUE(waitUntil([&] { return stubPids().size() == 2; }));
    cancel->cancel();
    ASSERT_TRUE(waitUntil([&] { return run.isReady(); }));
    for (const qint64 pid : stubPids())
        EXPECT_TRUE(waitUntil([&] { return !alive(pid); })) << pid;
}

TEST_F(MediaTool, UrlJobsRunThroughTheQueue)
{
    start();
    state->setIsTelemetryEnabled(true);
    wendle::test::ScriptedRecogniser recogniser;
    FileTranscriptionDependencies deps;
    deps.models = &recogniser;
    deps.pipeline.media.ensureInstalled = [this](std::shared_ptr<CancellationToken> c) { return tool().ensureInstalled(c); };
    deps.pipeline.media.extractAudio = [this](QString url, QString target, double duration, std::shared_ptr<CancellationToken> c) {
        return tool().extractAudio(url, target, duration, c);
    };
    deps.pipeline.media.downloadFolder = tool().tempDirectory();
    deps.analytics = [this](const QString& event, const QVariantMap& properties) { events.append({event, properties}); };
    FileTranscriptionService service(std::move(deps));
    service.setup(state.get());

    const auto addURL = [&](const QString& url) {
        FileTranscriptionEntry e;
        e.id = QUuid::createUuid();
        e.fileName = url.section('/', -1);
        e.dateAdded = QDateTime::currentDateTimeUtc();
        e.status = FileTranscriptionStatus{FileTranscriptionStatus::Queued{}};
        e.language = QStringLiteral("en");
        e.source = MediaSource{MediaSource::Url{url, QStringLiteral("Title"), std::nullopt}};
        state->modifyFileTranscriptions([&](QList<FileTranscriptionEntry>& list) { list.prepend(e); });
        service.startProcessingIfNeeded();
        return e.id;
    };
    const auto find = [&](const QUuid& id) -> const FileTranscriptionEntry* {
        for (const auto& e : state->fileTranscriptions())
            if (e.id == id)
                return &e;
        return nullptr;
    };

    const QUuid good = addURL(QStringLiteral("https://media.example/good"));
    const QUuid drm = addURL(QStringLiteral("https://media.example/drm"));
    ASSERT_TRUE(waitUntil([&] { return !service.isProcessing(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(find(good)->status.is<FileTranscriptionStatus::Completed>()) << stageName(find(good)->status).toStdString();
    EXPECT_FALSE(find(good)->segments.isEmpty());
    EXPECT_GT(find(good)->fileSize, 0);
    EXPECT_EQ(find(drm)->status, (FileTranscriptionStatus{FileTranscriptionStatus::Failed{YTDLPError::describe(YTDLPError::Kind::drmProtected)}}));
    // The job's downloads are gone once it ended.
    EXPECT_TRUE(QDir(tool().tempDirectory()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(std::any_of(events.cbegin(), events.cend(), [](const auto& e) {
        return e.first == "url_import_failed" && e.second.value("url_domain") == "media.example";
    }));

    // Removing a job while its audio is being fetched ends the tool at once.
    QFile::remove(pidFile);
    const QUuid hang = addURL(QStringLiteral("https://media.example/hang"));
    ASSERT_TRUE(waitUntil([&] { return stubPids().size() == 2; }));
    service.cancel(hang);
    // Far sooner than the tool's own 300 s, on a machine however loaded.
    ASSERT_TRUE(waitUntil([&] { return !service.isProcessing(); }, std::chrono::seconds(30)));
    for (const qint64 pid : stubPids())
        EXPECT_TRUE(waitUntil([&] { return !alive(pid); }, std::chrono::seconds(30))) << pid;
    EXPECT_EQ(std::count_if(events.cbegin(), events.cend(), [](const auto& e) { return e.first == "media_transcription_failed"; }), 1);
}
