/*
 * Runs update checks one at a time as a cycle: beginCycle fetches the feed, onFeedFinished picks
 * the newest item, offer asks the driver, download streams it into a resumable part file,
 * onDownloadFinished checks its length and signature, unpackAndStage extracts it beside the
 * install, and readyToInstall or installNow swaps it in. Every driver callback and reply slot
 * carries the generation of the cycle that created it, and does nothing once isCurrent fails, so
 * answers that arrive after endCycle or during a newer cycle are ignored. m_cycle, m_reply, m_part
 * and m_staged are the shared state. Every cycle ends through endCycle, either directly or after
 * fail has shown an error.
 */
#include "support/FeedUpdater.h"

#include "app/DefaultsStore.h"
#include "base/WendleLog.h"
#include "support/SupportEndpoints.h"
#include "support/UpdateArchive.h"
#include "support/UpdateInstall.h"
#include "support/UpdateSignature.h"
#include "support/UpdateUserDriver.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>

namespace {

void log(const QString& message) { WendleLog::log(QStringLiteral("[Updater] ") + message); }

// Settings key for the automatic-download choice; the constructor reads it and
// setAutomaticallyDownloadsUpdates writes it.
const QString automaticDownloadsKey = QStringLiteral("automaticallyDownloadsUpdates");

}  // namespace

// Leaves settings null, so with these options alone the automatic-download choice starts off and
// is never stored.
FeedUpdater::Options FeedUpdater::liveOptions()
{
    const SupportEndpoints endpoints = SupportEndpoints::current();
    Options options;
    options.feedUrl = endpoints.updateFeedURL;
    // The key arrives as base64 text; start refuses anything that does not decode to exactly 32
    // bytes.
    options.publicKey = QByteArray::fromBase64(endpoints.updatePublicKey.toLatin1());
    options.runningVersion = QCoreApplication::applicationVersion();
    options.executablePath = QCoreApplication::applicationFilePath();
    // Part files for downloads live here, one per version, so a later cycle can resume them.
    options.cacheDirectory = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/updates");
    options.changelogUrl = endpoints.changelogURL();
    options.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    // Hands the install root and this process's id to UpdateInstall so the new copy starts after
    // this one exits, then quits the event loop.
    options.relaunch = [](const QString& root) {
        UpdateInstall::relaunchAfterExit(root, QCoreApplication::applicationPid());
        QCoreApplication::quit();
    };
    return options;
}

// The automatic-download flag comes from settings, and is false when there are no settings or
// nothing is stored.
FeedUpdater::FeedUpdater(Options options, UpdateUserDriver& driver, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_driver(driver)
    , m_network(new QNetworkAccessManager(this))
    , m_automaticDownloads(m_options.settings && m_options.settings->storedBool(automaticDownloadsKey).value_or(false))
{
    // Single-shot and re-armed after each check. The first check waits firstCheckDelay, which
    // setAutomaticallyChecksForUpdates arms; each later one waits checkInterval from the previous
    // timeout.
    m_schedule.setSingleShot(true);
    connect(&m_schedule, &QTimer::timeout, this, [this] {
        checkInBackground();
        m_schedule.start(m_options.checkInterval);
    });
}

// Disconnecting first means the finished signal raised by abort reaches no slot of this
// half-destroyed object.
FeedUpdater::~FeedUpdater()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

bool FeedUpdater::start(QString* error)
{
    // Ed25519 public keys are 32 raw bytes, so any other length counts as no usable key.
    if (m_options.feedUrl.isEmpty() || !m_options.feedUrl.isValid() || m_options.publicKey.size() != 32) {
        if (error)
            *error = QStringLiteral("this build has no update feed or signing key");
        return false;
    }
    m_started = true;
    // An empty root marks an install the updater must not change; isSelfContained and
    // automaticallyDownloadsUpdates both read it.
    m_installRoot = UpdateInstall::selfContainedRoot(m_options.executablePath);
    log(m_installRoot.isEmpty() ? QStringLiteral("installed by the system: updates are only offered")
                                : QStringLiteral("self-contained install at ") + m_installRoot);
    // Checks are scheduled only once the driver reports the user's answer. Its second flag is not
    // used here, because the automatic-download choice is kept separately.
    m_driver.showUpdatePermissionRequest([this](bool automaticChecks, bool) { setAutomaticallyChecksForUpdates(automaticChecks); });
    return true;
}

// Before start the flag is only recorded. A timer that is already running is left alone, so its
// remaining wait is kept.
void FeedUpdater::setAutomaticallyChecksForUpdates(bool on)
{
    m_automaticChecks = on;
    if (!on)
        m_schedule.stop();
    else if (m_started && !m_schedule.isActive())
        m_schedule.start(m_options.firstCheckDelay);
}

// The stored value is the user's choice; the getter still reports false for an install that is not
// self-contained.
void FeedUpdater::setAutomaticallyDownloadsUpdates(bool on)
{
    m_automaticDownloads = on;
    if (m_options.settings)
        m_options.settings->setBool(automaticDownloadsKey, on);
}

// An empty string means automatic downloads are available.
QString FeedUpdater::whyAutomaticDownloadsAreUnavailable() const
{
    if (!m_started)
        return UnavailableUpdater::noFeedMessage();
    if (!isSelfContained())
        return QStringLiteral("This copy of Wendle was installed by your system, so your package manager installs its updates.");
    return {};
}

std::optional<QString> FeedUpdater::stagedVersion() const
{
    return m_staged ? std::optional<QString>(m_staged->version) : std::nullopt;
}

void FeedUpdater::checkForUpdates()
{
    if (!m_started)
        return;
    if (m_cycle) {
        // The user asked again while a cycle runs: show them the one there is.
        m_driver.showUpdateInFocus();
        return;
    }
    beginCycle(true);
}

void FeedUpdater::checkInBackground()
{
    // A scheduled check that finds a cycle running is dropped rather than queued; the timer still
    // re-arms.
    if (m_started && !m_cycle)
        beginCycle(false);
}

// Bumps the generation so callbacks of earlier cycles fail isCurrent. A cycle is interactive when
// the user started it or automatic downloads are off. Only a background cycle with automatic
// downloads on stays silent, and its errors go to the log.
void FeedUpdater::beginCycle(bool userInitiated)
{
    Cycle cycle;
    cycle.generation = ++m_generation;
    cycle.userInitiated = userInitiated;
    cycle.interactive = userInitiated || !automaticallyDownloadsUpdates();
    m_cycle = cycle;
    const quint64 generation = cycle.generation;
    if (userInitiated) {
        // Cancel aborts only the feed request of this very cycle; the abort then finishes the
        // reply, and onFeedFinished reports it as a failure.
        m_driver.showUserInitiatedUpdateCheck([self = QPointer<FeedUpdater>(this), generation] {
            if (self && self->isCurrent(generation) && self->m_reply)
                self->m_reply->abort();
        });
    }
    QNetworkRequest request(m_options.feedUrl);
    // Thirty seconds without data ends the request with an error, so the cycle does not stay open.
    request.setTransferTimeout(30000);
    QNetworkReply* reply = m_network->get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation] { onFeedFinished(reply, generation); });
}

void FeedUpdater::onFeedFinished(QNetworkReply* reply, quint64 generation)
{
    // Scheduled before the stale check, so replies of ended cycles are released as well.
    reply->deleteLater();
    if (!isCurrent(generation))
        return;
    m_reply = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A reply with no transport error still fails on a non-2xx status, for example a 404 page
    // served in place of the feed.
    if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
        const QString message = QStringLiteral("The update feed could not be reached (%1).").arg(reply->errorString());
        // Only the user's own check shows the error. A background check logs it and ends, even
        // when automatic downloads are off.
        if (m_cycle->userInitiated)
            fail(message);
        else {
            log(message);
            endCycle();
        }
        return;
    }
    // select picks the newest item for the running version and arch. A non-empty error means the
    // feed itself was unusable; an empty newest means nothing newer exists.
    const UpdateFeed::Result result =
        UpdateFeed::select(reply->readAll(), m_options.feedUrl, m_options.runningVersion, m_options.arch);
    if (!result.error.isEmpty()) {
        if (m_cycle->userInitiated)
            fail(result.error);
        else {
            log(result.error);
            endCycle();
        }
        return;
    }
    if (!result.newest) {
        // Finding nothing new is silent in the background. The user's check shows a notice and
        // ends the cycle when the notice is dismissed.
        if (!m_cycle->userInitiated) {
            endCycle();
            return;
        }
        m_driver.showUpdateNotFound(QStringLiteral("You're running the latest version"),
                                    [self = QPointer<FeedUpdater>(this), generation] {
                                        if (self && self->isCurrent(generation))
                                            self->endCycle();
                                    });
        return;
    }
    offer(*result.newest);
}

void FeedUpdater::offer(const UpdateItem& item)
{
    m_cycle->item = item;
    // A background cycle for the version already staged ends without asking again; a user's check
    // still offers it.
    const bool alreadyStaged = m_staged && m_staged->version == item.version;
    if (alreadyStaged && !m_cycle->userInitiated) {
        log(QStringLiteral("version %1 is already staged").arg(item.version));
        endCycle();
        return;
    }
    const quint64 generation = m_cycle->generation;
    m_driver.showUpdateFound(item.version, m_cycle->userInitiated,
                             [self = QPointer<FeedUpdater>(this), generation](UpdateChoice choice) {
                                 if (!self || !self->isCurrent(generation))
                                     return;
                                 // Any answer but install ends the cycle. Install then opens the
                                 // changelog for a system install, reuses the staged copy when it
                                 // is this version, or downloads.
                                 if (choice != UpdateChoice::install) {
                                     self->endCycle();
                                 } else if (!self->isSelfContained()) {
                                     // The package manager installs it; the user reads what is new.
                                     if (self->m_options.openUrl && !self->m_options.changelogUrl.isEmpty())
                                         self->m_options.openUrl(self->m_options.changelogUrl);
                                     self->endCycle();
                                 } else if (self->m_staged && self->m_staged->version == self->m_cycle->item->version) {
                                     self->readyToInstall();
                                 } else {
                                     self->download();
                                 }
                             });
}

// For version 2.1.0 this is <cache>/2.1.0.part; the fixed name is what lets a later cycle find and
// resume the file.
QString FeedUpdater::partPath(const UpdateItem& item) const
{
    return QDir(m_options.cacheDirectory).filePath(item.version + QStringLiteral(".part"));
}

void FeedUpdater::download()
{
    const UpdateItem item = *m_cycle->item;
    const quint64 generation = m_cycle->generation;
    QDir().mkpath(m_options.cacheDirectory);
    const QString path = partPath(item);
    // A missing file gives size 0, so the download starts from the beginning.
    qint64 have = QFileInfo(path).size();
    // A part at or beyond the announced length cannot be resumed, since its range would start past
    // the end, so it is discarded and fetched whole.
    if (have >= item.length) {
        QFile::remove(path);
        have = 0;
    }
    QNetworkRequest request(item.url);
    request.setTransferTimeout(60000);
    // For example, 400 of 1000 bytes on disk sends Range: bytes=400-.
    if (have > 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(have) + '-');
    m_part.setFileName(path);
    // The file is opened on the first data, once the status says whether to append or to start
    // over.
    m_partOpened = false;

    m_driver.showDownloadInitiated([self = QPointer<FeedUpdater>(this), generation] {
        if (self && self->isCurrent(generation) && self->m_reply)
            self->m_reply->abort();
    });
    m_driver.showDownloadDidReceiveExpectedContentLength(quint64(item.length));
    QNetworkReply* reply = m_network->get(request);
    m_reply = reply;
    // Data of a stale reply is never written, so it cannot mix into the part file of a newer
    // cycle.
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, generation] {
        if (isCurrent(generation))
            onDownloadReadable(reply);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation] { onDownloadFinished(reply, generation); });
}

void FeedUpdater::onDownloadReadable(QNetworkReply* reply)
{
    if (!m_partOpened) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 206) {
            // The server continues where the cut download stopped.
            if (!m_part.open(QIODevice::WriteOnly | QIODevice::Append))
                return reply->abort();
            // Reports the bytes already on disk as received, so progress resumes at, for example,
            // 400 of 1000.
            m_driver.showDownloadDidReceiveData(quint64(m_part.size()));
        } else if (status == 200) {
            if (!m_part.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return reply->abort();
        } else {
            return;  // an error page; the end of the reply reports it
        }
        m_partOpened = true;
    }
    const QByteArray data = reply->readAll();
    // A short write aborts the reply, and the finished handler then reports the failure.
    if (m_part.write(data) != data.size())
        return reply->abort();
    m_driver.showDownloadDidReceiveData(quint64(data.size()));
    if (m_part.size() > m_cycle->item->length)
        reply->abort();  // longer than announced: the size check below rejects it
}

// Checks run from cheapest to costliest. With a length of 1000: 1200 bytes or a 416 status delete
// the part; a transport error after 600 bytes keeps it, so the next attempt sends bytes=600-;
// exactly 1000 bytes must still pass the signature check.
void FeedUpdater::onDownloadFinished(QNetworkReply* reply, quint64 generation)
{
    reply->deleteLater();
    if (!isCurrent(generation))
        return;
    // The last chunk may still be buffered when finished arrives; writing it before close makes
    // the size read below complete.
    if (m_partOpened && reply->bytesAvailable() > 0)
        onDownloadReadable(reply);
    m_reply = nullptr;
    // Closing flushes the file, so QFileInfo sees every written byte.
    m_part.close();
    const UpdateItem item = *m_cycle->item;
    const QString path = partPath(item);
    const qint64 size = QFileInfo(path).size();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();

    // A 416 means the requested range does not fit the server's file, so resuming this part could
    // never succeed.
    if (size > item.length || status == 416) {
        QFile::remove(path);
        fail(QStringLiteral("The downloaded update has the wrong size."));
        return;
    }
    if (reply->error() != QNetworkReply::NoError || (status != 200 && status != 206)) {
        // What arrived stays for the next attempt to continue.
        fail(QStringLiteral("The update could not be downloaded (%1).").arg(reply->errorString()));
        return;
    }
    // Reached only after a successful status, so a file of any other length here is not trusted
    // and is removed.
    if (size != item.length) {
        QFile::remove(path);
        fail(QStringLiteral("The downloaded update has the wrong size."));
        return;
    }
    // The whole archive is checked against the feed's signature, using the build's public key,
    // before anything is unpacked.
    if (!UpdateSignature::verifyFile(path, item.signature, m_options.publicKey)) {
        QFile::remove(path);
        fail(QStringLiteral("The downloaded update is not signed by Wendle."));
        return;
    }
    unpackAndStage(path);
}

void FeedUpdater::unpackAndStage(const QString& archivePath)
{
    const UpdateItem item = *m_cycle->item;
    m_driver.showDownloadDidStartExtractingUpdate();
    // For example, an install root of /opt/app stages into /opt/.wendle-update-2.1.0.
    const QString directory =
        QFileInfo(m_installRoot).absolutePath() + QStringLiteral("/.wendle-update-") + item.version;
    // Clears anything an earlier attempt left, so old files cannot mix into this version.
    QDir(directory).removeRecursively();
    QString error;
    const bool unpacked = UpdateArchive::extract(archivePath, directory, &error);
    // The archive is deleted whether or not extraction worked, so a failed archive is downloaded
    // again in full.
    QFile::remove(archivePath);
    if (!unpacked) {
        fail(error);
        return;
    }
    // An archive that unpacked but lacks the executable or the install manifest is discarded
    // rather than staged.
    if (!QFileInfo(directory + QStringLiteral("/bin/wendle")).isExecutable()
        || !QFileInfo::exists(directory + QLatin1Char('/') + UpdateInstall::manifestName)) {
        QDir(directory).removeRecursively();
        fail(QStringLiteral("The update is incomplete."));
        return;
    }
    // Only a different directory is removed; the same version's directory was just refilled.
    if (m_staged && m_staged->directory != directory)
        QDir(m_staged->directory).removeRecursively();
    m_staged = Staged{item.version, directory};
    log(QStringLiteral("version %1 is staged").arg(item.version));
    m_driver.showExtractionReceivedProgress(1.0);
    // The driver is asked to install even in a cycle the user did not start.
    readyToInstall();
}

void FeedUpdater::readyToInstall()
{
    const quint64 generation = m_cycle->generation;
    m_driver.showReadyToInstallAndRelaunch([self = QPointer<FeedUpdater>(this), generation](UpdateChoice choice) {
        if (!self || !self->isCurrent(generation))
            return;
        if (choice == UpdateChoice::install)
            self->installNow();
        else
            self->endCycle();  // stays staged; installed when the app quits
    });
}

void FeedUpdater::installNow()
{
    // The swap below completes within this call, so the cancel callback has nothing to do.
    m_driver.showInstallingUpdate(false, [] {});
    QString error;
    // With no staged copy, or a swap that fails without a message, the generic text is shown.
    if (!m_staged || !UpdateInstall::swap(m_installRoot, m_staged->directory, &error)) {
        fail(error.isEmpty() ? QStringLiteral("There is no update to install.") : error);
        return;
    }
    log(QStringLiteral("installed version %1").arg(m_staged->version));
    // Cleared before endCycle, so installStagedUpdate at quit does not swap the same directory
    // again.
    m_staged.reset();
    const QString root = m_installRoot;
    endCycle();
    // Runs after the cycle has ended and the driver was dismissed, using the root copied
    // beforehand.
    if (m_options.relaunch)
        m_options.relaunch(root);
}

// Does nothing without a staged copy or on a system install. The staged state is cleared after
// either outcome, so a failed swap is logged and not retried in this process.
void FeedUpdater::installStagedUpdate()
{
    if (!m_staged || !isSelfContained())
        return;
    QString error;
    if (UpdateInstall::swap(m_installRoot, m_staged->directory, &error))
        log(QStringLiteral("installed version %1 on quit").arg(m_staged->version));
    else
        log(QStringLiteral("could not install version %1 on quit: %2").arg(m_staged->version, error));
    m_staged.reset();
}

void FeedUpdater::fail(const QString& message)
{
    log(message);
    // A silent cycle only logs the error. An interactive cycle stays open until the user dismisses
    // the error, so no new check starts in the meantime.
    if (!m_cycle->interactive) {
        endCycle();
        return;
    }
    const quint64 generation = m_cycle->generation;
    m_driver.showUpdaterError(message, [self = QPointer<FeedUpdater>(this), generation] {
        if (self && self->isCurrent(generation))
            self->endCycle();
    });
}

void FeedUpdater::endCycle()
{
    // A second call does nothing.
    if (!m_cycle)
        return;
    // m_cycle is reset before the abort. Abort can emit finished at once, and the slot then fails
    // isCurrent and only frees the reply.
    m_cycle.reset();
    if (QNetworkReply* reply = m_reply)
        reply->abort();
    m_reply = nullptr;
    m_part.close();  // what arrived stays for the next cycle to continue
    m_driver.dismissUpdateInstallation();
    emit cycleFinished();
}
