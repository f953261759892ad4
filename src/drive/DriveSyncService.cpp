/*
 * Runs the Google Drive mirror from the window thread: it starts and chains sync runs, signs in
 * and out, and recovers a run interrupted at the last quit. Each outcome is written into the app
 * state's sync config and status hint. Two counters guard the asynchronous work: m_syncGeneration
 * stamps each run and m_authGeneration each sign-in or disconnect, so a coroutine that resumes
 * after a newer action sees a changed number and stops. queueFullSync starts a run or, while one
 * is active, keeps one pending reason that finishRun replays. setAppState has to come first, since
 * changeConfig and startRun use m_appState unchecked.
 */
#include "drive/DriveSyncService.h"

#include "app/AppState.h"
#include "app/Keychain.h"
#include "base/WendleLog.h"
#include "cloud/CancellationToken.h"
#include "cloud/CloudClock.h"
#include "drive/DriveErrors.h"

#include <QDesktopServices>
#include <QDir>

#include <QCoro/QCoroFuture>

namespace {

const QString kMissingCredentials = QStringLiteral("Google Drive OAuth client ID or secret is missing.");

DriveTelemetry& sharedTelemetry()
{
    // A function-local static built on first use. shared() calls through it instead of copying it,
    // so setSharedTelemetry can replace the callbacks later.
    static DriveTelemetry telemetry;
    return telemetry;
}

QCoro::Task<> revokeLogged(QString token, DriveEndpoints endpoints, QNetworkAccessManager* network, bool logFailure)
{
    try {
        co_await GoogleDriveOAuthService::revokeToken(token, endpoints, network);
    } catch (const DriveError& error) {
        if (logFailure)
            WendleLog::log(QStringLiteral("[DriveSync] Google token revoke failed: ") + error.userText());
    }
}

// Calls the event only when it is set, because invoking an empty std::function throws
// bad_function_call.
void send(const std::function<void()>& event)
{
    if (event)
        event();
}

}  // namespace

DriveSyncService::DriveSyncService(DriveSyncOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options))
{
    // A clock is always present after construction, and the system clock is the default.
    if (!m_options.clock)
        m_options.clock = std::make_shared<SystemCloudClock>();
}

DriveSyncService::~DriveSyncService()
{
    // Cancelling both tokens lets a run or sign-in that is still suspended see the cancellation
    // when it resumes.
    if (m_syncCancel)
        m_syncCancel->cancel();
    if (m_authCancel)
        m_authCancel->cancel();
}

DriveSyncService& DriveSyncService::shared()
{
    static DriveSyncService* service = [] {
        DriveSyncOptions options;
        options.openBrowser = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
        // The analytics client may be handed in after the service exists.
        options.telemetry.connected = [] { send(sharedTelemetry().connected); };
        options.telemetry.connectFailed = [](const QString& reason) {
            if (sharedTelemetry().connectFailed)
                sharedTelemetry().connectFailed(reason);
        };
        options.telemetry.disconnected = [] { send(sharedTelemetry().disconnected); };
        return new DriveSyncService(std::move(options));  // lives as long as the process
    }();
    return *service;
}

void DriveSyncService::setSharedTelemetry(DriveTelemetry telemetry)
{
    sharedTelemetry() = std::move(telemetry);
}

void DriveSyncService::setAppState(AppState* state)
{
    m_appState = state;
}

void DriveSyncService::changeConfig(const std::function<void(GoogleDriveSyncConfig&)>& change)
{
    // Reads, changes and writes back the whole config, so each change lambda edits only the fields
    // it names.
    GoogleDriveSyncConfig config = m_appState->googleDriveSync();
    change(config);
    m_appState->setGoogleDriveSync(config);
}

void DriveSyncService::queueFullSync(const QString& reason)
{
    if (!m_appState || !m_appState->googleDriveSync().isEnabled)
        return;
    // Whether there is a sign-in to sync with is the run's first question:
    // the keyring may take long to answer, and this runs on the window thread.
    if (m_syncActive) {
        // Only the latest reason is kept, so several calls during one run lead to a single further
        // run.
        m_pendingResyncReason = reason;
        changeConfig([](GoogleDriveSyncConfig& c) {
            // A run in progress keeps showing Syncing, and otherwise the card shows Pending with
            // its error cleared.
            if (c.status != GoogleDriveSyncStatus::Syncing) {
                c.status = GoogleDriveSyncStatus::Pending;
                c.error.reset();
            }
        });
        return;
    }
    startRun(reason);
}

void DriveSyncService::startRun(const QString& reason)
{
    RunInputs inputs;
    // Inputs are copied at start, so later edits to the app state do not reach this run. The
    // cleaned root is what isCurrentSync later compares against.
    inputs.rootDirectory = QDir::cleanPath(m_appState->summaryDirectory());
    inputs.config = m_appState->googleDriveSync();
    inputs.knownFiles = m_appState->googleDriveSyncedFiles();
    // The run carries the generation it started under. A disconnect increments m_syncGeneration,
    // after which the run's checkCurrent throws DriveCancelled.
    inputs.generation = m_syncGeneration;
    changeConfig([](GoogleDriveSyncConfig& c) {
        c.lastSyncStartedAt = QDateTime::currentDateTimeUtc();
        c.status = GoogleDriveSyncStatus::Syncing;
        c.error.reset();
    });
    inputs.knownFolders = m_appState->googleDriveSyncedFolders();
    inputs.manifestRoot = m_appState->googleDriveSyncManifestRoot();
    inputs.reason = reason;
    m_syncCancel = std::make_shared<CancellationToken>();
    inputs.cancel = m_syncCancel;
    // Set before the queued start, so a queueFullSync that comes in between is recorded as pending
    // instead of starting a second run.
    m_syncActive = true;
    // The run begins when the main thread is next free.
    QMetaObject::invokeMethod(
        this,
        [this, inputs] {
            QPointer<DriveSyncService> self(this);
            // The task reaches the service only through the QPointer, which reads null once the
            // service is destroyed.
            QCoro::connect(syncFolder(self, inputs), this, [] {});
        },
        Qt::QueuedConnection);
}

void DriveSyncService::finishRun()
{
    // The pending reason is taken before the flags are cleared, so the queueFullSync at the end
    // starts a fresh run instead of waiting behind the one that just ended.
    const std::optional<QString> reason = std::exchange(m_pendingResyncReason, std::nullopt);
    m_syncActive = false;
    m_syncCancel.reset();
    showUnsavedSignIn();
    emit syncEnded();
    if (reason)
        queueFullSync(*reason);
}

void DriveSyncService::showUnsavedSignIn()
{
    if (!m_appState)
        return;
    // A status here means the renewed sign-in exists only in memory. The hint is remembered so a
    // later call can tell whether it is still the one shown.
    const std::optional<qint32> notSaved = GoogleDriveAuthStore::renewedSignInNotSaved();
    if (notSaved) {
        m_unsavedSignInHint = driveRenewedSignInNotSavedText(*notSaved);
        m_appState->setGoogleDriveSyncStatusHint(m_unsavedSignInHint);
        return;
    }
    // The renewed sign-in was stored after all, or is gone with a sign-out.
    const std::optional<QString> shown = std::exchange(m_unsavedSignInHint, std::nullopt);
    // Cleared only while the visible hint is still the one this method set, so a hint written
    // since by another step stays.
    if (shown && m_appState->googleDriveSyncStatusHint() == shown)
        m_appState->setGoogleDriveSyncStatusHint(std::nullopt);
}

bool DriveSyncService::hasInterruptedSync() const
{
    // An active run or a sign-in in progress is not an interruption. Only an enabled mirror left
    // Pending or Syncing counts as one.
    if (!m_appState || m_syncActive || m_authCancel)
        return false;
    const GoogleDriveSyncConfig config = m_appState->googleDriveSync();
    return config.isEnabled
           && (config.status == GoogleDriveSyncStatus::Pending || config.status == GoogleDriveSyncStatus::Syncing);
}

void DriveSyncService::recoverInterruptedSyncIfNeeded()
{
    if (!hasInterruptedSync())
        return;
    QPointer<DriveSyncService> self(this);
    QCoro::connect(recoverInterruptedSync(self), this, [] {});
}

QCoro::Task<> DriveSyncService::recoverInterruptedSync(QPointer<DriveSyncService> self)
{
    // This runs as the window is shown: the sign-in is read on a worker.
    QFuture<GoogleDriveAuthStore::RefreshTokenRead> reading = GoogleDriveAuthStore::readRefreshToken();
    const GoogleDriveAuthStore::RefreshTokenRead read = co_await reading;
    // A run, a sign-in or a disconnect may have come first while the keyring answered.
    if (!self || !self->hasInterruptedSync())
        co_return;
    if (!read.answered) {
        // Not a sign-out: the mirror stays on, and the next run or showing reads again.
        self->changeConfig([](GoogleDriveSyncConfig& c) {
            c.status = GoogleDriveSyncStatus::Pending;
            c.error = driveKeyringUnansweredText();
        });
        co_return;
    }
    // An answered read with no token means there is no sign-in to resume, so the mirror is turned
    // off without an error.
    if (!read.token) {
        self->changeConfig([](GoogleDriveSyncConfig& c) {
            c.isEnabled = false;
            c.status = GoogleDriveSyncStatus::Disabled;
            c.error.reset();
        });
        co_return;
    }
    self->changeConfig([](GoogleDriveSyncConfig& c) {
        c.status = GoogleDriveSyncStatus::Pending;
        c.error.reset();
    });
    // queueFullSync checks again that the mirror is on and starts the run or records it as
    // pending.
    self->queueFullSync(QStringLiteral("startup_recovery"));
}

void DriveSyncService::connectGoogleDrive()
{
    if (!m_appState)
        return;
    // Without client credentials nothing is started: the mirror is turned off as Failed and
    // telemetry gets "missing_oauth_credentials".
    const std::optional<GoogleDriveOAuthCredentials> credentials = GoogleDriveOAuthConfig::credentials();
    if (!credentials) {
        changeConfig([](GoogleDriveSyncConfig& c) {
            c.isEnabled = false;
            c.status = GoogleDriveSyncStatus::Failed;
            c.error = kMissingCredentials;
        });
        if (m_options.telemetry.connectFailed)
            m_options.telemetry.connectFailed(QStringLiteral("missing_oauth_credentials"));
        return;
    }
    // Each connect takes a new generation and cancels the previous sign-in, so only the newest
    // sign-in writes its result.
    const qint64 generation = ++m_authGeneration;
    if (m_authCancel)
        m_authCancel->cancel();
    changeConfig([](GoogleDriveSyncConfig& c) {
        c.isEnabled = true;
        c.status = GoogleDriveSyncStatus::Pending;
        c.error.reset();
    });
    m_appState->setGoogleDriveSyncStatusHint(QStringLiteral("Complete Google sign-in in your browser."));
    m_authCancel = std::make_shared<CancellationToken>();
    QPointer<DriveSyncService> self(this);
    QCoro::connect(signIn(self, *credentials, generation, m_authCancel), this, [] {});
}

QCoro::Task<> DriveSyncService::signIn(QPointer<DriveSyncService> self, GoogleDriveOAuthCredentials credentials,
                                       qint64 generation, std::shared_ptr<CancellationToken> cancel)
{
    DriveSignInContext context;
    context.endpoints = self->m_options.endpoints;
    context.network = &self->m_network;
    context.openBrowser = self->m_options.openBrowser;
    context.callbackTimeout = self->m_options.signInTimeout;
    context.cancel = cancel;
    // self is a QPointer, so the check fails once the service is gone, the token is cancelled, or
    // a newer generation has started.
    const auto stillCurrent = [&] { return self && !cancel->isCancelled() && self->m_authGeneration == generation; };

    std::optional<QString> failureText;
    QString failureType;
    try {
        const QString token = co_await GoogleDriveOAuthService::authorize(credentials, context);
        // A token that arrives for a superseded sign-in is revoked and never stored.
        if (!stillCurrent()) {
            if (self)
                self->revokeQuietly(token, false);
            co_return;
        }
        // Stored after any sign-out's removal that came first, and awaited
        // off the window thread.
        QFuture<qint32> saving = GoogleDriveAuthStore::saveRefreshToken(token);
        const qint32 saved = co_await saving;
        if (!self)
            co_return;
        // A token that could not be saved is revoked, and the keychain status becomes the failure
        // shown on the card.
        if (saved != Keychain::StatusCode::success) {
            self->revokeQuietly(token, false);
            throw GoogleDriveAuthStoreError(saved);
        }
        if (!stillCurrent()) {
            // A sign-out or a newer sign-in came while the keyring answered.
            GoogleDriveAuthStore::forgetRefreshToken(token);
            self->revokeQuietly(token, false);
            co_return;
        }
        if (!self->m_appState)
            co_return;
        self->changeConfig([](GoogleDriveSyncConfig& c) {
            c.status = GoogleDriveSyncStatus::Pending;
            c.error.reset();
        });
        self->m_appState->setGoogleDriveSyncStatusHint(std::nullopt);
        send(self->m_options.telemetry.connected);
        self->queueFullSync(QStringLiteral("google_connected"));
        // The token is released only while it still belongs to this sign-in.
        if (self->m_authGeneration == generation)
            self->m_authCancel.reset();
        co_return;
    } catch (const DriveCancelled&) {
    } catch (const DriveError& error) {
        failureText = error.userText();
        failureType = error.typeName();
    }
    // A newer sign-in or a disconnect now owns the card and the token, so a stale failure writes
    // nothing.
    if (!self || self->m_authGeneration != generation)
        co_return;
    if (failureText && self->m_appState) {
        self->changeConfig([&](GoogleDriveSyncConfig& c) {
            c.isEnabled = false;
            c.status = GoogleDriveSyncStatus::Failed;
            c.error = *failureText;
        });
        self->m_appState->setGoogleDriveSyncStatusHint(std::nullopt);
        WendleLog::log(QStringLiteral("[DriveSync] Google sign-in failed: ") + *failureText);
        if (self->m_options.telemetry.connectFailed)
            self->m_options.telemetry.connectFailed(failureType);
    }
    self->m_authCancel.reset();
}

void DriveSyncService::disconnectGoogleDrive()
{
    if (!m_appState)
        return;
    // Both generations are incremented first, so every sign-in and run still in flight finds
    // itself stale when it resumes.
    ++m_authGeneration;
    if (m_authCancel) {
        m_authCancel->cancel();
        m_authCancel.reset();
    }
    ++m_syncGeneration;
    if (m_syncCancel)
        m_syncCancel->cancel();
    m_pendingResyncReason.reset();
    const qint64 generation = m_authGeneration;
    // Removed once the keyring answers, and always before the token of a
    // sign-in started after this; the removed token is then revoked.
    QFuture<GoogleDriveAuthStore::RefreshTokenRemoval> taking = GoogleDriveAuthStore::takeRefreshToken();
    m_appState->disableGoogleDriveSync();
    m_unsavedSignInHint.reset();
    m_appState->setGoogleDriveSyncStatusHint(driveSignInRemovingText());
    send(m_options.telemetry.disconnected);
    taking.then(this, [this, generation](const GoogleDriveAuthStore::RefreshTokenRemoval& removal) {
        // A removed token is revoked even when a newer sign-in has started, because it belonged to
        // the earlier sign-in.
        if (removal.status == Keychain::StatusCode::success && removal.token)
            revokeQuietly(*removal.token, true);
        // A sign-in started since owns the card.
        if (!m_appState || m_authGeneration != generation)
            return;
        if (removal.status == Keychain::StatusCode::success) {
            m_appState->setGoogleDriveSyncStatusHint(std::nullopt);
            return;
        }
        // Still signed in: the card offers Disconnect again, which retries.
        WendleLog::log(QStringLiteral("[DriveSync] Disconnect could not remove the stored sign-in: ")
                       + Keychain::failureText(removal.status));
        const QString notRemoved = driveSignInNotRemovedText(removal.status);
        m_appState->setGoogleDriveSyncStatusHint(std::nullopt);
        // On failure the mirror is turned back on as Failed with the keyring's reason, matching
        // the sign-in that is still stored.
        changeConfig([&notRemoved](GoogleDriveSyncConfig& c) {
            c.isEnabled = true;
            c.status = GoogleDriveSyncStatus::Failed;
            c.error = notRemoved;
        });
    });
}

void DriveSyncService::revokeQuietly(const QString& token, bool logFailure)
{
    // The revoke runs without being awaited and is bound to this object, and its failure is logged
    // only when logFailure is true.
    QCoro::connect(revokeLogged(token, m_options.endpoints, &m_network, logFailure), this, [] {});
}

void DriveSyncService::failSync(const QString& message)
{
    if (!m_appState)
        return;
    // isEnabled is left as it is, so a later queueFullSync can try again, and the progress display
    // is cleared.
    changeConfig([&](GoogleDriveSyncConfig& c) {
        c.status = GoogleDriveSyncStatus::Failed;
        c.error = message;
    });
    m_appState->setGoogleDriveSyncProgress(std::nullopt);
}

bool DriveSyncService::isCurrentSync(const QString& rootDirectory, qint64 generation) const
{
    if (!m_appState)
        return false;
    // A run is current only under the same generation, with the mirror still on and the same
    // output folder after cleaning. Changing the folder mid-run therefore stops it.
    return generation == m_syncGeneration && m_appState->googleDriveSync().isEnabled
           && QDir::cleanPath(m_appState->summaryDirectory()) == QDir::cleanPath(rootDirectory);
}

void DriveSyncService::SyncContext::checkCurrent() const
{
    // A cancelled token, a destroyed service and a stale run all stop the run the same way, with
    // DriveCancelled.
    if ((cancel && cancel->isCancelled()) || !service || !service->isCurrentSync(rootDirectory, generation))
        throw DriveCancelled();
}
