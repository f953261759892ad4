/*
 * Implements the updater's user-driver callbacks for Wendle. It writes the update status and the
 * available and staged versions into AppState, toggles the launcher badge through hooks, and holds
 * the updater's reply and cancellation callbacks until the screens or a later report use them.
 * m_currentUpdateIsVisible decides whether download and install progress reaches the state. It is
 * set when an update is offered or a user check starts, and cleared when a background download is
 * staged silently. AppState may be attached late, so every state write checks for a null pointer
 * first.
 */
#include "support/WendleUserDriver.h"

#include "app/AppState.h"
#include "support/LauncherBadge.h"
#include "support/SoftwareUpdater.h"
#include "support/TelemetryService.h"

namespace {

// Takes the stored callback out before calling it, so a second call does nothing and a callback
// that stores a new one is not overwritten.
template <typename F>
void callAndClear(F& function)
{
    if (auto held = std::exchange(function, nullptr))
        held();
}

}  // namespace

WendleUserDriver::Hooks WendleUserDriver::liveHooks()
{
    Hooks hooks;
    hooks.setBadge = [](bool shown) { LauncherBadge::set(shown ? 1 : 0); };
    hooks.updateStaged = &TelemetryService::updateStaged;
    return hooks;
}

WendleUserDriver::WendleUserDriver(Hooks hooks, QObject* parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
{
    m_upToDateTimer.setSingleShot(true);
    // Only an UpToDate status is cleared; if another status replaced it before the timeout, that
    // status is left alone.
    connect(&m_upToDateTimer, &QTimer::timeout, this, [this] {
        if (m_appState && std::holds_alternative<UpdateStatus::UpToDate>(m_appState->updateStatus().value))
            m_appState->setUpdateStatus(UpdateStatus{UpdateStatus::None{}});
    });
}

void WendleUserDriver::setAppState(AppState* state) { m_appState = state; }

void WendleUserDriver::setStatusIfAttached(const UpdateStatus& status)
{
    if (m_appState)
        m_appState->setUpdateStatus(status);
}

void WendleUserDriver::setBadge(bool shown)
{
    m_badgeShown = shown;
    if (m_hooks.setBadge)
        m_hooks.setBadge(shown);
}

// ---- what the screens call

void WendleUserDriver::installUpdate()
{
    // When an offered update is waiting, this answers its reply exactly once; otherwise it falls
    // through to start a user-initiated check.
    if (auto reply = std::exchange(m_updateReply, nullptr)) {
        reply(UpdateChoice::install);
        if (m_appState)
            m_appState->setUpdateAvailableVersion(std::nullopt);
        setBadge(false);
        return;
    }
    SoftwareUpdater* updater = m_hooks.updater ? m_hooks.updater() : nullptr;
    if (!updater)
        return;
    // Clears an earlier dismissal so that the update this check finds is offered rather than
    // dismissed automatically by handleUpdateFound.
    m_userDismissedUpdate = false;
    m_currentUpdateIsVisible = true;
    updater->checkForUpdates();
}

void WendleUserDriver::dismissUpdate()
{
    // The flag stays set even with no reply pending, so the next update found through the visible
    // path is dismissed once and the flag is then cleared.
    m_userDismissedUpdate = true;
    if (auto reply = std::exchange(m_updateReply, nullptr))
        reply(UpdateChoice::dismiss);
    setStatusIfAttached(UpdateStatus{UpdateStatus::None{}});
}

void WendleUserDriver::dismissError()
{
    callAndClear(m_errorAcknowledgement);
    setStatusIfAttached(UpdateStatus{UpdateStatus::None{}});
}

// ---- the updater's reports

void WendleUserDriver::showUpdatePermissionRequest(std::function<void(bool, bool)> reply)
{
    // Answers at once with automatic checks on and no profile sent; no prompt is shown.
    if (reply)
        reply(true, false);
}

void WendleUserDriver::showUserInitiatedUpdateCheck(std::function<void()> cancellation)
{
    m_checkCancellation = std::move(cancellation);
    setStatusIfAttached(UpdateStatus{UpdateStatus::Checking{}});
}

void WendleUserDriver::showUpdateFound(const QString& version, bool userInitiated, UpdateReply reply)
{
    SoftwareUpdater* updater = m_hooks.updater ? m_hooks.updater() : nullptr;
    const bool autoDownload = updater && updater->automaticallyDownloadsUpdates();
    handleUpdateFound(userInitiated, version, autoDownload, std::move(reply));
}

void WendleUserDriver::handleUpdateFound(bool userInitiated, const QString& version, bool autoDownloadEnabled,
                                         UpdateReply reply)
{
    m_checkCancellation = nullptr;
    m_pendingUpdateVersion = version;
    // A background find with automatic downloads installs without a prompt and keeps progress
    // hidden, so showReadyToInstallAndRelaunch later stages it instead of installing it.
    if (!userInitiated && autoDownloadEnabled) {
        m_currentUpdateIsVisible = false;
        reply(UpdateChoice::install);
        return;
    }
    m_currentUpdateIsVisible = true;
    if (m_userDismissedUpdate) {
        m_userDismissedUpdate = false;
        reply(UpdateChoice::dismiss);
        return;
    }
    // The reply is held until installUpdate, dismissUpdate or dismissUpdateInstallation uses it or
    // drops it.
    m_updateReply = std::move(reply);
    setStatusIfAttached(UpdateStatus{UpdateStatus::Available{version}});
    if (m_appState)
        m_appState->setUpdateAvailableVersion(version);
    setBadge(true);
}

void WendleUserDriver::showUpdateNotFound(const QString&, std::function<void()> acknowledgement)
{
    m_currentUpdateIsVisible = false;
    m_checkCancellation = nullptr;
    setStatusIfAttached(UpdateStatus{UpdateStatus::UpToDate{}});
    m_upToDateTimer.start(m_hooks.upToDateDuration);
    if (acknowledgement)
        acknowledgement();
}

void WendleUserDriver::showUpdaterError(const QString& error, std::function<void()> acknowledgement)
{
    m_currentUpdateIsVisible = false;
    m_checkCancellation = nullptr;
    m_errorAcknowledgement = std::move(acknowledgement);
    setStatusIfAttached(UpdateStatus{UpdateStatus::Error{error}});
}

void WendleUserDriver::showDownloadInitiated(std::function<void()> cancellation)
{
    m_downloadCancellation = std::move(cancellation);
    // Counters restart for each download so that progress does not carry over from an earlier one.
    m_expectedContentLength = 0;
    m_downloadedLength = 0;
    if (m_currentUpdateIsVisible)
        setStatusIfAttached(UpdateStatus{UpdateStatus::Downloading{0.0}});
}

void WendleUserDriver::showDownloadDidReceiveExpectedContentLength(quint64 length) { m_expectedContentLength = length; }

void WendleUserDriver::showDownloadDidReceiveData(quint64 length)
{
    m_downloadedLength += length;
    if (!m_currentUpdateIsVisible)
        return;
    // Progress stays 0 until a length arrives; for example, 30 of 120 bytes gives 0.25, and min
    // caps any overrun at 1.0.
    const double progress =
        m_expectedContentLength == 0 ? 0.0 : std::min(1.0, double(m_downloadedLength) / double(m_expectedContentLength));
    setStatusIfAttached(UpdateStatus{UpdateStatus::Downloading{progress}});
}

void WendleUserDriver::showDownloadDidStartExtractingUpdate()
{
    if (m_currentUpdateIsVisible)
        setStatusIfAttached(UpdateStatus{UpdateStatus::Installing{}});
}

void WendleUserDriver::showReadyToInstallAndRelaunch(UpdateReply reply)
{
    // Visibility is read and then cleared so the next cycle starts hidden; a visible update
    // installs now, and a hidden one is staged.
    const bool visible = m_currentUpdateIsVisible;
    m_currentUpdateIsVisible = false;
    handleReadyToInstall(visible, m_pendingUpdateVersion, std::move(reply));
}

void WendleUserDriver::handleReadyToInstall(bool installImmediately, std::optional<QString> version,
                                            UpdateReply reply)
{
    if (installImmediately) {
        setStatusIfAttached(UpdateStatus{UpdateStatus::Installing{}});
        reply(UpdateChoice::install);
        return;
    }
    // A hidden update is declined for now and recorded as staged; the analytics hook is called
    // only when a version is known.
    reply(UpdateChoice::dismiss);
    if (m_appState) {
        m_appState->setIsUpdateStagedForInstall(true);
        m_appState->setUpdateStagedVersion(version);
    }
    if (version && m_hooks.updateStaged)
        m_hooks.updateStaged(*version);
}

void WendleUserDriver::showInstallingUpdate(bool, std::function<void()>)
{
    if (m_currentUpdateIsVisible)
        setStatusIfAttached(UpdateStatus{UpdateStatus::Installing{}});
}

void WendleUserDriver::showUpdateInstalledAndRelaunched(bool, std::function<void()> acknowledgement)
{
    if (m_appState) {
        m_appState->setUpdateStatus(UpdateStatus{UpdateStatus::None{}});
        m_appState->setUpdateAvailableVersion(std::nullopt);
        m_appState->setIsUpdateStagedForInstall(false);
        m_appState->setUpdateStagedVersion(std::nullopt);
    }
    setBadge(false);
    if (acknowledgement)
        acknowledgement();
}

void WendleUserDriver::dismissUpdateInstallation()
{
    m_userDismissedUpdate = false;
    m_currentUpdateIsVisible = false;
    m_pendingUpdateVersion.reset();
    m_updateReply = nullptr;
    m_errorAcknowledgement = nullptr;
    m_downloadCancellation = nullptr;
    m_checkCancellation = nullptr;
    // An UpToDate status is left for the timer to clear; any other status returns to None.
    if (m_appState && !std::holds_alternative<UpdateStatus::UpToDate>(m_appState->updateStatus().value))
        m_appState->setUpdateStatus(UpdateStatus{UpdateStatus::None{}});
}

void WendleUserDriver::showUpdateInFocus()
{
    if (m_hooks.bringToFront)
        m_hooks.bringToFront();
}
