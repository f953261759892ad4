/*
 * Sets the pending speech-settings focus on the app state, then asks it to navigate to settings;
 * without an app state, open does nothing.
 */
#include "tts/ui/SpeechSettingsLink.h"

#include "app/AppState.h"

SpeechSettingsLink::SpeechSettingsLink(AppState* appState) : m_appState(appState) {}

void SpeechSettingsLink::open() const
{
    if (!m_appState)
        return;
    m_appState->setPendingSettingsFocus(SettingsFocus::Speech);
    m_appState->setShouldNavigateToSettings(true);
}
