#pragma once

#include "app/CanonicalProvider.h"
#include "transcribe/YTDLPManager.h"
#include "transcribe/records/FileTranscriptionEntry.h"
#include "views/RowSyncListModel.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QVariantMap>

#include <functional>
#include <optional>

class AppState;
class UserFacingErrorPresenter;
class FileTranscriptionService;
class ModelManaging;

// The transcriptions page: its job list (one row per entry, in section order,
// each row knowing whether it opens a section), what the detail panel shows,
// the link wizard's fields, and the operations that hand work to the queue.
// Lives on the main thread.
class TranscribeViewModel : public RowSyncListModel {
    Q_OBJECT
    Q_PROPERTY(QString detailMode READ detailMode NOTIFY detailChanged)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY detailChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY rowsChanged)
    Q_PROPERTY(bool isDragOver READ isDragOver WRITE setDragOver NOTIFY dragOverChanged)
    Q_PROPERTY(QString urlInput READ urlInput WRITE setUrlInput NOTIFY wizardChanged)
    Q_PROPERTY(bool isFetchingMetadata READ isFetchingMetadata NOTIFY wizardChanged)
    Q_PROPERTY(QVariantMap metadata READ metadata NOTIFY wizardChanged)
    Q_PROPERTY(QString metadataError READ metadataError NOTIFY wizardChanged)
    Q_PROPERTY(QString selectedProfile READ selectedProfile WRITE setSelectedProfile NOTIFY wizardChanged)
    Q_PROPERTY(QString llmKeyWarning READ llmKeyWarning NOTIFY wizardChanged)
    Q_PROPERTY(bool alertShown READ alertShown NOTIFY alertChanged)
    Q_PROPERTY(QString alertTitle READ alertTitle NOTIFY alertChanged)
    Q_PROPERTY(QString alertMessage READ alertMessage NOTIFY alertChanged)
    // The alert of an error that has a way to fix it ("Open Speech Settings").
    Q_PROPERTY(QObject* errorAlert READ errorAlert CONSTANT)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        SectionRole,
        OpensSectionRole,
        NameRole,
        IsLinkRole,
        DurationRole,
        BadgeTextRole,
        BadgeToneRole,
        BadgeSpinnerRole,
        SelectedRole,
        CanReanalyzeRole,
        CanRetranscribeRole,
    };
    Q_ENUM(Role)

    using AnalyticsCapture = std::function<void(const QString& event, const QVariantMap& properties)>;
    using MetadataFetch = std::function<QCoro::Task<MediaMetadata>(QString url)>;
    // Whether a provider has a usable key, known without reading the keyring.
    using KeyPresence = std::function<bool(CanonicalProvider)>;

    TranscribeViewModel(AppState& state, FileTranscriptionService& service, const ModelManaging* models,
                        MetadataFetch fetch, AnalyticsCapture analytics, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // "empty", "file" or "wizard".
    QString detailMode() const;
    QString selectedId() const;
    std::optional<QUuid> selectedEntryId() const;
    std::optional<QUuid> previousFileId() const { return m_previousFileId; }
    bool isEmpty() const { return m_rows.isEmpty(); }
    bool isDragOver() const { return m_isDragOver; }
    void setDragOver(bool over);
    QString urlInput() const { return m_urlInput; }
    void setUrlInput(const QString& text);
    bool isFetchingMetadata() const { return m_isFetching; }
    QVariantMap metadata() const;
    QString metadataError() const { return m_metadataError; }
    QString selectedProfile() const { return rawValue(m_profile); }
    void setSelectedProfile(const QString& raw);
    // "No API key for <provider>" while a profile is chosen and the
    // summary provider has no stored key; empty otherwise.
    QString llmKeyWarning() const;
    // Where the presence of keys comes from (the app's key presence unless
    // replaced).
    void setKeyPresence(KeyPresence presence);
    QObject* errorAlert() const;
    bool alertShown() const { return m_alert.has_value(); }
    QString alertTitle() const { return m_alert ? m_alert->first : QString(); }
    QString alertMessage() const { return m_alert ? m_alert->second : QString(); }

    // The page came on screen: takes up a pending focus, else selects the
    // newest entry when nothing is shown.
    Q_INVOKABLE void pageShown();
    Q_INVOKABLE void select(const QString& id);
    // The add button (remembers the shown entry for Escape) and "Paste URL".
    Q_INVOKABLE void openWizard();
    Q_INVOKABLE void pasteUrl();
    Q_INVOKABLE void escapeWizard();
    // Dropped or chosen files; only local files reach the queue, one after
    // another as each is probed off the window thread. Files the queue
    // refuses are named, with its reason, in one alert once all are done.
    Q_INVOKABLE void addFiles(const QList<QUrl>& urls);
    Q_INVOKABLE void fetchMetadata();
    Q_INVOKABLE void startUrlTranscription();
    // The preview card's close button: back to an empty link field; the
    // chosen profile stays.
    Q_INVOKABLE void closePreview();
    // profile: "" keeps the entry's own.
    Q_INVOKABLE void retranscribe(const QString& id, const QString& profile = {});
    Q_INVOKABLE void reanalyze(const QString& id, const QString& profile);
    Q_INVOKABLE void remove(const QString& id);
    Q_INVOKABLE void dismissAlert();
    // Name filters for the open panel: every audio type the system knows.
    Q_INVOKABLE static QStringList audioNameFilters();

signals:
    void rowsChanged();
    void detailChanged();
    void dragOverChanged();
    void wizardChanged();
    void alertChanged();

private:
    enum class Mode { Empty, File, Wizard };
    struct Row {
        FileTranscriptionEntry entry;
        bool opensSection = false;
        bool operator==(const Row&) const = default;
    };

    void rebuild();
    void onCountMaybeChanged();
    void applyPendingFocus();
    void refreshLLMKeyStatus();
    bool hasEntry(const QUuid& id) const;
    // False (with the no-model alert up) when no speech model is loaded.
    bool requireModel();
    void showAlert(const QString& title, const QString& message);
    void setMode(Mode mode, std::optional<QUuid> id = std::nullopt);
    QCoro::Task<void> runFetch(QString url);
    QCoro::Task<void> addInOrder(QList<QUrl> urls, AnalysisProfile profile);

    AppState& m_state;
    FileTranscriptionService& m_service;
    const ModelManaging* m_models;
    MetadataFetch m_fetch;
    AnalyticsCapture m_analytics;
    KeyPresence m_hasKey;
    bool m_llmKeyMissing = false;

    QList<Row> m_rows;
    qsizetype m_lastCount = 0;
    Mode m_mode = Mode::Empty;
    std::optional<QUuid> m_selected;
    std::optional<QUuid> m_previousFileId;
    bool m_isDragOver = false;
    QString m_urlInput;
    bool m_isFetching = false;
    std::optional<MediaMetadata> m_fetched;
    QString m_metadataError;
    AnalysisProfile m_profile = AnalysisProfile::None;
    std::optional<std::pair<QString, QString>> m_alert;
    UserFacingErrorPresenter* m_errorAlert;
};
