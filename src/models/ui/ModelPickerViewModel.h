#pragma once

#include "models/records/ModelInfo.h"

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QVariantList>

// The model and language picker: the badge that shows the loaded model and
// language, and the popover that lists the ready models and the languages.
// The app sets the inputs from the central state and acts on the requests.
class ModelPickerViewModel : public QObject {
    Q_OBJECT
    // Inputs, mirrored from the central state.
    Q_PROPERTY(QString loadedModelId READ loadedModelId WRITE setLoadedModelId NOTIFY inputsChanged)
    Q_PROPERTY(QString loadingModelId READ loadingModelId WRITE setLoadingModelId NOTIFY inputsChanged)
    Q_PROPERTY(QString selectedLanguage READ selectedLanguage WRITE setSelectedLanguage NOTIFY inputsChanged)
    Q_PROPERTY(bool dictating READ dictating WRITE setDictating NOTIFY inputsChanged)
    Q_PROPERTY(QStringList downloadedModelIds READ downloadedModelIds WRITE setDownloadedModelIds NOTIFY inputsChanged)
    Q_PROPERTY(QStringList cloudProvidersWithKeys READ cloudProvidersWithKeys WRITE setCloudProvidersWithKeys NOTIFY inputsChanged)
    Q_PROPERTY(QColor themeColor READ themeColor WRITE setThemeColor NOTIFY inputsChanged)
    // Model id to its download's fraction done, for every running download.
    Q_PROPERTY(QVariantMap downloadProgress READ downloadProgress WRITE setDownloadProgress NOTIFY inputsChanged)
    // Badge.
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY inputsChanged)
    Q_PROPERTY(QColor statusColor READ statusColor NOTIFY inputsChanged)
    Q_PROPERTY(bool cloudActive READ isCloudActive NOTIFY inputsChanged)
    Q_PROPERTY(QString cloudTooltip READ cloudTooltip NOTIFY inputsChanged)
    // Popover.
    Q_PROPERTY(QVariantList cards READ cards NOTIFY inputsChanged)
    Q_PROPERTY(QVariantList languages READ languages NOTIFY inputsChanged)
    Q_PROPERTY(QVariantList downloads READ downloads NOTIFY inputsChanged)
    Q_PROPERTY(QString keyNotice READ keyNotice NOTIFY inputsChanged)
    Q_PROPERTY(QString pickerSelection READ pickerSelection NOTIFY selectionChanged)
    Q_PROPERTY(bool confirmingCloudModel READ confirmingCloudModel NOTIFY confirmationChanged)
    Q_PROPERTY(QString confirmationTitle READ confirmationTitle NOTIFY confirmationChanged)
    Q_PROPERTY(QString confirmationMessage READ confirmationMessage NOTIFY confirmationChanged)

public:
    explicit ModelPickerViewModel(QObject* parent = nullptr);

    QString loadedModelId() const { return m_loadedModelId; }
    void setLoadedModelId(const QString& id);
    QString loadingModelId() const { return m_loadingModelId; }
    void setLoadingModelId(const QString& id);
    QString selectedLanguage() const { return m_selectedLanguage; }
    void setSelectedLanguage(const QString& code);
    bool dictating() const { return m_dictating; }
    void setDictating(bool dictating);
    QStringList downloadedModelIds() const { return m_downloadedModelIds; }
    void setDownloadedModelIds(const QStringList& ids);
    QStringList cloudProvidersWithKeys() const { return m_providersWithKeys; }
    void setCloudProvidersWithKeys(const QStringList& providers);
    QColor themeColor() const { return m_themeColor; }
    void setThemeColor(const QColor& color);
    QVariantMap downloadProgress() const { return m_downloadProgress; }
    void setDownloadProgress(const QVariantMap& progress);
    // The chosen cloud model that has no key, and the notice that says what is
    // wrong and what to do; both empty when there is none. It is listed,
    // shown as chosen, with the notice.
    void setChosenModelWithoutKey(const QString& modelId, const QString& notice);
    QString chosenModelWithoutKey() const { return m_keylessModelId; }

    QString badgeText() const;
    QColor statusColor() const;
    bool isCloudActive() const;
    QString cloudTooltip() const;

    // Ready models in catalogue order: downloaded on-device models, and cloud
    // models whose provider has a key or that are loaded or chosen.
    QList<ModelInfo> readyModels() const;
    QVariantList cards() const;
    QVariantList languages() const;
    // The running downloads in catalogue order: name, progress and percent.
    QVariantList downloads() const;
    // Why the chosen model cannot be used and where its key goes; empty
    // when it can.
    QString keyNotice() const;
    QString modelSubtitle(const ModelInfo& model) const;
    bool hasCloudApiKey(const ModelInfo& model) const;
    // Some usable model (a downloaded on-device one, or the loaded cloud one)
    // accepts the language.
    bool hasReadyModelFor(const QString& language) const;
    QString readyLanguage(const QString& language) const;

    QString pickerSelection() const { return m_pickerSelection; }
    bool confirmingCloudModel() const { return !m_cloudModelForConfirmation.isEmpty(); }
    QString confirmationTitle() const;
    QString confirmationMessage() const;

    // A tap on a model card.
    Q_INVOKABLE void selectModel(const QString& modelId);
    Q_INVOKABLE void confirmCloudModel();
    Q_INVOKABLE void cancelCloudModel();
    // A change of the language picker, also to the value it already has.
    Q_INVOKABLE void chooseLanguage(const QString& code);
    // The popover opened: its state starts afresh from the stored language.
    Q_INVOKABLE void popoverOpened();
    Q_INVOKABLE void popoverClosed();
    Q_INVOKABLE void downloadSheetClosed();

Q_SIGNALS:
    void inputsChanged();
    void selectionChanged();
    void confirmationChanged();
    // Load this model (the app runs the picker's load).
    void loadRequested(const QString& modelId);
    // A cloud model without a key: show the speech settings with this error.
    void speechSettingsRequested(const QString& modelId, const QString& errorText);
    // Store this language as the dictation language.
    void languageChosen(const QString& code);
    // Offer the download sheet for a language that has no ready model.
    void downloadSheetRequested(const QString& code);

private:
    bool isCardEnabled(const QString& modelId) const;
    void setPickerSelection(const QString& code);
    // The picker follows the stored language; a change passes through the
    // picker's own handling.
    void followSelectedLanguage();

    QString m_loadedModelId;
    QString m_loadingModelId;
    QString m_selectedLanguage = QStringLiteral("en");
    bool m_dictating = false;
    QStringList m_downloadedModelIds;
    QStringList m_providersWithKeys;
    QColor m_themeColor = QColor::fromRgbF(0.0f, 0.48f, 1.0f);
    QVariantMap m_downloadProgress;
    QString m_keylessModelId;
    QString m_keylessNotice;

    bool m_popoverShown = false;
    QString m_pickerSelection = QStringLiteral("en");
    QString m_lastReadySelection = QStringLiteral("en");
    QString m_languageForDownloadSheet;
    QString m_cloudModelForConfirmation;
};
