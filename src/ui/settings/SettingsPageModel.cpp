/*
 * Holds the Settings page's selected tab and the About tab's actions, reading the theme, version
 * and focus requests from the state and services. A tab focus set by another screen is applied
 * when the page is built and again whenever it changes, then cleared so that it acts only once.
 */
#include "ui/settings/SettingsPageModel.h"

#include "app/AppState.h"
#include "overlay/ThemeColors.h"
#include "support/WhatsNew.h"

SettingsPageModel::SettingsPageModel(AppState& state, SettingsServices services, QObject* parent)
    : QObject(parent)
    , m_state(&state)
    , m_services(std::move(services))
    , m_selectedTab(tabs().first())
{
    connect(&state, &AppState::colorThemeChanged, this, &SettingsPageModel::accentColorChanged);
    connect(&state, &AppState::pendingSettingsFocusChanged, this, &SettingsPageModel::applyPendingFocus);
    // Applied at construction too, so a request made before the page existed still moves it off
    // the first tab.
    applyPendingFocus();
}

QStringList SettingsPageModel::tabs()
{
    return {QStringLiteral("Speech"), QStringLiteral("Voice"), QStringLiteral("AI & Summaries"),
            QStringLiteral("Appearance"), QStringLiteral("About")};
}

void SettingsPageModel::setSelectedTab(const QString& tab)
{
    if (tab == m_selectedTab || !tabs().contains(tab))
        return;
    m_selectedTab = tab;
    emit selectedTabChanged();
}

QColor SettingsPageModel::accentColor() const
{
    // Falls back to the ocean theme's colour once the state is gone.
    return ThemeColors::primaryColor(m_state ? m_state->colorTheme() : ColorTheme::ocean);
}

QString SettingsPageModel::versionText() const
{
    return QStringLiteral("Version ") + (m_services.version.isEmpty() ? QStringLiteral("\u2014") : m_services.version);
}

bool SettingsPageModel::showsWhatsNew() const { return WhatsNew::release(m_services.version).has_value(); }

void SettingsPageModel::openWhatsNew()
{
    if (m_state)
        m_state->setShowWhatsNew(true);
}

void SettingsPageModel::rate()
{
    if (m_state)
        m_state->setShowReviewPrompt(true);
}

void SettingsPageModel::openTutorials()
{
    if (!m_services.tutorialsUrl.isEmpty() && m_services.openUrl)
        m_services.openUrl(m_services.tutorialsUrl);
}

void SettingsPageModel::applyPendingFocus()
{
    if (!m_state || !m_state->pendingSettingsFocus())
        return;
    const SettingsFocus focus = *m_state->pendingSettingsFocus();
    // Only the Ai focus has its own tab; every other focus opens Speech.
    setSelectedTab(focus == SettingsFocus::Ai ? QStringLiteral("AI & Summaries") : QStringLiteral("Speech"));
    // Cleared after the tab is set; a further call then finds nothing pending and returns.
    m_state->setPendingSettingsFocus(std::nullopt);
}
