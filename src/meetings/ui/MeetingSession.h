#pragma once

#include "app/UserFacingError.h"
#include "meetings/records/MeetingEntry.h"
#include "meetings/ui/MeetingsServices.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class AppState;

// Starts and stops the one meeting recording. Outlives the Meetings page,
// which is made anew each time it is shown, so a start still setting up or
// a recording in progress is never left without an owner. The recorder
// starts and stops on threads of the session's own, never behind other work
// on the shared pool, which would leave a meeting's opening unrecorded; a
// stop during the start cancels it and waits for it before the meeting goes
// to the pipeline. Main thread.
class MeetingSession : public QObject {
    Q_OBJECT
public:
    MeetingSession(AppState& state, const MeetingsServices& services, QObject* parent = nullptr);
    ~MeetingSession() override;

    // How the recorder's start ended.
    struct StartOutcome {
        QString failure;                        // the recorder's own text; empty once it records
        std::optional<UserFacingError> noRoom;  // the volume of the meeting's folder refused it
    };

    // The fixed error stored on a meeting whose recorder failed.
    static UserFacingError recordingFailedError();

    // Creates and selects nothing itself: makes the record, pauses the
    // dictation shortcuts, marks the meeting active and starts the
    // recorder; returns the new meeting's id at once.
    QUuid begin();
    // Stops the active meeting and hands it to the pipeline; nothing when
    // none records or a stop already runs.
    void stop();

    // The threads the recorder starts and stops on, for the checks before a
    // start that must not wait behind the shared pool either.
    QThreadPool* recorderThreads() { return &m_recorderThreads; }

    bool silenceWarning() const { return m_silenceWarning; }
    bool isStopping() const { return m_stopping.has_value(); }
    std::optional<QDateTime> recordingStartTime() const;
    // The running recording's length, "0:00" without one; ticks each second.
    QString elapsedText() const;

signals:
    void silenceWarningChanged();
    void elapsedChanged();
    void stoppingChanged();
    // The meeting's folder has no room for a recording: the meeting is gone
    // again, and `error` says why.
    void startRefused(const QUuid& id, const UserFacingError& error);

private:
    QCoro::Task<void> runStart(QUuid id, QString path, quint64 generation);
    QCoro::Task<void> runStop(QUuid id, std::optional<QFuture<StartOutcome>> pendingStart);
    QCoro::Task<void> runWriteFailure(QUuid id, QString error);
    void installCallbacks();
    void removeCallbacks();
    // The recording is over: the active id and the silence warning clear and
    // the shortcuts work again.
    void finishRecording();
    void setSilenceWarning(bool shown);
    void setStopping(std::optional<QUuid> id);
    // A meeting that never recorded: its record and empty folder go.
    void dropMeeting(const QUuid& id);
    void markFailed(const QUuid& id, std::optional<double> duration);
    // One change of the meeting's record, stored at once.
    void saveMeeting(const QUuid& id, const std::function<void(MeetingEntry&)>& change);
    void capture(const QString& event, const QVariantMap& properties) const;

    AppState& m_state;
    const MeetingsServices& m_services;
    bool m_silenceWarning = false;
    std::optional<QUuid> m_stopping;
    std::optional<QFuture<StartOutcome>> m_start;  // a start still setting up
    quint64 m_generation = 0;
    QTimer m_tick;
    QThreadPool m_recorderThreads;  // waits for a start or stop under way when it goes
};
