/*
 * A view model for one meeting's detail pane. QML reads its properties and calls its invokable
 * actions. Most properties share the single changed signal. Elapsed text has its own signal, so a
 * ticking clock does not make QML reread the rest. The meeting id, the three error presenters and
 * the read-aloud flag are CONSTANT and read once. It holds an optional copy of the meeting record,
 * three owned error presenters, and guarded pointers to the state, session and file actions. The
 * shared services are held by reference.
 */
#pragma once

#include "meetings/records/MeetingEntry.h"
#include "meetings/ui/MeetingsServices.h"
#include "tts/records/TTSSource.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <memory>
#include <optional>

// These types are used here only through references, QPointer and unique_ptr members, so forward
// declarations are enough.
class AppState;
class MeetingFileActions;
class MeetingSession;
class UserFacingErrorPresenter;

// The detail of the selected meeting, redrawn from its record: which view
// shows (recording, processing, completed, its placeholder, the error panel
// or the plain failure), their texts, the actions offered and what they do.
// The page makes a new one for each selection.
class MeetingDetail : public QObject {
    Q_OBJECT
    // "recording", "processing", "completed", "placeholder", "errorPanel", "failed" or "" (gone).
    Q_PROPERTY(QString viewKind READ viewKind NOTIFY changed)
    Q_PROPERTY(QString meetingId READ meetingId CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY elapsedChanged)
    Q_PROPERTY(bool showSilenceWarning READ showSilenceWarning NOTIFY changed)
    Q_PROPERTY(QString processingLine READ processingLine NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(bool progressIndeterminate READ progressIndeterminate NOTIFY changed)
    Q_PROPERTY(QString progressColor READ progressColor NOTIFY changed)
    Q_PROPERTY(QString percentText READ percentText NOTIFY changed)
    Q_PROPERTY(QString durationText READ durationText NOTIFY changed)
    Q_PROPERTY(QString languageText READ languageText NOTIFY changed)
    Q_PROPERTY(QString dateText READ dateText NOTIFY changed)
    Q_PROPERTY(bool hasOneLiner READ hasOneLiner NOTIFY changed)
    Q_PROPERTY(QString oneLiner READ oneLiner NOTIFY changed)
    Q_PROPERTY(QObject* summaryError READ summaryErrorObject CONSTANT)
    Q_PROPERTY(QString summaryErrorText READ summaryErrorText NOTIFY changed)
    Q_PROPERTY(QObject* diarizationError READ diarizationErrorObject CONSTANT)
    Q_PROPERTY(QObject* failure READ failureObject CONSTANT)
    Q_PROPERTY(QString failedText READ failedText NOTIFY changed)
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY changed)
    Q_PROPERTY(bool showSummarize READ showSummarize NOTIFY changed)
    Q_PROPERTY(QString summarizeTitle READ summarizeTitle NOTIFY changed)
    Q_PROPERTY(bool showRetranscribe READ showRetranscribe NOTIFY changed)
    Q_PROPERTY(bool showCopy READ showCopy NOTIFY changed)
    Q_PROPERTY(bool copied READ copied NOTIFY changed)
    Q_PROPERTY(bool showFeedback READ showFeedback NOTIFY changed)
    // "", "thumbsUp" or "thumbsDown".
    Q_PROPERTY(QString rating READ rating NOTIFY changed)
    Q_PROPERTY(bool showThanks READ showThanks NOTIFY changed)
    Q_PROPERTY(bool showReadAloud READ showReadAloud CONSTANT)
    Q_PROPERTY(bool readAloudPlaying READ readAloudPlaying NOTIFY changed)
public:
    // state, session and files are kept as QPointer, so they read as null once destroyed. services
    // is kept as a plain reference and must outlive this object. meetingId is the id the detail
    // follows, matching the CONSTANT meetingId property.
    MeetingDetail(AppState& state, const MeetingsServices& services, MeetingSession& session,
                  MeetingFileActions& files, const QUuid& meetingId, QObject* parent = nullptr);
    // The destructor is declared out of line because the unique_ptr members hold
    // UserFacingErrorPresenter, an incomplete type here. Their deletion must be compiled where
    // that type is complete.
    ~MeetingDetail() override;

    QString viewKind() const;
    QString meetingId() const;
    QString title() const;
    QString elapsedText() const;
    bool showSilenceWarning() const;
    QString processingLine() const;
    double progress() const;
    bool progressIndeterminate() const;
    QString progressColor() const;
    QString percentText() const;
    QString durationText() const;
    QString languageText() const;
    QString dateText() const;
    bool hasOneLiner() const;
    QString oneLiner() const;
    QObject* summaryErrorObject() const;
    QString summaryErrorText() const;
    QObject* diarizationErrorObject() const;
    QObject* failureObject() const;
    // These accessors dereference the unique_ptr members without a check, so each presenter must
    // exist for the whole life of the object.
    UserFacingErrorPresenter& summaryError() const { return *m_summaryError; }
    UserFacingErrorPresenter& diarizationError() const { return *m_diarizationError; }
    UserFacingErrorPresenter& failure() const { return *m_failure; }
    QString failedText() const;
    bool canRetry() const;
    bool showSummarize() const;
    QString summarizeTitle() const;
    bool showRetranscribe() const;
    bool showCopy() const;
    bool copied() const { return m_copied; }
    bool showFeedback() const;
    QString rating() const;
    bool showThanks() const { return m_showThanks; }
    // Tests only whether the services carry a playback object. Because the property is CONSTANT,
    // QML reads it once.
    bool showReadAloud() const { return m_services.playback != nullptr; }
    bool readAloudPlaying() const;

    // The page's tab, which decides what reading aloud speaks.
    void setTab(const QString& tab) { m_tab = tab; emit changed(); }
    // What the read-aloud button speaks and the playback it belongs to.
    QString readAloudText() const;
    TTSSource readAloudSource() const;

    Q_INVOKABLE void resummarize();
    Q_INVOKABLE void retranscribe();
    Q_INVOKABLE void identifySpeakers();
    Q_INVOKABLE void copySummary();
    // "thumbsUp" or "thumbsDown"; the chosen thumb again takes the rating back.
    Q_INVOKABLE void rate(const QString& rating);
    Q_INVOKABLE void pressReadAloud();
    // The tabs' view models, new each time a tab is shown; owned by QML.
    Q_INVOKABLE QObject* createSummaryTab(QObject* view = nullptr);
    Q_INVOKABLE QObject* createTranscriptTab(QObject* view = nullptr);

signals:
    // One signal for every property marked NOTIFY changed, so each emit makes QML reread all of
    // them, the rating and button flags included.
    void changed();
    // Kept apart from changed so the elapsed recording time can update without rereading every
    // other property.
    void elapsedChanged();

private:
    void refresh();
    MeetingPipelineService* pipeline() const;

    // These QPointer members become null when their object is destroyed, so users can test them
    // instead of following a dangling pointer.
    QPointer<AppState> m_state;
    // A plain reference: the services object must outlive this detail.
    const MeetingsServices& m_services;
    QPointer<MeetingSession> m_session;
    QPointer<MeetingFileActions> m_files;
    QUuid m_id;
    // Holds the record by value, a copy rather than a pointer into AppState's list, and may be
    // empty.
    std::optional<MeetingEntry> m_meeting;
    // Reading aloud starts from the summary tab until setTab is called.
    QString m_tab = QStringLiteral("summary");
    std::unique_ptr<UserFacingErrorPresenter> m_summaryError;
    std::unique_ptr<UserFacingErrorPresenter> m_diarizationError;
    std::unique_ptr<UserFacingErrorPresenter> m_failure;
    // Member timers rather than heap ones, so they stop and are destroyed together with the
    // detail.
    QTimer m_copiedTimer;
    QTimer m_thanksTimer;
    // Returned as they stand by copied() and showThanks().
    bool m_copied = false;
    bool m_showThanks = false;
};
