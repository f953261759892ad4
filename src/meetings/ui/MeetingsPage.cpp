/*
 * View model of the meetings screen. It turns AppState and MeetingSession signals into changed,
 * and owns the list model, the preflight alert presenter and one MeetingDetail for the selected
 * meeting, rebuilt on each selection. Starting goes through the consent sheet: pressStartStop
 * opens it, confirmConsent closes it, and startMeeting runs the preflight checks before the
 * session begins and the new meeting is selected. Renaming and deleting take two steps that keep
 * an id until commit or confirm hands it to the file actions. pageShown and pageHidden gate
 * pending focus, consent requests and window-title polling.
 */
#include "meetings/ui/MeetingsPage.h"

#include "app/AppState.h"
#include "views/UserFacingErrorPresenter.h"
#include "meetings/MeetingPipelineService.h"
#include "meetings/ui/MeetingDetail.h"
#include "meetings/ui/MeetingFileActions.h"
#include "meetings/ui/MeetingPreflight.h"
#include "meetings/ui/MeetingSession.h"
#include "meetings/ui/MeetingTexts.h"

namespace {

std::optional<QUuid> parseId(const QString& text)
{
    const QUuid id(text);
    // Text that does not parse gives a null QUuid, which maps to none so no null id is ever
    // selected or looked up.
    return id.isNull() ? std::nullopt : std::optional(id);
}

QString idText(const std::optional<QUuid>& id)
{
    // No id gives an empty string, which QML reads as nothing selected or renamed.
    return id ? id->toString(QUuid::WithoutBraces) : QString();
}

}  // namespace

MeetingsPage::MeetingsPage(AppState& state, const MeetingsServices& services, MeetingSession& session,
                           MeetingFileActions& files, QObject* parent)
    : QObject(parent)
    , m_state(&state)
    , m_services(services)
    , m_session(&session)
    , m_files(&files)
    , m_list(state)
    , m_preflightAlert(std::make_unique<UserFacingErrorPresenter>(&state))
{
    m_windowTitlePoll.setInterval(services.timing.windowTitlePoll);
    connect(&m_windowTitlePoll, &QTimer::timeout, this, [this] {
        // A missing check function counts as readable; once titles are readable the poll stops for
        // good until checkWindowTitles restarts it.
        m_windowTitlesReadable = !m_services.windowTitlesReadable || m_services.windowTitlesReadable();
        if (m_windowTitlesReadable)
            m_windowTitlePoll.stop();
        emit changed();
    });
    connect(&state, &AppState::meetingsChanged, this, &MeetingsPage::changed);
    connect(&state, &AppState::activeMeetingIdChanged, this, &MeetingsPage::changed);
    connect(&state, &AppState::showNotificationPermissionAlertChanged, this, &MeetingsPage::changed);
    connect(&state, &AppState::isMeetingDetectionEnabledChanged, this, &MeetingsPage::onDetectionSettingChanged);
    // Focus and consent requests are acted on only while the page is on screen; pageShown catches
    // up on any that arrived while it was hidden.
    connect(&state, &AppState::pendingMeetingFocusChanged, this, [this] {
        if (m_shown)
            applyPendingFocus();
    });
    connect(&state, &AppState::shouldShowMeetingConsentChanged, this, [this] {
        if (m_shown)
            honourConsentRequest();
    });
    connect(&session, &MeetingSession::stoppingChanged, this, &MeetingsPage::changed);
    connect(&session, &MeetingSession::elapsedChanged, this, &MeetingsPage::elapsedChanged);
    connect(&session, &MeetingSession::startRefused, this, &MeetingsPage::showStartRefusal);
}

MeetingsPage::~MeetingsPage() = default;

QString MeetingsPage::notificationAlertTitle() { return QStringLiteral("Enable Notifications"); }

QString MeetingsPage::notificationAlertMessage()
{
    return QStringLiteral(
        "To auto-detect meetings, Wendle needs to show notifications, and no notification service answered on this "
        "desktop.\n\nStart your desktop's notification service, then turn Auto-detect on again.");
}

QString MeetingsPage::windowTitleBannerText()
{
    return QStringLiteral(
        "Browser meetings (Google Meet) won't be detected: window titles can't be read without an X11 display.");
}

bool MeetingsPage::hasMeetings() const { return !m_state->meetings().isEmpty(); }
bool MeetingsPage::isRecording() const { return m_state->activeMeetingId().has_value(); }
bool MeetingsPage::isStopping() const { return m_session && m_session->isStopping(); }
QString MeetingsPage::liveElapsedText() const { return m_session ? m_session->elapsedText() : QString(); }
QString MeetingsPage::selectedMeetingId() const { return idText(m_selected); }
QObject* MeetingsPage::detailObject() const { return m_detail.get(); }
QObject* MeetingsPage::preflightAlertObject() const { return m_preflightAlert.get(); }
bool MeetingsPage::autoDetect() const { return m_state->isMeetingDetectionEnabled(); }
bool MeetingsPage::showNotificationAlert() const { return m_state->showNotificationPermissionAlert(); }
bool MeetingsPage::showWindowTitleBanner() const { return autoDetect() && !m_windowTitlesReadable; }
QString MeetingsPage::renamingMeetingId() const { return idText(m_renaming); }

void MeetingsPage::setSelectedTab(const QString& tab)
{
    // Only "summary" and "transcript" are accepted; any other value is ignored, as is the current
    // tab.
    if (tab == m_tab || (tab != QLatin1String("summary") && tab != QLatin1String("transcript")))
        return;
    m_tab = tab;
    if (m_detail)
        m_detail->setTab(tab);
    emit changed();
}

void MeetingsPage::setConsentAcknowledged(bool acknowledged)
{
    if (m_consentAcknowledged == acknowledged)
        return;
    m_consentAcknowledged = acknowledged;
    emit changed();
}

void MeetingsPage::setAutoDetect(bool on)
{
    if (on == autoDetect())
        return;
    // The setting is stored first; its change signal reaches onDetectionSettingChanged, which
    // starts or stops title polling, and only then is the detection service started or stopped, if
    // one is configured.
    m_state->setIsMeetingDetectionEnabled(on);
    if (on && m_services.startDetection)
        m_services.startDetection();
    else if (!on && m_services.stopDetection)
        m_services.stopDetection();
}

void MeetingsPage::onDetectionSettingChanged()
{
    if (autoDetect())
        checkWindowTitles();
    else
        m_windowTitlePoll.stop();
    emit changed();
}

void MeetingsPage::checkWindowTitles()
{
    m_windowTitlesReadable = !m_services.windowTitlesReadable || m_services.windowTitlesReadable();
    // Polled only while the page is on screen.
    if (!m_shown || !autoDetect() || m_windowTitlesReadable)
        m_windowTitlePoll.stop();
    else if (!m_windowTitlePoll.isActive())
        m_windowTitlePoll.start();
    emit changed();
}

void MeetingsPage::setRenamingText(const QString& text)
{
    if (m_renamingText == text)
        return;
    m_renamingText = text;
    emit changed();
}

QString MeetingsPage::deleteQuestion() const
{
    // Empty when no delete is pending or the meeting has vanished from the state.
    const std::optional<MeetingEntry> meeting = m_pendingDelete ? m_state->meeting(*m_pendingDelete) : std::nullopt;
    return meeting ? MeetingFileActions::deletionQuestion(*meeting) : QString();
}

void MeetingsPage::pageShown()
{
    // Repeated show calls do nothing until pageHidden clears the flag.
    if (m_shown)
        return;
    m_shown = true;
    applyPendingFocus();
    honourConsentRequest();
    checkWindowTitles();
}

void MeetingsPage::pageHidden()
{
    m_shown = false;
    m_windowTitlePoll.stop();
}

void MeetingsPage::applyPendingFocus()
{
    const std::optional<QUuid> focus = m_state->pendingMeetingFocus();
    if (!focus)
        return;
    if (m_state->meeting(*focus))
        select(*focus);
    // The focus request is cleared even when its meeting no longer exists, so a stale id is not
    // retried on the next show.
    m_state->setPendingMeetingFocus(std::nullopt);
}

void MeetingsPage::honourConsentRequest()
{
    // The request is cleared only once the sheet opens, so one made while recording or with the
    // sheet already up waits for the next trigger.
    if (!m_state->shouldShowMeetingConsent() || isRecording() || m_showConsentSheet)
        return;
    openConsent();
    m_state->setShouldShowMeetingConsent(false);
}

void MeetingsPage::openConsent()
{
    // The acknowledgement is reset each time, so the box must be ticked again before
    // confirmConsent proceeds.
    m_consentAcknowledged = false;
    m_showConsentSheet = true;
    emit changed();
}

void MeetingsPage::pressStartStop()
{
    if (isRecording()) {
        if (m_session)
            m_session->stop();
        return;
    }
    // Starting always passes through the consent sheet; only stopping acts at once.
    openConsent();
}

void MeetingsPage::cancelConsent()
{
    m_showConsentSheet = false;
    emit changed();
}

void MeetingsPage::confirmConsent()
{
    // Needs both the tick and an open sheet; the sheet closes before the preflight begins.
    if (!m_consentAcknowledged || !m_showConsentSheet)
        return;
    m_showConsentSheet = false;
    emit changed();
    startMeeting();
}

QCoro::Task<void> MeetingsPage::startMeeting()
{
    // m_preflighting stops a second start while the checks of the first are still awaited.
    if (m_preflighting || !m_session)
        co_return;
    // The page may be destroyed during the await; self becomes null and the coroutine ends without
    // touching members.
    QPointer<MeetingsPage> self(this);
    m_preflighting = true;
    QThreadPool* threads = m_session->recorderThreads();
    QCoro::Task<std::optional<UserFacingError>> checking = MeetingPreflight::firstFailure(m_state, &m_services, threads);
    const std::optional<UserFacingError> failure = co_await std::move(checking);
    if (!self)
        co_return;
    m_preflighting = false;
    if (failure) {
        showAlert(*failure);
        co_return;
    }
    // The session, the state or a recording may have changed during the checks, so they are
    // checked again before begin.
    if (!m_session || !m_state || isRecording())
        co_return;
    const QUuid id = m_session->begin();
    select(id);
    // A new recording opens on the summary tab when auto-summarize is on, otherwise on the
    // transcript.
    setSelectedTab(MeetingPipelineService::isAutoSummarizeEnabled(*m_state) ? QStringLiteral("summary")
                                                                            : QStringLiteral("transcript"));
}

void MeetingsPage::showAlert(const UserFacingError& error)
{
    // The error is set before the alert is presented, so the alert opens with the new error.
    m_preflightAlert->setError(error);
    m_preflightAlert->setAlertPresented(true);
}

void MeetingsPage::showStartRefusal(const QUuid& id, const UserFacingError& error)
{
    // A refused meeting that is selected is deselected, which drops its detail.
    if (m_selected == id)
        select(std::nullopt);
    showAlert(error);
}

void MeetingsPage::select(std::optional<QUuid> id)
{
    m_selected = id;
    m_list.setSelectedId(id);
    // The views let go of the old detail before it goes.
    std::unique_ptr<MeetingDetail> previous = std::move(m_detail);
    // A detail is built only while the session and file actions still exist; otherwise
    // detailObject stays null. The current tab is passed on to it.
    if (id && m_session && m_files) {
        m_detail = std::make_unique<MeetingDetail>(*m_state, m_services, *m_session, *m_files, *id);
        m_detail->setTab(m_tab);
    }
    emit selectionChanged();
}

void MeetingsPage::selectMeeting(const QString& meetingId)
{
    const std::optional<QUuid> id = parseId(meetingId);
    const std::optional<MeetingEntry> meeting = id ? m_state->meeting(*id) : std::nullopt;
    if (!meeting)
        return;
    // The tab is chosen before select so the new detail opens on it: summary when the record has a
    // summary or a summary file.
    m_tab = MeetingTexts::hasSummary(*meeting) ? QStringLiteral("summary") : QStringLiteral("transcript");
    select(id);
    emit changed();
}

void MeetingsPage::beginRename(const QString& meetingId)
{
    const std::optional<QUuid> id = parseId(meetingId);
    const std::optional<MeetingEntry> meeting = id ? m_state->meeting(*id) : std::nullopt;
    if (!meeting)
        return;
    // The editor starts with the meeting's current title.
    m_renamingText = meeting->title;
    m_renaming = id;
    m_list.setRenamingId(id);
    emit changed();
}

void MeetingsPage::commitRename()
{
    if (!m_renaming)
        return;
    // The id and trimmed title are taken before cancelRename clears them; a blank title only ends
    // renaming.
    const QUuid id = *m_renaming;
    const QString title = m_renamingText.trimmed();
    cancelRename();
    if (!title.isEmpty() && m_files)
        m_files->rename(id, title);
}

void MeetingsPage::cancelRename()
{
    m_renaming.reset();
    m_list.setRenamingId(std::nullopt);
    emit changed();
}

void MeetingsPage::closeNotificationAlert() { m_state->setShowNotificationPermissionAlert(false); }

void MeetingsPage::requestDelete(const QString& meetingId)
{
    const std::optional<QUuid> id = parseId(meetingId);
    const std::optional<MeetingEntry> meeting = id ? m_state->meeting(*id) : std::nullopt;
    // Meetings that are recording or processing cannot be queued for deletion.
    if (!meeting || meeting->status.isRecording() || meeting->status.isProcessing())
        return;
    m_pendingDelete = id;
    emit changed();
}

void MeetingsPage::confirmDelete()
{
    if (!m_pendingDelete)
        return;
    const QUuid id = *m_pendingDelete;
    m_pendingDelete.reset();
    // The selection is dropped before removing, so no detail stays open on a deleted meeting.
    if (m_selected == id)
        select(std::nullopt);
    if (m_files)
        m_files->remove(id);
    emit changed();
}

void MeetingsPage::cancelDelete()
{
    m_pendingDelete.reset();
    emit changed();
}

void MeetingsPage::copySummary(const QString& meetingId)
{
    if (const std::optional<QUuid> id = parseId(meetingId); id && m_files)
        m_files->copySummary(*id, [](bool) {});
}
