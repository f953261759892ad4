#pragma once

#include "ui/settings/SettingsServices.h"

#include <QObject>

class AppState;
class QQmlContext;

// What the Settings page reaches from QML as "Settings": a fresh view model
// for the page and for each card every time one is built, so no view state
// survives a change of tab. Each object is handed to the QML engine.
class SettingsViews : public QObject {
    Q_OBJECT
public:
    SettingsViews(AppState& state, SettingsServices services, QObject* parent = nullptr);

    void registerIn(QQmlContext* context);

    Q_INVOKABLE QObject* createPage();
    Q_INVOKABLE QObject* createGeneral();
    Q_INVOKABLE QObject* createAudioHistory();
    Q_INVOKABLE QObject* createHotkeys();
    Q_INVOKABLE QObject* createCloudSpeech();
    Q_INVOKABLE QObject* createModels();
    // The download sheet for a catalogue language; none for another code.
    Q_INVOKABLE QObject* createDownloadSheet(const QString& languageCode);
    Q_INVOKABLE QObject* createDictionary();
    Q_INVOKABLE QObject* createSummarization();
    Q_INVOKABLE QObject* createStorage();
    Q_INVOKABLE QObject* createDrive();
    Q_INVOKABLE QObject* createVoice();
    Q_INVOKABLE QObject* createAppearance();
    Q_INVOKABLE QObject* createUpdates();

private:
    AppState& m_state;
    SettingsServices m_services;
};
