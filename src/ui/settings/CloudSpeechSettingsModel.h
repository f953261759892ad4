#pragma once

#include "models/records/CloudTranscriptionProvider.h"
#include "ui/settings/KeyField.h"
#include "ui/settings/SettingsServices.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QFuture>
#include <QVariantList>

class AppState;

// The CLOUD SPEECH card: a cloud speech provider and one of its models (the
// card's own two settings), the provider's key in the shared key store, and
// "Use Cloud Model". A typed key is stored, on a worker, 0.5 s after the
// last change, at once when the provider changes or the card goes; only a
// field the user changed is ever written, so a key that could not be read is
// never lost.
// The stored key reaches the field from a worker; until it has, "Use Cloud
// Model" only says so rather than act on an empty field. What keeps the model
// from being used is said on the card itself.
class CloudSpeechSettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList providers READ providers CONSTANT)
    Q_PROPERTY(QString provider READ provider WRITE setProvider NOTIFY providerChanged)
    Q_PROPERTY(QString keyTitle READ keyTitle NOTIFY providerChanged)
    Q_PROPERTY(QString keyPlaceholder READ keyPlaceholder NOTIFY providerChanged)
    Q_PROPERTY(QString keyLinkText READ keyLinkText NOTIFY providerChanged)
    Q_PROPERTY(QVariantList models READ models NOTIFY providerChanged)
    Q_PROPERTY(QString modelId READ modelId WRITE setModelId NOTIFY modelChanged)
    Q_PROPERTY(QString modelDescription READ modelDescription NOTIFY modelChanged)
    Q_PROPERTY(bool active READ active NOTIFY modelChanged)
    // The card's model is the chosen one but its provider has no key: it is
    // shown as chosen, with where the key goes, instead of offered for use.
    Q_PROPERTY(bool chosenWithoutKey READ chosenWithoutKey NOTIFY modelChanged)
    Q_PROPERTY(QString chosenNotice READ chosenNotice NOTIFY modelChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString apiKey READ apiKey NOTIFY apiKeyChanged)
    Q_PROPERTY(QString keyNotice READ keyNotice NOTIFY keyNoticeChanged)
    Q_PROPERTY(QString useNotice READ useNotice NOTIFY useNoticeChanged)

public:
    CloudSpeechSettingsModel(AppState& state, SettingsServices services, QObject* parent = nullptr);
    // Stores a key typed less than 0.5 s ago.
    ~CloudSpeechSettingsModel() override;

    static constexpr int keySaveDelayMs = KeyField::savePauseMs;

    static QVariantList providers();
    // The stored provider; OpenAI for a text that names none.
    QString provider() const;
    void setProvider(const QString& raw);
    QString keyTitle() const;
    QString keyPlaceholder() const;
    QString keyLinkText() const;
    QVariantList models() const;
    QString modelId() const;
    void setModelId(const QString& id);
    QString modelDescription() const;
    bool active() const;
    bool chosenWithoutKey() const;
    QString chosenNotice() const;
    bool loading() const { return m_loading; }
    QString apiKey() const { return m_key.text(); }
    // Empty while the keyring keeps the field's key; else that it was not saved, and why.
    QString keyNotice() const { return m_key.notice(); }
    // Why the last "Use Cloud Model" did not make the model active; empty
    // once the key, the provider or the model changes or it is pressed again.
    QString useNotice() const { return m_useNotice; }
    // Whether the field still waits for the stored key.
    bool isReadingKey() const { return m_key.isReading(); }
    bool keySavePending() const { return m_key.pausePending(); }

    // The user typed in the key field.
    Q_INVOKABLE void editKey(const QString& text);
    Q_INVOKABLE void openKeyPage();
    Q_INVOKABLE void useCloudModel();

signals:
    void providerChanged();
    void modelChanged();
    void loadingChanged();
    void apiKeyChanged();
    void keyNoticeChanged();
    void useNoticeChanged();

private:
    CloudTranscriptionProvider current() const;
    void providerSwitched(const QString& previousRaw);
    void showStoredKey();
    // Stores the field's key as `provider`'s, on a worker; done once stored.
    QFuture<bool> saveKey(CloudTranscriptionProvider provider, const QString& value);
    void followActiveModel();
    void setUseNotice(const QString& notice);
    QCoro::Task<void> loadSelectedModel();

    QPointer<AppState> m_state;
    SettingsServices m_services;
    KeyField m_key;
    // Whose key the field's typed text is.
    CloudTranscriptionProvider m_pendingProvider = CloudTranscriptionProvider::openAI;
    bool m_loading = false;
    QString m_useNotice;
};
