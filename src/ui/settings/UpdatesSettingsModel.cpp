/*
 * Shows update, usage-data and media-tool state from the updater, AppState and the defaults store,
 * and looks most values up on every read. The updater comes from an optional factory in
 * SettingsServices that may also return null; each reader then falls back to a fixed answer. The
 * media-tool version is cached and re-read whenever the store writes its key. updateMediaTool runs
 * the injected service, and showMediaToolOutcome turns the result into a status line, a failure
 * flag and a refreshed version.
 */
#include "ui/settings/UpdatesSettingsModel.h"

#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "base/WendleLog.h"
#include "overlay/ThemeColors.h"
#include "support/SoftwareUpdater.h"

#include <QCoro/QCoroTask>

UpdatesSettingsModel::UpdatesSettingsModel(AppState& state, SettingsServices services, QObject* parent)
    : QObject(parent)
    , m_state(&state)
    , m_services(std::move(services))
{
    readMediaToolVersion();
    // Every store write reaches this lambda, but only the version key re-reads, so installs made
    // elsewhere also update the card.
    connect(&state.store(), &DefaultsStore::written, this, [this](const QString& key) {
        if (key == QLatin1String("ytdlpBinaryVersion"))
            readMediaToolVersion();
    });
    connect(&state, &AppState::isTelemetryEnabledChanged, this, &UpdatesSettingsModel::sendUsageDataChanged);
    connect(&state, &AppState::colorThemeChanged, this, &UpdatesSettingsModel::accentColorChanged);
}

bool UpdatesSettingsModel::updateChecksOffered() const
{
    SoftwareUpdater* updater = m_services.updater ? m_services.updater() : nullptr;
    // Without an updater this is true; with one, only if it has a feed.
    return !updater || updater->hasUpdateFeed();
}

QString UpdatesSettingsModel::appUpdatesDetail() const
{
    // The detail is empty whenever checks are offered.
    return updateChecksOffered() ? QString() : UnavailableUpdater::noFeedMessage();
}

bool UpdatesSettingsModel::installAutomatically() const
{
    SoftwareUpdater* updater = m_services.updater ? m_services.updater() : nullptr;
    // Without an updater the switch reads as on.
    return updater ? updater->automaticallyDownloadsUpdates() : true;
}

QString UpdatesSettingsModel::installAutomaticallyDetail() const
{
    SoftwareUpdater* updater = m_services.updater ? m_services.updater() : nullptr;
    const QString unavailable = updater ? updater->whyAutomaticDownloadsAreUnavailable() : QString();
    // The updater's reason replaces the description whenever it is non-empty.
    return unavailable.isEmpty() ? QStringLiteral("Downloads in the background and installs the next time you quit Wendle.")
                                 : unavailable;
}

bool UpdatesSettingsModel::canInstallAutomatically() const
{
    SoftwareUpdater* updater = m_services.updater ? m_services.updater() : nullptr;
    // True when the updater gives no reason against it, and also when there is no updater.
    return !updater || updater->whyAutomaticDownloadsAreUnavailable().isEmpty();
}

void UpdatesSettingsModel::setInstallAutomatically(bool on)
{
    SoftwareUpdater* updater = m_services.updater ? m_services.updater() : nullptr;
    // Without an updater the change is dropped and nothing is emitted.
    if (!updater)
        return;
    if (!canInstallAutomatically()) {
        // The switch shows the updater's value again and the detail the reason.
        emit installAutomaticallyChanged();
        return;
    }
    updater->setAutomaticallyDownloadsUpdates(on);
    WendleLog::log(QStringLiteral("[Settings] automaticallyDownloadsUpdates=")
                   + (on ? QStringLiteral("true") : QStringLiteral("false")));
    emit installAutomaticallyChanged();
}

QString UpdatesSettingsModel::usageDataDetail() const
{
    return usageDataOffered() ? QStringLiteral("Anonymous usage stats. No audio or text is sent.")
                              : QStringLiteral("This build of Wendle doesn't send usage data.");
}

// False once AppState is gone.
bool UpdatesSettingsModel::sendUsageData() const { return m_state && m_state->isTelemetryEnabled(); }

void UpdatesSettingsModel::setSendUsageData(bool on)
{
    // The property's change signal comes back through isTelemetryEnabledChanged.
    if (m_state)
        m_state->setIsTelemetryEnabled(on);
}

QColor UpdatesSettingsModel::accentColor() const
{
    // Falls back to the ocean theme's color when AppState is gone.
    return ThemeColors::primaryColor(m_state ? m_state->colorTheme() : ColorTheme::ocean);
}

void UpdatesSettingsModel::checkForUpdates()
{
    // Does nothing in a build without a feed or without the service.
    if (updateChecksOffered() && m_services.checkForUpdates)
        m_services.checkForUpdates();
}

void UpdatesSettingsModel::readMediaToolVersion()
{
    const QString version = m_state ? m_state->store().string(QStringLiteral("ytdlpBinaryVersion")).value_or(QString()) : QString();
    // Emits only on a real change, so a store write of the same value stays silent.
    if (version == m_mediaToolVersion)
        return;
    m_mediaToolVersion = version;
    emit mediaToolChanged();
}

QString UpdatesSettingsModel::mediaToolVersion() const
{
    return m_mediaToolVersion.isEmpty() ? QStringLiteral("not installed") : m_mediaToolVersion;
}

QString UpdatesSettingsModel::mediaToolAction() const
{
    return m_mediaToolVersion.isEmpty() ? QStringLiteral("Install") : QStringLiteral("Update");
}

void UpdatesSettingsModel::updateMediaTool()
{
    // A second press while a check runs returns here until showMediaToolOutcome clears the flag.
    if (!m_services.updateMediaTool || m_checkingMediaTool)
        return;
    // Decides the wording now and later: "Checking…" or "Installing…", and "update" or "install"
    // in the failure texts.
    const bool wasInstalled = !m_mediaToolVersion.isEmpty();
    m_checkingMediaTool = true;
    m_mediaToolFailed = false;
    m_mediaToolStatus = wasInstalled ? QStringLiteral("Checking for a newer yt-dlp\u2026")
                                     : QStringLiteral("Installing yt-dlp\u2026");
    emit mediaToolChanged();
    // The check outlives the card; its outcome reaches this model only while
    // the model is there.
    QCoro::connect(m_services.updateMediaTool(), this, [this, wasInstalled](const MediaToolUpdate& outcome) {
        showMediaToolOutcome(outcome, wasInstalled);
    });
}

void UpdatesSettingsModel::showMediaToolOutcome(const MediaToolUpdate& outcome, bool wasInstalled)
{
    const QString failed = wasInstalled ? QStringLiteral("Couldn't update yt-dlp") : QStringLiteral("Couldn't install yt-dlp");
    switch (outcome.result) {
    // A skipped check leaves no status line.
    case MediaToolUpdate::Result::skipped: m_mediaToolStatus.clear(); break;
    case MediaToolUpdate::Result::upToDate: m_mediaToolStatus = QStringLiteral("yt-dlp is up to date."); break;
    case MediaToolUpdate::Result::installed:
        m_mediaToolStatus = QStringLiteral("Installed yt-dlp %1.").arg(outcome.version);
        break;
    case MediaToolUpdate::Result::updated:
        m_mediaToolStatus = QStringLiteral("Updated yt-dlp to %1.").arg(outcome.version);
        break;
    case MediaToolUpdate::Result::unreachable:
        // With reason "the server", the line reads "Couldn't update yt-dlp: the server could not
        // be reached. Check the network connection, then try again."
        m_mediaToolStatus = failed + QStringLiteral(": %1 could not be reached. Check the network connection, then try again.")
                                         .arg(outcome.reason);
        break;
    case MediaToolUpdate::Result::failed:
        // With reason "disk full" the line reads "Couldn't update yt-dlp. disk full. Try again
        // later."; a reason that already ends in a period gets no second one.
        m_mediaToolStatus = failed + QStringLiteral(". ") + outcome.reason
            + (outcome.reason.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".")) + QStringLiteral(" Try again later.");
        break;
    }
    // Only unreachable and failed mark the status as a failure; skipped and up-to-date do not.
    m_mediaToolFailed = outcome.result == MediaToolUpdate::Result::unreachable
        || outcome.result == MediaToolUpdate::Result::failed;
    m_checkingMediaTool = false;
    // The stored version, whatever the check wrote.
    readMediaToolVersion();
    emit mediaToolChanged();
}
