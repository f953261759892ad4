#pragma once

#include "ui/settings/SettingsServices.h"

#include <QObject>

class AppState;
class QQmlContext;

// What the Settings page reaches from QML as "Settings": a fresh view model
// for the page and for each card every time one is built, so no view state
// survives a change of tab. Each model is owned by the view that passes
// itself (see ViewModelOwnership.h) and ends with it.
class SettingsViews : public QObject {
    Q_OBJECT
public:
    SettingsViews(AppState& state, SettingsServices services, QObject* parent = nullptr);

    void registerIn(QQmlContext* context);

    Q_INVOKABLE QObject* createPage(QObject* view);
    Q_INVOKABLE QObject* createGeneral(QObject* view);
    Q_INVOKABLE QObject* createAudioHistory(QObject* view);
    Q_INVOKABLE QObject* createHotkeys(QObject* view);
    Q_INVOKABLE QObject* createCloudSpeech(QObject* view);
    Q_INVOKABLE QObject* createModels(QObject* view);
    // The download sheet for a catalogue language; none for another code.
    Q_INVOKABLE QObject* createDownloadSheet(const QString& languageCode, QObject* view);
    Q_INVOKABLE QObject* createDictionary(QObject* view);
    Q_INVOKABLE QObject* createSummarization(QObject* view);
    Q_INVOKABLE QObject* createStorage(QObject* view);
    Q_INVOKABLE QObject* createDrive(QObject* view);
    Q_INVOKABLE QObject* createVoice(QObject* view);
    Q_INVOKABLE QObject* createAppearance(QObject* view);
    Q_INVOKABLE QObject* createUpdates(QObject* view);

private:
    AppState& m_state;
    SettingsServices m_services;
};
