#pragma once

#include <QPointer>

class AppState;

// Sends the user to the speech section of the settings page.
class SpeechSettingsLink {
public:
    explicit SpeechSettingsLink(AppState* appState = nullptr);
    void open() const;

private:
    QPointer<AppState> m_appState;
};
