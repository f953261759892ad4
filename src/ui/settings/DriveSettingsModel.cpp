/*
 * Shows the Google Drive sync state that AppState holds on the settings card, and passes the
 * card's buttons on to the callbacks in SettingsServices. Every property is read from AppState at
 * the moment it is asked for. The constructor relays four AppState notifications onto the single
 * changed signal, so QML rereads every property together. offered() comes from the services and
 * gates each read and the connect and sync actions, but disconnect runs without that check.
 */
#include "ui/settings/DriveSettingsModel.h"

#include "app/AppState.h"
#include "overlay/ThemeColors.h"

#include <QLocale>

DriveSettingsModel::DriveSettingsModel(AppState& state, SettingsServices services, QObject* parent)
    : QObject(parent)
    , m_state(&state)
    , m_services(std::move(services))
{
    // Any of these four fires changed, the NOTIFY signal of every non-constant property;
    // colorThemeChanged is among them because statusColor depends on the theme.
    for (auto signal : {&AppState::googleDriveSyncChanged, &AppState::googleDriveSyncStatusHintChanged,
                        &AppState::googleDriveSyncProgressChanged, &AppState::colorThemeChanged})
        connect(&state, signal, this, &DriveSettingsModel::changed);
}

// False when the mirror is not offered, when AppState has been destroyed (the QPointer then reads
// null), or when sync is not enabled.
bool DriveSettingsModel::connected() const { return offered() && m_state && m_state->googleDriveSync().isEnabled; }

GoogleDriveSyncStatus DriveSettingsModel::shownStatus() const
{
    return offered() && m_state ? m_state->googleDriveSync().status : GoogleDriveSyncStatus::Disabled;
}

QString DriveSettingsModel::status() const
{
    return rawValue(shownStatus());
}

QString DriveSettingsModel::statusText() const
{
    if (!offered())
        return QStringLiteral("This build of Wendle doesn't offer Google Drive sync.");
    if (!m_state)
        return {};
    const GoogleDriveSyncConfig& config = m_state->googleDriveSync();
    // Order of precedence: a non-empty error comes first, then a non-empty hint, then the wording
    // for the status; empty optionals and empty strings both fall through.
    if (config.error && !config.error->isEmpty())
        return *config.error;
    if (const auto& hint = m_state->googleDriveSyncStatusHint(); hint && !hint->isEmpty())
        return *hint;
    switch (config.status) {
    case GoogleDriveSyncStatus::Disabled: return QStringLiteral("Not connected");
    case GoogleDriveSyncStatus::Pending: return QStringLiteral("Queued");
    case GoogleDriveSyncStatus::Syncing:
        // The count is shown only when total is at least 1, e.g. processed 3 of total 10 gives
        // "Syncing 3 / 10"; a zero or missing total gives plain "Syncing".
        if (const auto& progress = m_state->googleDriveSyncProgress(); progress && progress->total >= 1)
            return QStringLiteral("Syncing %1 / %2").arg(progress->processed).arg(progress->total);
        return QStringLiteral("Syncing");
    case GoogleDriveSyncStatus::Synced:
        // Only the local time of day in the locale's short format is shown, with no date.
        if (config.lastSyncCompletedAt)
            return QStringLiteral("Synced ")
                + QLocale().toString(config.lastSyncCompletedAt->toLocalTime().time(), QLocale::ShortFormat);
        return QStringLiteral("Synced");
    case GoogleDriveSyncStatus::Failed: return QStringLiteral("Sync failed");
    }
    // Reached only for a status value outside the cases listed.
    return {};
}

QString DriveSettingsModel::statusIcon() const
{
    switch (shownStatus()) {
    case GoogleDriveSyncStatus::Disabled: return QStringLiteral("cloud");
    case GoogleDriveSyncStatus::Pending: return QStringLiteral("clock");
    case GoogleDriveSyncStatus::Syncing: return QStringLiteral("sync");
    case GoogleDriveSyncStatus::Synced: return QStringLiteral("check");
    case GoogleDriveSyncStatus::Failed: return QStringLiteral("warning");
    }
    return {};
}

QColor DriveSettingsModel::statusColor() const
{
    // Ocean is used when AppState is gone.
    const ColorTheme theme = m_state ? m_state->colorTheme() : ColorTheme::ocean;
    switch (shownStatus()) {
    case GoogleDriveSyncStatus::Pending: return ThemeColors::primaryColor(theme);
    case GoogleDriveSyncStatus::Syncing: return ThemeColors::secondaryColor(theme);
    // Every other state gets a default, invalid QColor.
    default: return {};
    }
}

void DriveSettingsModel::connectDrive()
{
    if (offered() && m_services.connectDrive)
        m_services.connectDrive();
}

void DriveSettingsModel::syncNow()
{
    if (offered() && m_services.syncDrive)
        m_services.syncDrive(QStringLiteral("manual"));
}

void DriveSettingsModel::disconnectDrive()
{
    // Unlike connect and sync, this is not gated on offered().
    if (m_services.disconnectDrive)
        m_services.disconnectDrive();
}
