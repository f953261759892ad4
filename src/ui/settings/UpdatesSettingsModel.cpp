#include "ui/settings/UpdatesSettingsModel.h"

#include "app/AppState.h"
#include "base/WendleLog.h"
#include "overlay/ThemeColors.h"
#include "support/SoftwareUpdater.h"

#include <QCoro/QCoroTask>

UpdatesSettingsModel::UpdatesSettingsModel(AppState& state, SettingsServices services, QObject* parent)
    : QObject(parent)
    , m_state(&state)
    , m_services(std::move(services))
    , m_mediaToolVersion(state.store().string(QStringLiteral("ytdlpBinaryVersion")).value_or(QStringLiteral("not installed")))
{
    connect(&state, &AppState::isTelemetryEnabledChanged, this, &UpdatesSettingsModel::sendUsageDataChanged);
    connect(&state, &AppState::colorThemeChanged, this, &UpdatesSettingsModel::accentColorChanged);
}

bool UpdatesSettingsModel::updateChecksOffered() const
{
    SoftwareUpdater* updater = m_services.updater ? m_services.updater() : nullptr;
    return !updater || updater->hasUpdateFeed();
}

QString UpdatesSettingsModel::appUpdatesDetail() const
{
    return updateChecksOffered() ? QString() : UnavailableUpdater::noFeedMessage();
}

bool UpdatesSettingsModel::installAutomatically() const
{
    SoftwareUpdater* updater = m_services.updater ? m_services.updater() : nullptr;
    return updater ? updater->automaticallyDownloadsUpdates() : true;
}

QString UpdatesSettingsModel::installAutomaticallyDetail() const
{
    SoftwareUpdater* updater = m_services.updater ? m_services.updater() : nullptr;
    const QString unavailable = updater ? updater->whyAutomaticDownloadsAreUnavailable() : QString();
    return unavailable.isEmpty() ? QStringLiteral("Downloads in the background and installs the next time you quit Wendle.")
                                 : unavailable;
}

bool UpdatesSettingsModel::canInstallAutomatically() const
{
    SoftwareUpdater* updater = m_services.updater ? m_services.updater() : nullptr;
    return !updater || updater->whyAutomaticDownloadsAreUnavailable().isEmpty();
}

void UpdatesSettingsModel::setInstallAutomatically(bool on)
{
    SoftwareUpdater* updater = m_services.updater ? m_services.updater() : nullptr;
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

bool UpdatesSettingsModel::sendUsageData() const { return m_state && m_state->isTelemetryEnabled(); }

void UpdatesSettingsModel::setSendUsageData(bool on)
{
    if (m_state)
        m_state->setIsTelemetryEnabled(on);
}

QColor UpdatesSettingsModel::accentColor() const
{
    return ThemeColors::primaryColor(m_state ? m_state->colorTheme() : ColorTheme::ocean);
}

void UpdatesSettingsModel::checkForUpdates()
{
    if (updateChecksOffered() && m_services.checkForUpdates)
        m_services.checkForUpdates();
}

void UpdatesSettingsModel::updateMediaTool()
{
    // The check outlives the card: it is neither kept nor cancelled here.
    if (m_services.updateMediaTool)
        QCoro::connect(m_services.updateMediaTool(), QCoreApplication::instance(), [] {});
}
