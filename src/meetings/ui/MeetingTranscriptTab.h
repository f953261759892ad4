#pragma once

#include "meetings/records/MeetingEntry.h"

#include <QAbstractListModel>
#include <QFuture>
#include <QPointer>
#include <QUuid>

#include <QCoro/QCoroTask>

class AppState;

// The transcript tab of a completed meeting: the speaker turns when speakers
// were identified, else the time-stamped chunks, else the plain text. The
// files are read and the rows built on a worker thread; when the files
// change while a read runs, only the newest read is shown.
class MeetingTranscriptTab : public QAbstractListModel {
    Q_OBJECT
    // "loading", "diarized", "timestamped", "plain" or "empty".
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(QString headerText READ headerText NOTIFY changed)
    Q_PROPERTY(QString plainText READ plainText NOTIFY changed)
public:
    enum Role { SpeakerLabelRole = Qt::UserRole + 1, SpeakerColorRole, UnknownSpeakerRole, HasSpeakerRole, TimeTextRole, TextRole };

    struct Row {
        QString speakerLabel;
        int speakerColor = 0;
        bool unknownSpeaker = false;
        bool hasSpeaker = false;
        QString timeText;
        QString text;
    };
    struct Content {
        QString kind = QStringLiteral("empty");
        QString headerText;
        QString plainText;
        QList<Row> rows;
    };

    MeetingTranscriptTab(AppState& state, const QUuid& meetingId, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QString& kind() const { return m_kind; }
    const QString& headerText() const { return m_content.headerText; }
    const QString& plainText() const { return m_content.plainText; }

    // Reads the three sources of a meeting and picks what the tab shows.
    static Content readContent(const std::optional<QString>& diarizedPath, const QString& timestampedPath,
                               const std::optional<QString>& transcriptPath);

signals:
    void changed();

private:
    struct Key {
        std::optional<QUrl> diarized;
        std::optional<QUrl> transcript;
        bool operator==(const Key&) const = default;
    };
    void reloadIfChanged();
    QCoro::Task<void> load(Key key, quint64 generation);

    QPointer<AppState> m_state;
    QUuid m_id;
    std::optional<Key> m_key;
    quint64 m_generation = 0;
    QString m_kind = QStringLiteral("loading");
    Content m_content;
};
