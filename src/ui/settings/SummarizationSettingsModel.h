#pragma once

#include "ui/settings/KeyField.h"
#include "ui/settings/SettingsServices.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

class AppState;

// The SUMMARIZATION card: automatic meeting summaries, the language-model
// provider with its key, its model (each provider's last model is kept aside
// when switching away) and the local server's address, and a connection test.
// Keys are written only when the user changed the field, so a key the card
// could not read is never overwritten or deleted by the card; a typed key is
// stored once the typing pauses (at once when the provider changes or the
// card goes), on a worker.
class SummarizationSettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool autoSummarize READ autoSummarize WRITE setAutoSummarize NOTIFY autoSummarizeChanged)
    Q_PROPERTY(QVariantList providers READ providers CONSTANT)
    Q_PROPERTY(QString provider READ provider WRITE setProvider NOTIFY providerChanged)
    Q_PROPERTY(bool showsKeyRow READ showsKeyRow NOTIFY providerChanged)
    Q_PROPERTY(bool showsHostRow READ showsHostRow NOTIFY providerChanged)
    Q_PROPERTY(QString apiKey READ apiKey NOTIFY apiKeyChanged)
    Q_PROPERTY(QString keyNotice READ keyNotice NOTIFY keyNoticeChanged)
    Q_PROPERTY(QStringList curatedModels READ curatedModels NOTIFY providerChanged)
    Q_PROPERTY(QString model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QString ollamaHost READ ollamaHost WRITE setOllamaHost NOTIFY ollamaHostChanged)
    Q_PROPERTY(QString hostPlaceholder READ hostPlaceholder CONSTANT)
    Q_PROPERTY(bool showsHostWarning READ showsHostWarning NOTIFY ollamaHostChanged)
    Q_PROPERTY(QString testResult READ testResult NOTIFY testResultChanged)
    Q_PROPERTY(bool testSucceeded READ testSucceeded NOTIFY testResultChanged)

public:
    SummarizationSettingsModel(AppState& state, SettingsServices services, QObject* parent = nullptr);
    // Leaving the card stores a key the user changed.
    ~SummarizationSettingsModel() override;

    bool autoSummarize() const;
    void setAutoSummarize(bool on);
    static QVariantList providers();
    QString provider() const;
    void setProvider(const QString& raw);
    bool showsKeyRow() const;
    bool showsHostRow() const;
    QString apiKey() const { return m_key.text(); }
    // Empty while the keyring keeps the field's key; else that it was not saved, and why.
    QString keyNotice() const { return m_key.notice(); }
    bool keySavePending() const { return m_key.pausePending(); }
    // Whether the field still waits for the stored key.
    bool isReadingKey() const { return m_key.isReading(); }
    QStringList curatedModels() const;
    QString model() const;
    void setModel(const QString& model);
    QString ollamaHost() const;
    void setOllamaHost(const QString& host);
    static QString hostPlaceholder();
    bool showsHostWarning() const;
    QString testResult() const { return m_testResult; }
    bool testSucceeded() const { return m_testResult.contains(QStringLiteral("successfully")); }

    // The user typed in the key field.
    Q_INVOKABLE void editKey(const QString& text);
    Q_INVOKABLE void testConnection();

    // Loopback names and addresses; a text without a scheme has no host.
    static bool isLocalAddress(const QString& text);

signals:
    void autoSummarizeChanged();
    void providerChanged();
    void apiKeyChanged();
    void keyNoticeChanged();
    void modelChanged();
    void ollamaHostChanged();
    void testResultChanged();

private:
    void providerSwitched();
    void loadKey();
    // Saves or deletes the typed key of the provider it was typed for.
    void storeTypedKey();
    QCoro::Task<void> runTest();

    QPointer<AppState> m_state;
    SettingsServices m_services;
    QString m_shownProvider;
    KeyField m_key;
    // The provider whose key the field held when the user typed.
    QString m_typedProvider;
    QString m_testResult;
};
