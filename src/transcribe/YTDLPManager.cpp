/*
 * Installs and runs a media download tool and the JavaScript runtime it can use on Linux. Every
 * install goes through serialised(), which lets one install job run at a time: later callers wait
 * on installFinished and rethrow the error the running job left in m_lastInstallError. A yt-dlp
 * install looks up the latest release, downloads the sums file and the binary, and hands the
 * digest check and file writes to worker threads before renaming the binary into the tools folder.
 * Tool runs go through runTool, which turns ToolProcess outcomes and exit codes into YTDLPError
 * kinds. fetchMetadata and extractAudio build their argument lists around it.
 */
#include "transcribe/YTDLPManager.h"

#include "base/WendleLog.h"
#include "cloud/CancellationToken.h"
#include "cloud/SignalLatch.h"
#include "transcribe/TranscriptionPipeline.h"
#include "transcribe/YTDLPError.h"

#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUuid>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Used both as the release asset name to look up and as the label in download errors.
const QString kChecksumsAsset = QStringLiteral("SHA2-256SUMS");

void log(const QString& line)
{
    WendleLog::log(QStringLiteral("[YTDLPManager] ") + line);
}

// Formats a list for the log: {a, b} becomes ["a", "b"], and an empty list becomes [].
QString quotedList(const QStringList& items)
{
    QStringList quoted;
    for (const QString& item : items)
        quoted.append(QLatin1Char('"') + item + QLatin1Char('"'));
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The hex digest the sums file lists for `asset` ("<hex>  <name>" or
// "<hex> *<name>" lines), or the only digest of a one-file sums file.
std::optional<QByteArray> digestFor(const QByteArray& sums, const QString& asset, bool single)
{
    for (const QByteArray& raw : sums.split('\n')) {
        // simplified() collapses runs of whitespace, so "<hex>  <name>" splits into exactly two
        // parts.
        const QList<QByteArray> parts = raw.simplified().split(' ');
        // Only a first field of 64 characters, the length of a SHA-256 hex digest, counts; blank
        // and other lines are skipped.
        if (parts.isEmpty() || parts.first().size() != 64)
            continue;
        // In single mode a bare digest line is accepted; a line that carries a name must still
        // match the asset.
        if (single && parts.size() == 1)
            return parts.first().toLower();
        if (parts.size() >= 2) {
            QByteArray name = parts.at(1);
            // A leading '*' (the binary-mode marker) is dropped, so "<hex> *yt-dlp_linux" yields
            // the name yt-dlp_linux.
            if (name.startsWith('*'))
                name.remove(0, 1);
            // Exact, case-sensitive match of the asset name.
            if (name == asset.toUtf8())
                return parts.first().toLower();
        }
    }
    return std::nullopt;
}

// Writes `bytes` next to `target`, makes it executable and renames it over
// the target, so the old binary stays until the new one is complete.
std::optional<QString> installExecutable(const QByteArray& bytes, const QString& target)
{
    // Hidden name in the target's own folder, so the rename stays on one filesystem; the UUID
    // keeps two installs from sharing a part file. Example: /tools/yt-dlp gives
    // /tools/.yt-dlp-<uuid>.part.
    const QString part = QFileInfo(target).absolutePath() + QStringLiteral("/.") + QFileInfo(target).fileName() + QLatin1Char('-')
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".part");
    QFile file(part);
    // A failed open, a short write or a failed flush all count as failure, and the partial file is
    // removed.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.close();
        QFile::remove(part);
        return reason;
    }
    file.close();
    // chmod runs before the rename, so the target name never refers to a file without execute
    // permission; rename replaces an existing target in one step.
    if (::chmod(QFile::encodeName(part).constData(), 0755) != 0 ||
        std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0) {
        // errno is read right after the failing call, before anything else can change it.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(part);
        return reason;
    }
    // nullopt means installed; a string is the failure reason.
    return std::nullopt;
}

// Checks the downloaded bytes against their published digest and installs
// them; off the main thread, since a tool is tens of megabytes. Empty when
// installed, else the failure.
QFuture<QString> verifyAndInstallOffThread(QByteArray bytes, QByteArray expected, QString target, QString asset)
{
    // Arguments are captured by value, so the worker thread owns its copies.
    return QtConcurrent::run([bytes, expected, target, asset]() -> QString {
        // toHex gives lowercase hex, which matches the lowered digest digestFor returns.
        if (QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() != expected)
            return QStringLiteral("Checksum mismatch for ") + asset;
        if (const auto failure = installExecutable(bytes, target))
            return QStringLiteral("Could not move binary to destination: ") + *failure;
        // An empty string signals success to installYtdlp.
        return {};
    });
}

// Writes an archive whose digest matches into `path` and makes the folder
// it unpacks into; false for a missing or wrong digest. Off the main thread.
QFuture<bool> saveCheckedArchiveOffThread(QByteArray archive, std::optional<QByteArray> expected, QString path,
                                          QString unpack)
{
    return QtConcurrent::run([archive, expected, path, unpack] {
        // A missing digest fails, the same as a wrong one, instead of skipping the check.
        if (!expected || QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex() != *expected)
            return false;
        // Creates the folder unzip will extract into, next to the archive path.
        QDir().mkpath(unpack);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(archive);
        return true;
    });
}

// Installs the unpacked binary and removes the unpack folder, off the main thread.
QFuture<std::optional<QString>> installUnpackedOffThread(QString binary, QString unpack, QString target)
{
    return QtConcurrent::run([binary, unpack, target]() -> std::optional<QString> {
        QFile file(binary);
        // The bytes are read fully into memory before the unpack folder is removed on the next
        // line.
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        file.close();
        QDir(unpack).removeRecursively();
        return installExecutable(bytes, target);
    });
}

// The end of a check whose manager went away with the application.
MediaToolUpdate stoppedByQuit()
{
    // Returned when the QPointer to the manager is null after an await, so no member is touched.
    return {MediaToolUpdate::Result::failed, {}, QStringLiteral("Wendle stopped the check while quitting")};
}

// Example: "a.b.m4a" gives "a.b"; ".hidden" stays as it is, because a dot at index 0 is not > 0;
// "name" is unchanged.
QString withoutLastExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

}  // namespace

// The network manager is parented to this, so it is destroyed with the manager.
YTDLPManager::YTDLPManager(YTDLPSettings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_network(new QNetworkAccessManager(this))
{
    // A supplied clock is kept, so callers can fix the time checkForUpdate compares against.
    if (!m_settings.now)
        m_settings.now = [] { return QDateTime::currentDateTimeUtc(); };
}

YTDLPManager::~YTDLPManager()
{
    // Quitting ends every tool run and its children.
    ToolProcess::killAll();
}

QString YTDLPManager::ytdlpPath() const
{
    return QDir(m_settings.toolsFolder).filePath(QStringLiteral("yt-dlp"));
}

QString YTDLPManager::denoPath() const
{
    return QDir(m_settings.toolsFolder).filePath(QStringLiteral("deno"));
}

// Checks only that the file exists, not its version or whether it runs.
bool YTDLPManager::isInstalled() const
{
    return QFileInfo::exists(ytdlpPath());
}

QString YTDLPManager::storedVersion() const
{
    // Empty when no settings getter is configured or nothing was stored.
    return m_settings.value ? m_settings.value(QStringLiteral("ytdlpBinaryVersion")).toString() : QString();
}

QString YTDLPManager::tempDirectory() const
{
    const QByteArray path = QFile::encodeName(m_settings.tempDirectory);
    ::mkdir(path.constData(), 0700);
    struct stat info {};
    // A link, or a folder someone else made, is never used.
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        log(QStringLiteral("Refusing download folder ") + m_settings.tempDirectory);
        // An empty result means the folder is unusable, and callers skip their work.
        return {};
    }
    ::chmod(path.constData(), 0700);
    return m_settings.tempDirectory;
}

void YTDLPManager::cleanupTempFiles(const QSet<QString>& preservingEntryIds) const
{
    const QString folder = tempDirectory();
    if (folder.isEmpty())
        return;
    // Hidden and System are included so dotfiles, broken links and other special entries are also
    // cleaned.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        // Prefix match: an id "abc" keeps "abc.m4a" and "abc-part", but not "xabc".
        const bool keep = std::any_of(preservingEntryIds.cbegin(), preservingEntryIds.cend(),
                                      [&](const QString& id) { return name.startsWith(id); });
        if (keep) {
            log(QStringLiteral("Skipping temp file (active entry): ") + name);
            continue;
        }
        // A symlinked folder is removed as a link, so the files it points to are not deleted.
        const bool removed = entry.isDir() && !entry.isSymLink() ? QDir(entry.filePath()).removeRecursively()
                                                                : QFile::remove(entry.filePath());
        if (removed)
            log(QStringLiteral("Removed temp file: ") + name);
        else
            log(QStringLiteral("Failed to remove temp file ") + name + QStringLiteral(": could not delete"));
    }
}

bool YTDLPManager::allowedDownload(const QUrl& url) const
{
    if (url.scheme() == QLatin1String("https"))
        return true;
    // Plain http only to this machine (the tests' fake release server).
    return url.scheme() == QLatin1String("http") && QHostAddress(url.host()).isLoopback();
}

QCoro::Task<QByteArray> YTDLPManager::download(QUrl url, std::chrono::milliseconds limit, QString what)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Wendle/1.0"));
    // Qt aborts the transfer when no bytes move for this many milliseconds.
    request.setTransferTimeout(int(limit.count()));
    // Redirects are followed except from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // The unique_ptr deletes the reply when the coroutine ends, including when it throws.
    std::unique_ptr<QNetworkReply> reply(m_network->get(request));
    const std::chrono::milliseconds noLimit(-1);  // the transfer time-out ends it
    co_await qCoro(reply.get()).waitForFinished(noLimit);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means no HTTP response at all (for example DNS, TLS or a time-out); the message
    // carries Qt's error text.
    if (!status.isValid())
        throw std::runtime_error((what + QStringLiteral(": ") + reply->errorString()).toStdString());
    // Any status other than 200 fails, including other 2xx codes.
    if (status.toInt() != 200)
        throw std::runtime_error((what + QStringLiteral(": download returned HTTP %1").arg(status.toInt())).toStdString());
    // The whole body is held in memory.
    co_return reply->readAll();
}

// Example: "aarch64" and "arm64" both give the aarch64 names; any other string gives nullopt.
std::optional<YTDLPManager::Assets> YTDLPManager::assetsFor(const QString& architecture)
{
    if (architecture == QLatin1String("x86_64"))
        return Assets{QStringLiteral("yt-dlp_linux"), QStringLiteral("deno-x86_64-unknown-linux-gnu.zip")};
    if (architecture == QLatin1String("arm64") || architecture == QLatin1String("aarch64"))
        return Assets{QStringLiteral("yt-dlp_linux_aarch64"), QStringLiteral("deno-aarch64-unknown-linux-gnu.zip")};
    return std::nullopt;
}

// Never throws for expected failures; sets failure with reason, or release. unreachable is set
// only when no HTTP response came back.
QCoro::Task<YTDLPManager::ReleaseLookup> YTDLPManager::lookUpLatestRelease()
{
    ReleaseLookup lookup;
    const std::optional<Assets> assets = assetsFor(m_settings.architecture);
    if (!assets) {
        lookup.reason = QStringLiteral("yt-dlp has no Linux build for this processor (") + m_settings.architecture
            + QStringLiteral("); only x86_64 and aarch64 are supported");
        lookup.failure = YTDLPError::downloadFailed(lookup.reason);
        co_return lookup;
    }
    // The path is appended rather than replaced, so an apiHost with a path prefix keeps it.
    QUrl url = m_settings.apiHost;
    url.setPath(url.path() + QStringLiteral("/repos/yt-dlp/yt-dlp/releases/latest"));
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/vnd.github+json");
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Wendle/1.0"));
    request.setTransferTimeout(60000);
    std::unique_ptr<QNetworkReply> reply(m_network->get(request));
    const std::chrono::milliseconds noLimit(-1);  // the transfer time-out ends it
    co_await qCoro(reply.get()).waitForFinished(noLimit);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        lookup.failure = YTDLPError::networkError(reply->errorString());
        // The reason is only the host name; the error text stays in failure.
        lookup.reason = url.host();
        lookup.unreachable = true;
        co_return lookup;
    }
    if (status.toInt() != 200) {
        lookup.reason = QStringLiteral("GitHub API returned status %1").arg(status.toInt());
        lookup.failure = YTDLPError::networkError(lookup.reason);
        co_return lookup;
    }
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
    // Only a JSON object with a string tag_name is accepted; assets may be absent.
    if (!document.isObject() || !document.object().value(QStringLiteral("tag_name")).isString()) {
        lookup.reason = QStringLiteral("Could not parse GitHub release JSON");
        lookup.failure = YTDLPError::downloadFailed(lookup.reason);
        co_return lookup;
    }
    Release release;
    release.version = document.object().value(QStringLiteral("tag_name")).toString();
    // The first asset with this name and a string URL decides: an invalid or disallowed URL gives
    // nullopt, and later assets with the same name are not tried.
    const auto assetAddress = [&](const QString& name) -> std::optional<QUrl> {
        for (const QJsonValue& asset : document.object().value(QStringLiteral("assets")).toArray()) {
            const QJsonObject object = asset.toObject();
            if (object.value(QStringLiteral("name")).toString() != name || !object.value(QStringLiteral("browser_download_url")).isString())
                continue;
            const QUrl address(object.value(QStringLiteral("browser_download_url")).toString(), QUrl::StrictMode);
            if (!address.isValid())
                return std::nullopt;
            if (!allowedDownload(address)) {
                log(QStringLiteral("Rejected non-HTTPS download URL: ") + address.toString());
                return std::nullopt;
            }
            return address;
        }
        return std::nullopt;
    };
    release.binaryAsset = assets->ytdlp;
    // A missing binary or sums asset is not a lookup failure; it leaves the optional empty for
    // installYtdlp and checkForUpdate to handle.
    release.binaryURL = assetAddress(release.binaryAsset);
    release.checksumsURL = assetAddress(kChecksumsAsset);
    log(QStringLiteral("Latest yt-dlp release: ") + release.version + QStringLiteral(", Linux URL: ")
        + (release.binaryURL ? release.binaryURL->toString() : QStringLiteral("not found")));
    lookup.release = release;
    co_return lookup;
}

// Turns a lookup failure into a thrown YTDLPError. Every path without a failure sets release, so
// the dereference holds.
QCoro::Task<YTDLPManager::Release> YTDLPManager::fetchLatestRelease()
{
    QCoro::Task<ReleaseLookup> lookingUp = lookUpLatestRelease();
    const ReleaseLookup lookup = co_await std::move(lookingUp);
    if (lookup.failure)
        throw *lookup.failure;
    Release release = *lookup.release;
    co_return release;
}

// Checks run in this order: the binary URL, then the tools folder, then the sums URL. Each throws
// downloadFailed.
QCoro::Task<void> YTDLPManager::installYtdlp(Release release)
{
    if (!release.binaryURL)
        throw YTDLPError::downloadFailed(QStringLiteral("No Linux asset found in latest release"));
    log(QStringLiteral("Downloading yt-dlp ") + release.version + QStringLiteral(" from ") + release.binaryURL->toString());
    if (!QDir().mkpath(m_settings.toolsFolder))
        throw YTDLPError::downloadFailed(QStringLiteral("Could not create directory: ") + m_settings.toolsFolder);
    if (!release.checksumsURL)
        throw YTDLPError::downloadFailed(QStringLiteral("No checksum published for ") + release.binaryAsset);
    const QUrl sumsURL = *release.checksumsURL;
    const QUrl binaryURL = *release.binaryURL;
    QByteArray sums;
    QByteArray binary;
    QString failure;
    // Errors from download() are caught here and rethrown below as downloadFailed, so callers see
    // only YTDLPError.
    try {
        const std::chrono::milliseconds sumsLimit = std::chrono::seconds(60);
        const std::chrono::milliseconds binaryLimit = std::chrono::seconds(300);
        // The sums file comes first; if its download fails, the larger binary is never fetched.
        sums = co_await download(sumsURL, sumsLimit, kChecksumsAsset);
        binary = co_await download(binaryURL, binaryLimit, release.binaryAsset);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!failure.isEmpty())
        throw YTDLPError::downloadFailed(failure);
    // Not single mode: the sums file must name this exact asset.
    const std::optional<QByteArray> expected = digestFor(sums, release.binaryAsset, false);
    if (!expected)
        throw YTDLPError::downloadFailed(QStringLiteral("No checksum published for ") + release.binaryAsset);
    // Detects the manager's deletion during the off-thread wait; the binary is then already
    // installed, but its version is not recorded.
    QPointer<YTDLPManager> self = this;
    QFuture<QString> installing = verifyAndInstallOffThread(binary, *expected, ytdlpPath(), release.binaryAsset);
    const QString installFailure = co_await installing;
    if (!installFailure.isEmpty())
        throw YTDLPError::downloadFailed(installFailure);
    if (!self)
        co_return;
    // The version is stored only after the binary is in place, so storedVersion never names a
    // binary that failed to install.
    if (m_settings.setValue)
        m_settings.setValue(QStringLiteral("ytdlpBinaryVersion"), release.version);
    log(QStringLiteral("yt-dlp ") + release.version + QStringLiteral(" installed at ") + ytdlpPath());
}

// Every failure here is only logged, never thrown, so an install continues without deno and
// commonArguments falls back to other runtimes.
QCoro::Task<void> YTDLPManager::installDeno()
{
    const std::optional<Assets> assets = assetsFor(m_settings.architecture);
    if (!assets) {
        log(QStringLiteral("deno has no Linux build for this processor (") + m_settings.architecture + QLatin1Char(')'));
        co_return;
    }
    const QString denoAsset = assets->deno;
    QUrl archiveURL = m_settings.downloadHost;
    archiveURL.setPath(archiveURL.path() + QStringLiteral("/denoland/deno/releases/download/v") + kDenoVersion
                       + QLatin1Char('/') + denoAsset);
    QUrl sumURL = archiveURL;
    sumURL.setPath(archiveURL.path() + QStringLiteral(".sha256sum"));
    log(QStringLiteral("Downloading deno ") + kDenoVersion + QStringLiteral(" from ") + archiveURL.toString());
    QByteArray archive;
    std::optional<QByteArray> expected;
    try {
        const std::chrono::milliseconds sumLimit = std::chrono::seconds(60);
        const std::chrono::milliseconds archiveLimit = std::chrono::seconds(120);
        const QString sumName = QStringLiteral("deno checksum");
        const QString archiveName = QStringLiteral("deno");
        const QByteArray sums = co_await download(sumURL, sumLimit, sumName);
        // Single mode, because the sum file may hold only the digest without a name.
        expected = digestFor(sums, denoAsset, true);
        archive = co_await download(archiveURL, archiveLimit, archiveName);
    } catch (const std::exception& error) {
        log(QStringLiteral("Failed to download deno: ") + QString::fromUtf8(error.what()));
        co_return;
    }
    const QString temp = tempDirectory();
    if (temp.isEmpty())
        co_return;
    // A fresh uppercase-UUID folder in the private temp folder; the archive path is that folder's
    // name plus ".zip".
    const QString unpack = QDir(temp).filePath(QStringLiteral("deno-unzip-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const QString archivePath = unpack + QStringLiteral(".zip");
    QFuture<bool> saving = saveCheckedArchiveOffThread(archive, expected, archivePath, unpack);
    const bool saved = co_await saving;
    if (!saved) {
        log(QStringLiteral("Failed to install deno: checksum missing or wrong"));
        co_return;
    }
    // -o overwrites without prompting, -qq silences output, and -d sets the folder to extract
    // into.
    const QStringList arguments{QStringLiteral("-o"), QStringLiteral("-qq"), archivePath, QStringLiteral("-d"), unpack};
    const QString unzip = QStringLiteral("unzip");
    ToolProcess::Limits unzipLimits;
    unzipLimits.timeout = std::chrono::seconds(120);
    // A null token means this run cannot be cancelled.
    const std::shared_ptr<CancellationToken> noCancel;
    const ToolProcess::Outcome unzipped = co_await ToolProcess::run(unzip, arguments, unzipLimits, noCancel);
    // The archive is removed whatever unzip did.
    QFile::remove(archivePath);
    const QFileInfo binary(QDir(unpack).filePath(QStringLiteral("deno")));
    // exited says only that unzip ended; the regular-file check decides success, and a symlink is
    // refused so only a real file from the archive is installed.
    if (unzipped.end != ToolProcess::Outcome::End::exited || !binary.isFile() || binary.isSymLink()) {
        log(QStringLiteral("Deno binary not found in zip"));
        QDir(unpack).removeRecursively();
        co_return;
    }
    QFuture<std::optional<QString>> installing = installUnpackedOffThread(binary.filePath(), unpack, denoPath());
    const std::optional<QString> failure = co_await installing;
    if (failure) {
        log(QStringLiteral("Failed to install deno: ") + *failure);
        co_return;
    }
    log(QStringLiteral("Deno ") + kDenoVersion + QStringLiteral(" installed at ") + denoPath());
}

// Runs `install` unless another install is running; in that case it waits for that one and
// rethrows its error.
QCoro::Task<void> YTDLPManager::serialised(std::function<QCoro::Task<void>()> install)
{
    QPointer<YTDLPManager> self = this;
    if (m_installing) {
        // Loops because a new install may have started by the time a waiter resumes; a fresh latch
        // is made for each wait.
        while (self && m_installing) {
            SignalLatch latch;
            connect(this, &YTDLPManager::installFinished, &latch, &SignalLatch::fire);
            co_await latch.fired();
        }
        if (!self)
            co_return;
        // Rethrows the error left by the most recently finished install.
        if (m_lastInstallError)
            std::rethrow_exception(m_lastInstallError);
        co_return;
    }
    // The flag is set and the old error cleared before the first await, so callers arriving
    // meanwhile wait instead of starting a second install.
    m_installing = true;
    m_lastInstallError = nullptr;
    try {
        co_await install();
    } catch (...) {
        m_lastInstallError = std::current_exception();
    }
    // If the manager was destroyed, members cannot be touched; the coroutine returns without
    // rethrowing.
    if (!self)
        co_return;
    // The flag is cleared before the signal, so woken waiters leave their loop.
    m_installing = false;
    emit installFinished();
    if (m_lastInstallError)
        std::rethrow_exception(m_lastInstallError);
}

// A yt-dlp failure propagates and stops before deno; a deno failure is only logged inside
// installDeno.
QCoro::Task<void> YTDLPManager::installMissing()
{
    if (!isInstalled()) {
        log(QStringLiteral("yt-dlp not found, downloading..."));
        Release release = co_await fetchLatestRelease();
        co_await installYtdlp(std::move(release));
    }
    if (!QFileInfo::exists(denoPath())) {
        log(QStringLiteral("Deno not found, downloading for YouTube support..."));
        co_await installDeno();
    }
}

std::function<QCoro::Task<void>()> YTDLPManager::missingInstaller()
{
    // Captures the raw this pointer; the task it returns is awaited inside serialised.
    return [this] { return installMissing(); };
}

std::function<QCoro::Task<void>()> YTDLPManager::releaseInstaller(Release release)
{
    // The release is moved into the lambda, so each call installs the same copy.
    return [this, release = std::move(release)] { return installYtdlp(release); };
}

// The cancellation token is ignored.
QCoro::Task<void> YTDLPManager::ensureInstalled(std::shared_ptr<CancellationToken>)
{
    // The fast path is taken only when both tools exist and no install is running; otherwise the
    // caller joins or starts an install through serialised.
    if (isInstalled() && QFileInfo::exists(denoPath()) && !m_installing)
        co_return;
    std::function<QCoro::Task<void>()> job = missingInstaller();
    co_await serialised(job);
}

QCoro::Task<MediaToolUpdate> YTDLPManager::checkForUpdate(UpdateCheck kind)
{
    QPointer<YTDLPManager> self = this;
    MediaToolUpdate outcome;
    // Reports the stored version only while a binary exists.
    outcome.version = isInstalled() ? storedVersion() : QString();
    const QDateTime now = m_settings.now();
    const QDateTime last = m_settings.value ? m_settings.value(QStringLiteral("lastYTDLPUpdateCheck")).toDateTime() : QDateTime();
    // 604800 s is 7 days. Example: last checked 3 days ago is not before now minus 7 days, so a
    // weekly check is skipped; a manual kind never skips.
    if (kind == UpdateCheck::weekly && last.isValid() && !(last < now.addSecs(-604800))) {
        log(QStringLiteral("Update check skipped — last checked less than 7 days ago"));
        co_return outcome;
    }
    // The time is saved before the lookup, so a failed lookup still starts a new weekly window.
    if (m_settings.setValue)
        m_settings.setValue(QStringLiteral("lastYTDLPUpdateCheck"), now);
    log(QStringLiteral("Checking for yt-dlp updates..."));
    QCoro::Task<ReleaseLookup> lookingUp = lookUpLatestRelease();
    const ReleaseLookup lookup = co_await std::move(lookingUp);
    if (lookup.failure) {
        log(QStringLiteral("Update check failed: ") + QString::fromUtf8(lookup.failure->what()));
        // unreachable only when no HTTP response came back; other lookup failures report failed.
        outcome.result = lookup.unreachable ? MediaToolUpdate::Result::unreachable : MediaToolUpdate::Result::failed;
        outcome.reason = lookup.reason;
        co_return outcome;
    }
    if (!self)
        co_return stoppedByQuit();
    const Release release = *lookup.release;
    const QString stored = storedVersion();
    // True only when a version is stored and its binary still exists.
    const bool hadOne = !stored.isEmpty() && isInstalled();
    // Only a newer release is installed; the stored one again only when
    // its binary was deleted.
    const bool newer = stored.isEmpty() || compareVersions(release.version, stored) > 0;
    // Example: stored "1.9" and latest "1.9" with the binary deleted gives missing and a
    // reinstall; with the binary present, it is up to date.
    const bool missing = compareVersions(release.version, stored) == 0 && !isInstalled();
    if ((!newer && !missing) || !release.binaryURL) {
        log(QStringLiteral("yt-dlp is up to date (version: ") + stored + QLatin1Char(')'));
        // With nothing installed, a release without this machine's build
        // leaves nothing to be up to date.
        outcome.result = hadOne ? MediaToolUpdate::Result::upToDate : MediaToolUpdate::Result::failed;
        if (!hadOne)
            outcome.reason = QStringLiteral("The latest release has no build for this computer");
        co_return outcome;
    }
    log(QStringLiteral("Update available: ") + stored + QStringLiteral(" → ") + release.version + QStringLiteral(", updating..."));
    const QString tag = release.version;
    // Runs through serialised, so it never overlaps an install started by ensureInstalled.
    std::function<QCoro::Task<void>()> job = releaseInstaller(release);
    QString failure;
    try {
        co_await serialised(job);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!failure.isEmpty()) {
        log(QStringLiteral("Update check failed: ") + failure);
        outcome.result = MediaToolUpdate::Result::failed;
        outcome.reason = failure;
        co_return outcome;
    }
    if (!self)
        co_return stoppedByQuit();
    log(QStringLiteral("Updated yt-dlp to ") + tag);
    if (m_settings.analytics)
        m_settings.analytics(QStringLiteral("yt_dlp_updated"),
                             {{QStringLiteral("from_version"), stored}, {QStringLiteral("to_version"), tag}});
    // installed when nothing usable was there before, updated otherwise.
    outcome.result = hadOne ? MediaToolUpdate::Result::updated : MediaToolUpdate::Result::installed;
    outcome.version = tag;
    co_return outcome;
}

// Compares runs of digits as numbers and ignores other text. Example: "1.10" against "1.9" gives
// [1,10] against [1,9], so 1. Missing parts count as 0, so "1.2" equals "1.2.0", and "v1.2" equals
// "1.2". The result is -1, 0 or 1.
int YTDLPManager::compareVersions(const QString& a, const QString& b)
{
    static const QRegularExpression separators(QStringLiteral("[^0-9]+"));
    const QStringList left = a.split(separators, Qt::SkipEmptyParts);
    const QStringList right = b.split(separators, Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qulonglong x = i < left.size() ? left[i].toULongLong() : 0;
        const qulonglong y = i < right.size() ? right[i].toULongLong() : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

void YTDLPManager::validateURL(const QString& url)
{
    const QString lowered = url.trimmed().toLower();
    if (!lowered.startsWith(QLatin1String("http://")) && !lowered.startsWith(QLatin1String("https://")))
        throw YTDLPError::unsupportedURL();
}

// Uses the installed deno first. Otherwise it tries deno, then node, then bun, each across
// runtimeFolders in order, and takes the first file found, for example "nodejs:/usr/bin/node". An
// empty list adds no flag.
QStringList YTDLPManager::commonArguments() const
{
    if (QFileInfo::exists(denoPath()))
        return {QStringLiteral("--js-runtimes"), QStringLiteral("deno:") + denoPath()};
    const std::pair<const char*, const char*> runtimes[] = {{"deno", "deno"}, {"nodejs", "node"}, {"bun", "bun"}};
    for (const auto& [runtime, executable] : runtimes) {
        for (const QString& folder : m_settings.runtimeFolders) {
            const QString path = QDir(folder).filePath(QLatin1String(executable));
            if (QFileInfo::exists(path))
                return {QStringLiteral("--js-runtimes"), QLatin1String(runtime) + QLatin1Char(':') + path};
        }
    }
    return {};
}

// Non-string values count as absent. The title falls back to the source URL, the uploader falls
// back to the channel, and duration is kept only as a finite number.
MediaMetadata YTDLPManager::parseMetadata(const QByteArray& output, const QString& sourceURL)
{
    const QJsonDocument document = QJsonDocument::fromJson(output);
    if (!document.isObject())
        throw YTDLPError::extractionFailed(QStringLiteral("Could not parse yt-dlp JSON output"));
    const QJsonObject o = document.object();
    const auto text = [&](const char* key) -> std::optional<QString> {
        const QJsonValue v = o.value(QLatin1String(key));
        return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
    };
    MediaMetadata metadata;
    metadata.title = text("title").value_or(sourceURL);
    const QJsonValue duration = o.value(QStringLiteral("duration"));
    if (duration.isDouble() && std::isfinite(duration.toDouble()))
        metadata.duration = duration.toDouble();
    metadata.thumbnailURL = text("thumbnail");
    metadata.uploaderName = text("uploader");
    if (!metadata.uploaderName)
        metadata.uploaderName = text("channel");
    metadata.sourceURL = sourceURL;
    return metadata;
}

QString YTDLPManager::sanitizeStderr(const QString& text)
{
    QStringList kept;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (!(line.contains(QLatin1String("://")) && line.contains(QLatin1Char('@'))))
            kept.append(line);
    }
    return kept.mid(std::max<qsizetype>(0, kept.size() - 10)).join(QLatin1Char('\n')).trimmed();
}

// Twice the media length, clamped to 300–21600 s. Example: 600 s gives 1200, 60 s gives 300, and
// 20000 s gives 21600. A missing, zero, negative or non-finite duration gives 1800.
std::chrono::seconds YTDLPManager::audioTimeLimit(std::optional<double> mediaDuration)
{
    if (!mediaDuration || !std::isfinite(*mediaDuration) || *mediaDuration <= 0)
        return std::chrono::seconds(1800);
    return std::chrono::seconds(qint64(std::min(std::max(2 * *mediaDuration, 300.0), 21600.0)));
}

QCoro::Task<QByteArray> YTDLPManager::runTool(QStringList arguments, std::chrono::milliseconds limit,
                                              std::shared_ptr<CancellationToken> cancel)
{
    // A configured runTimeout overrides every caller's limit.
    const std::chrono::milliseconds effective = m_settings.runTimeout.value_or(limit);
    ToolProcess::Limits limits;
    limits.timeout = effective;
    limits.killGrace = m_settings.killGrace;
    const QString program = ytdlpPath();
    const ToolProcess::Outcome outcome = co_await ToolProcess::run(program, arguments, limits, cancel);
    switch (outcome.end) {
    case ToolProcess::Outcome::End::failedToStart:
        log(QStringLiteral("Failed to launch yt-dlp: ") + outcome.startError);
        throw YTDLPError::extractionFailed(outcome.startError);
    case ToolProcess::Outcome::End::timedOut:
        // Logs whole seconds, truncated.
        log(QStringLiteral("Process timed out after %1s").arg(effective.count() / 1000));
        throw YTDLPError::extractionTimeout();
    case ToolProcess::Outcome::End::cancelled:
        // Cancellation is reported as the pipeline's CancelledError, not as a YTDLPError.
        throw TranscriptionPipeline::CancelledError();
    case ToolProcess::Outcome::End::exited:
        break;
    }
    if (outcome.exitCode != 0) {
        const QString standardError = QString::fromUtf8(outcome.standardError);
        const QString sanitised = sanitizeStderr(standardError);
        log(QStringLiteral("Process exited with status %1, stderr: ").arg(outcome.exitCode) + sanitised);
        // DRM detection reads the full stderr, since sanitising may have dropped the matching
        // line.
        if (standardError.contains(QLatin1String("[DRM]")) || standardError.toLower().contains(QLatin1String("drm protect")))
            throw YTDLPError::drmProtected();
        throw YTDLPError::extractionFailed(sanitised);
    }
    co_return outcome.standardOutput;
}

// The URL is validated before any install, so a malformed URL triggers no downloads.
QCoro::Task<MediaMetadata> YTDLPManager::fetchMetadata(QString url)
{
    validateURL(url);
    const std::shared_ptr<CancellationToken> noCancel;
    co_await ensureInstalled(noCancel);
    QStringList arguments = commonArguments();
    // A copy kept for the log before the per-call arguments are added.
    const QStringList common = arguments;
    // "--" ends the options, so a URL beginning with "-" is not read as an option.
    arguments << QStringLiteral("--dump-json") << QStringLiteral("--no-download") << QStringLiteral("--no-playlist")
              << QStringLiteral("--") << url;
    log(QStringLiteral("Fetching metadata for: ") + url + QStringLiteral(" (commonArgs: ") + quotedList(common) + QLatin1Char(')'));
    const std::chrono::milliseconds limit = std::chrono::seconds(120);
    const QByteArray output = co_await runTool(arguments, limit, noCancel);
    co_return parseMetadata(output, url);
}

// Does not install the tool; it throws binaryNotFound when the binary is missing.
QCoro::Task<QString> YTDLPManager::extractAudio(QString url, QString target, std::optional<double> mediaDuration,
                                                std::shared_ptr<CancellationToken> cancel)
{
    validateURL(url);
    if (!isInstalled())
        throw YTDLPError::binaryNotFound();
    const std::chrono::seconds limit = audioTimeLimit(mediaDuration);
    log(QStringLiteral("Extracting audio from: ") + url + QStringLiteral(" → ") + target
        + QStringLiteral(" (timeout: %1s)").arg(limit.count()));
    const QFileInfo targetInfo(target);
    // Example: target /tmp/x/abc.wav gives base "abc" and the template /tmp/x/abc.%(ext)s, so the
    // tool chooses the extension.
    const QString base = withoutLastExtension(targetInfo.fileName());
    QString stem = QDir(targetInfo.absolutePath()).filePath(base);
    // yt-dlp reads "%" in the template as the start of a field.
    stem.replace(QLatin1Char('%'), QStringLiteral("%%"));
    QStringList arguments = commonArguments();
    // Prefers m4a audio, then mp4, then mp3, then any best audio; downloads over 2G are refused.
    arguments << QStringLiteral("-f") << QStringLiteral("bestaudio[ext=m4a]/bestaudio[ext=mp4]/bestaudio[ext=mp3]/bestaudio")
              << QStringLiteral("--no-playlist") << QStringLiteral("--max-filesize") << QStringLiteral("2G")
              << QStringLiteral("-o") << stem + QStringLiteral(".%(ext)s") << QStringLiteral("--") << url;
    const std::chrono::milliseconds runLimit = limit;
    co_await runTool(arguments, runLimit, cancel);
    // Returns the first file, in name order, whose name minus its last extension equals base,
    // whatever extension the tool chose.
    const QFileInfoList entries = QDir(targetInfo.absolutePath()).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (withoutLastExtension(entry.fileName()) == base) {
            log(QStringLiteral("Audio extraction complete: ") + entry.fileName());
            co_return entry.absoluteFilePath();
        }
    }
    throw YTDLPError::extractionFailed(QStringLiteral("Output file not found after extraction"));
}
