#pragma once

#include "meetings/records/MeetingEntry.h"
#include "meetings/ui/MeetingsServices.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <optional>

class AppState;
class MeetingFileActions;

// The summary tab of a completed meeting: summary.md shown and edited in
// place with a delayed save, else the stored summary, else an empty text.
// Reading happens on a worker thread; writing goes through the file actions.
class MeetingSummaryTab : public QObject {
    Q_OBJECT
    // "markdown", "failed", "loading", "fallback" or "empty".
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString markdown READ markdown NOTIFY changed)
    Q_PROPERTY(bool isEditing READ isEditing NOTIFY changed)
    // One line about a summary that changed while editing; empty otherwise.
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    // [{heading, color: "accent"|"orange"|"purple"|"pink", items}] of the stored summary.
    Q_PROPERTY(QVariantList fallbackSections READ fallbackSections NOTIFY changed)
public:
    MeetingSummaryTab(AppState& state, const MeetingsServices& services, MeetingFileActions& files,
                      const QUuid& meetingId, QObject* parent = nullptr);
    // A delayed save still waiting is written at once.
    ~MeetingSummaryTab() override;

    QString state() const;
    QString markdown() const { return m_markdown.value_or(QString()); }
    bool isEditing() const { return m_isEditing; }
    const QString& notice() const { return m_notice; }
    QVariantList fallbackSections() const;

    static QVariantList sectionsOf(const MeetingSummary& summary);

    // Edit, or Done: Done saves at once and reports a changed text once.
    Q_INVOKABLE void toggleEdit();
    // The editor's text after each keystroke; saved after a quiet pause.
    Q_INVOKABLE void setEditedText(const QString& text);

signals:
    void changed();

private:
    void load();
    void reloadIfChanged();
    QCoro::Task<void> read(QString file, quint64 generation);
    void save(const QString& text);
    void onSaved(const QString& text, const QString& keptAs, bool written);

    QPointer<AppState> m_state;
    const MeetingsServices& m_services;
    QPointer<MeetingFileActions> m_files;
    QUuid m_id;
    std::optional<MeetingEntry> m_meeting;  // as last seen
    std::optional<QString> m_markdown;
    std::optional<QString> m_onDisk;  // what summary.md held when read or last written
    bool m_loadFailed = false;
    bool m_isEditing = false;
    std::optional<QString> m_atEditStart;
    QString m_notice;
    quint64 m_generation = 0;
    QTimer m_saveTimer;
};
