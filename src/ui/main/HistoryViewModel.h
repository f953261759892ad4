#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QVariantList>

#include <chrono>
#include <memory>
#include <optional>

class AppState;
class DictationAudioStore;
class HistoryAudioPlayer;
class HistoryListModel;
class ReprocessService;

// The history page: its paged day groups, the copy confirmation, clip
// playback and the reprocess menu of rows with a retained clip.
class HistoryViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* rows READ rowsObject CONSTANT)
    Q_PROPERTY(QString copiedEntryId READ copiedEntryIdText NOTIFY copiedEntryIdChanged)
    Q_PROPERTY(QString playingEntryId READ playingEntryId NOTIFY playingEntryIdChanged)
    Q_PROPERTY(QString reprocessingEntryId READ reprocessingEntryId NOTIFY reprocessingEntryIdChanged)
    Q_PROPERTY(QString emptyHint READ emptyHint NOTIFY emptyHintChanged)
public:
    // `reprocess` outlives the page; none leaves every row without the menu.
    HistoryViewModel(AppState& appState, DictationAudioStore& clips, ReprocessService* reprocess,
                     std::chrono::milliseconds copyConfirmation = std::chrono::milliseconds(1500),
                     QObject* parent = nullptr);
    ~HistoryViewModel() override;

    HistoryListModel& rows() const { return *m_rows; }
    HistoryAudioPlayer& player() const { return *m_player; }
    QObject* rowsObject() const;
    std::optional<QUuid> copiedEntryId() const { return m_copiedEntryId; }
    QString copiedEntryIdText() const;
    QString playingEntryId() const;
    QString reprocessingEntryId() const;
    // "Hold Alt+Shift to start dictating.\nTranscriptions will appear here."
    QString emptyHint() const;

    Q_INVOKABLE void copy(const QString& entryId);
    Q_INVOKABLE void togglePlayback(const QString& entryId);
    // The menu of a row: [{modelId, title}], the entry's own model marked.
    Q_INVOKABLE QVariantList reprocessMenu(const QString& entryId) const;
    Q_INVOKABLE void reprocess(const QString& entryId, const QString& modelId);

signals:
    void copiedEntryIdChanged();
    void playingEntryIdChanged();
    void reprocessingEntryIdChanged();
    void emptyHintChanged();

private:
    QPointer<AppState> m_appState;
    QPointer<ReprocessService> m_reprocess;
    std::chrono::milliseconds m_copyConfirmation;
    std::unique_ptr<HistoryListModel> m_rows;
    std::unique_ptr<HistoryAudioPlayer> m_player;
    std::optional<QUuid> m_copiedEntryId;
};
