#pragma once

#include "app/UserFacingError.h"
#include "meetings/records/MeetingEntry.h"
#include "meetings/ui/MeetingsServices.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class AppState;

// Starts and stops the one meeting recording. Outlives the Meetings page,
// which is made anew each time it is shown, so a start still setting up or
// a recording in progress is never left without an owner. The recorder
// starts on a worker thread; a stop during that start cancels it and waits
// for it before the meeting goes to the pipeline. Main thread.
class MeetingSession : public QObject {
    Q_OBJECT
public:
    MeetingSession(AppState& state, const MeetingsServices& services, QObject* parent = nullptr);
    ~MeetingSession() override;

    // The fixed error stored on a meeting whose recorder failed.
    static UserFacingError recordingFailedError();

    // Creates and selects nothing itself: makes the record, pauses the
    // dictation shortcuts, marks the meeting active and starts the
    // recorder; returns the new meeting's id at once.
    QUuid begin();
    // Stops the active meeting and hands it to the pipeline; nothing when
    // none records or a stop already runs.
    void stop();

    bool silenceWarning() const { return m_silenceWarning; }
    bool isStopping() const { return m_stopping.has_value(); }
    std::optional<QDateTime> recordingStartTime() const;
    // The running recording's length, "0:00" without one; ticks each second.
    QString elapsedText() const;

signals:
    void silenceWarningChanged();
    void elapsedChanged();
    void stoppingChanged();

private:
    QCoro::Task<void> runStart(QUuid id, QString path, quint64 generation);
    QCoro::Task<void> runStop(QUuid id, std::optional<QFuture<QString>> pendingStart);
    QCoro::Task<void> runWriteFailure(QUuid id, QString error);
    void installCallbacks();
    void removeCallbacks();
    // The recording is over: the active id and the silence warning clear and
    // the shortcuts work again.
    void finishRecording();
    void setSilenceWarning(bool shown);
    void setStopping(std::optional<QUuid> id);
    void markFailed(const QUuid& id, std::optional<double> duration);
    // One change of the meeting's record, stored at once.
    void saveMeeting(const QUuid& id, const std::function<void(MeetingEntry&)>& change);
    void capture(const QString& event, const QVariantMap& properties) const;

    AppState& m_state;
    const MeetingsServices& m_services;
    bool m_silenceWarning = false;
    std::optional<QUuid> m_stopping;
    std::optional<QFuture<QString>> m_start;  // a start still setting up
    quint64 m_generation = 0;
    QTimer m_tick;
};
