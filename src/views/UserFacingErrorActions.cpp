/*
 * Carries out a fix action according to its kind. AI and model choices open the AI settings tab,
 * and speech opens the speech tab, both through AppState. Sound settings open through
 * SoundSettings. Retry calls the stored callback if there is one. Addresses go to the opener,
 * which is the system browser when none is given.
 */
#include "views/UserFacingErrorActions.h"

#include "app/AppState.h"
#include "platform/desktop/SoundSettings.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

// Does nothing once the AppState is gone (the QPointer reads null). The focus is written only when
// it differs.
void openSettings(AppState* appState, SettingsFocus focus)
{
    if (!appState)
        return;
    // The focus goes first, so the settings page finds it when the flag brings it up.
    if (appState->pendingSettingsFocus() != focus)
        appState->setPendingSettingsFocus(focus);
    appState->setShouldNavigateToSettings(true);
}

}  // namespace

UserFacingErrorActions::UserFacingErrorActions(AppState* appState, std::function<void()> onRetry, UrlOpener openUrl)
    : m_appState(appState)
    , m_onRetry(std::move(onRetry))
    , m_openUrl(openUrl ? std::move(openUrl) : UrlOpener(&UserFacingErrorActions::openInBrowser))
{
}

void UserFacingErrorActions::perform(const FixAction& action) const
{
    switch (action.kind()) {
    case FixAction::Kind::openAISettings:
    case FixAction::Kind::chooseModel: openSettings(m_appState, SettingsFocus::Ai); return;
    case FixAction::Kind::openSpeechSettings: openSettings(m_appState, SettingsFocus::Speech); return;
    case FixAction::Kind::openSoundSettings: SoundSettings::open(); return;
    case FixAction::Kind::retry:
        if (m_onRetry)
            m_onRetry();
        return;
    case FixAction::Kind::openURL: {
        // Only a complete web address is opened; anything else is dropped.
        const QUrl url(action.url(), QUrl::StrictMode);
        if (url.isValid() && !url.host().isEmpty() && UserFacingErrors::isWebLink(action.url()))
            m_openUrl(url);
        return;
    }
    }
}

void UserFacingErrorActions::openInBrowser(const QUrl& url) { QDesktopServices::openUrl(url); }
