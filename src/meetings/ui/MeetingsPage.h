/*
 * Declares the page model that the Meetings QML page binds to. Q_PROPERTY reads go to the getters
 * here, WRITE properties send user edits through the setters, and Q_INVOKABLE methods receive
 * button presses and row actions. Change notices come in three groups: selectionChanged covers the
 * selected id and the detail, elapsedChanged covers the live timer text, and changed covers
 * everything else, so QML re-reads only the group that moved. The page reaches the app state,
 * session and file actions through QPointer and the services through a plain reference. It owns
 * its list model, preflight alert presenter and detail.
 */
#pragma once

#include "app/UserFacingError.h"
#include "meetings/ui/MeetingListModel.h"
#include "meetings/ui/MeetingsServices.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class AppState;
class MeetingDetail;
class MeetingFileActions;
class MeetingSession;
class UserFacingErrorPresenter;

// The Meetings page: the list with its selection and in-place renaming, the
// start/stop button behind the consent dialog and the preflight, the
// auto-detect switch with its notification alert and window-title banner,
// deletion behind a confirmation, and the selected meeting's detail. Made
// anew each time the page is shown, so its state starts empty. Main thread.
class MeetingsPage : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* meetings READ meetingsObject CONSTANT)
    Q_PROPERTY(bool hasMeetings READ hasMeetings NOTIFY changed)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY changed)
    Q_PROPERTY(bool isStopping READ isStopping NOTIFY changed)
    Q_PROPERTY(QString liveElapsedText READ liveElapsedText NOTIFY elapsedChanged)
    Q_PROPERTY(QString selectedMeetingId READ selectedMeetingId NOTIFY selectionChanged)
    Q_PROPERTY(QObject* detail READ detailObject NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedTab READ selectedTab WRITE setSelectedTab NOTIFY changed)
    Q_PROPERTY(bool showConsentSheet READ showConsentSheet NOTIFY changed)
    Q_PROPERTY(bool consentAcknowledged READ consentAcknowledged WRITE setConsentAcknowledged NOTIFY changed)
    Q_PROPERTY(QObject* preflightAlert READ preflightAlertObject CONSTANT)
    Q_PROPERTY(bool autoDetect READ autoDetect WRITE setAutoDetect NOTIFY changed)
    Q_PROPERTY(bool showNotificationAlert READ showNotificationAlert NOTIFY changed)
    Q_PROPERTY(bool showWindowTitleBanner READ showWindowTitleBanner NOTIFY changed)
    Q_PROPERTY(QString renamingMeetingId READ renamingMeetingId NOTIFY changed)
    Q_PROPERTY(QString renamingText READ renamingText WRITE setRenamingText NOTIFY changed)
    Q_PROPERTY(bool confirmingDelete READ confirmingDelete NOTIFY changed)
    Q_PROPERTY(QString deleteQuestion READ deleteQuestion NOTIFY changed)
public:
    // The services are kept by reference and not copied, so the MeetingsServices passed here must
    // outlive the page.
    MeetingsPage(AppState& state, const MeetingsServices& services, MeetingSession& session, MeetingFileActions& files,
                 QObject* parent = nullptr);
    ~MeetingsPage() override;

    // Static, so the texts are available without a page instance.
    static QString notificationAlertTitle();
    static QString notificationAlertMessage();
    static QString windowTitleBannerText();

    QObject* meetingsObject() { return &m_list; }
    MeetingListModel& list() { return m_list; }
    bool hasMeetings() const;
    bool isRecording() const;
    bool isStopping() const;
    QString liveElapsedText() const;
    QString selectedMeetingId() const;
    // The typed form of selectedMeetingId: empty when nothing is selected, where QML gets a string
    // instead.
    std::optional<QUuid> selectedId() const { return m_selected; }
    QObject* detailObject() const;
    // The page keeps ownership through m_detail, so callers must not keep this pointer past the
    // page.
    MeetingDetail* detail() const { return m_detail.get(); }
    const QString& selectedTab() const { return m_tab; }
    void setSelectedTab(const QString& tab);
    bool showConsentSheet() const { return m_showConsentSheet; }
    bool consentAcknowledged() const { return m_consentAcknowledged; }
    void setConsentAcknowledged(bool acknowledged);
    QObject* preflightAlertObject() const;
    UserFacingErrorPresenter& preflightAlert() const { return *m_preflightAlert; }
    bool autoDetect() const;
    void setAutoDetect(bool on);
    bool showNotificationAlert() const;
    bool showWindowTitleBanner() const;
    // True exactly while the poll timer is running.
    bool isPollingWindowTitles() const { return m_windowTitlePoll.isActive(); }
    QString renamingMeetingId() const;
    const QString& renamingText() const { return m_renamingText; }
    void setRenamingText(const QString& text);
    // True exactly while a meeting id waits in m_pendingDelete for confirmDelete or cancelDelete.
    bool confirmingDelete() const { return m_pendingDelete.has_value(); }
    QString deleteQuestion() const;
    bool isPreflighting() const { return m_preflighting; }

    Q_INVOKABLE void pageShown();
    Q_INVOKABLE void pageHidden();
    // "Start Recording" opens the consent dialog; "Stop Meeting" stops.
    Q_INVOKABLE void pressStartStop();
    Q_INVOKABLE void cancelConsent();
    // The dialog's "Start Recording": runs the preflight and starts.
    Q_INVOKABLE void confirmConsent();
    Q_INVOKABLE void selectMeeting(const QString& meetingId);
    Q_INVOKABLE void beginRename(const QString& meetingId);
    Q_INVOKABLE void commitRename();
    Q_INVOKABLE void cancelRename();
    Q_INVOKABLE void closeNotificationAlert();
    Q_INVOKABLE void requestDelete(const QString& meetingId);
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void cancelDelete();
    // The row menu's "Copy Summary": the same text, no "Copied!".
    Q_INVOKABLE void copySummary(const QString& meetingId);

signals:
    void changed();
    void selectionChanged();
    void elapsedChanged();

private:
    // A coroutine, so a start can await the preflight without blocking the main thread;
    // m_preflighting reports that it is under way.
    QCoro::Task<void> startMeeting();
    void showAlert(const UserFacingError& error);
    // The recorder found no room after the checks passed: its meeting is gone.
    void showStartRefusal(const QUuid& id, const UserFacingError& error);
    void select(std::optional<QUuid> id);
    void applyPendingFocus();
    void honourConsentRequest();
    void openConsent();
    void checkWindowTitles();
    void onDetectionSettingChanged();

    // A QPointer becomes null if its object is destroyed, so each use has to allow for a gone
    // state, session or file actions.
    QPointer<AppState> m_state;
    const MeetingsServices& m_services;
    QPointer<MeetingSession> m_session;
    QPointer<MeetingFileActions> m_files;
    // Held by value, so the address returned by meetingsObject stays the same for the page's life,
    // as the CONSTANT property requires.
    MeetingListModel m_list;
    // Dereferenced without a check by preflightAlert, so it must be set for the page's whole life.
    std::unique_ptr<UserFacingErrorPresenter> m_preflightAlert;
    std::unique_ptr<MeetingDetail> m_detail;
    std::optional<QUuid> m_selected;
    // The tab shown until setSelectedTab picks another.
    QString m_tab = QStringLiteral("summary");
    bool m_showConsentSheet = false;
    bool m_consentAcknowledged = false;
    bool m_preflighting = false;
    bool m_shown = false;
    bool m_windowTitlesReadable = true;
    QTimer m_windowTitlePoll;
    // The meeting being renamed in place; m_renamingText holds the edited name until commitRename
    // or cancelRename.
    std::optional<QUuid> m_renaming;
    QString m_renamingText;
    std::optional<QUuid> m_pendingDelete;
};
