/*
 * View model for one meeting's detail screen, keyed by meeting id, which re-reads the entry from
 * AppState on every meetingsChanged. Getters derive text and flags from the cached m_meeting copy
 * and return empty or false values once the meeting is gone. Actions forward to
 * MeetingPipelineService, MeetingFileActions or ReadAloudPlayback when those are present. Three
 * UserFacingErrorPresenter objects expose the stored summary, diarization and failure errors with
 * retry callbacks. Two single-shot timers clear the transient "copied" and "thanks" flags and emit
 * changed.
 */
#include "meetings/ui/MeetingDetail.h"

#include "views/ViewModelOwnership.h"
#include "app/AppState.h"
#include "base/records/ExportNames.h"
#include "base/records/JsonValues.h"
#include "base/records/LanguageCatalog.h"
#include "views/UserFacingErrorPresenter.h"
#include "meetings/MeetingPipelineService.h"
#include "meetings/ui/MeetingFileActions.h"
#include "meetings/ui/MeetingSession.h"
#include "meetings/ui/MeetingSummaryTab.h"
#include "meetings/ui/MeetingTexts.h"
#include "meetings/ui/MeetingTranscriptTab.h"
#include "tts/playback/ReadAloudPlayback.h"

#include <QFile>
#include <QLocale>

namespace {

// Absent JSON gives no error. Present JSON is parsed by UserFacingError::fromJson, and its
// optional result is returned as is.
std::optional<UserFacingError> storedError(const std::optional<QJsonObject>& json)
{
    return json ? UserFacingError::fromJson(*json) : std::nullopt;
}

// A file that cannot be opened reads as empty text, the same as an empty file. Contents are
// decoded as UTF-8.
QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

MeetingDetail::MeetingDetail(AppState& state, const MeetingsServices& services, MeetingSession& session,
                             MeetingFileActions& files, const QUuid& meetingId, QObject* parent)
    : QObject(parent)
    , m_state(&state)
    , m_services(services)
    , m_session(&session)
    , m_files(&files)
    , m_id(meetingId)
    , m_summaryError(std::make_unique<UserFacingErrorPresenter>(&state))
    , m_diarizationError(std::make_unique<UserFacingErrorPresenter>(&state))
    , m_failure(std::make_unique<UserFacingErrorPresenter>(&state))
{
    // The retry callbacks capture this. The presenters are owned through unique_ptr members, so
    // they are destroyed with this object.
    m_summaryError->setRetry([this] { resummarize(); });
    m_diarizationError->setRetry([this] { identifySpeakers(); });
    // Single-shot timers reset a flag once. Starting one again restarts the interval, which
    // extends the display.
    m_copiedTimer.setSingleShot(true);
    m_copiedTimer.setInterval(services.timing.copiedShown);
    connect(&m_copiedTimer, &QTimer::timeout, this, [this] {
        m_copied = false;
        emit changed();
    });
    m_thanksTimer.setSingleShot(true);
    m_thanksTimer.setInterval(services.timing.thanksShown);
    connect(&m_thanksTimer, &QTimer::timeout, this, [this] {
        m_showThanks = false;
        emit changed();
    });
    connect(&state, &AppState::meetingsChanged, this, &MeetingDetail::refresh);
    connect(&session, &MeetingSession::silenceWarningChanged, this, &MeetingDetail::changed);
    connect(&session, &MeetingSession::elapsedChanged, this, &MeetingDetail::elapsedChanged);
    // Playback is optional. Without it, no stateChanged connection is made.
    if (services.playback)
        connect(services.playback, &ReadAloudPlayback::stateChanged, this, &MeetingDetail::changed);
    // The first refresh loads the meeting and presenter errors before any view reads properties.
    refresh();
}

MeetingDetail::~MeetingDetail() = default;

void MeetingDetail::refresh()
{
    // If the meeting was removed, m_meeting becomes nullopt. The presenters then keep their last
    // errors, while the getters report empty values.
    m_meeting = m_state->meeting(m_id);
    if (m_meeting) {
        m_summaryError->setError(storedError(m_meeting->summaryUserError));
        m_diarizationError->setError(storedError(m_meeting->diarizationUserError));
        m_failure->setError(storedError(m_meeting->failureUserError));
        // A meeting without audio gets an empty failure retry, matching canRetry. Otherwise retry
        // resumes the pipeline from the stored checkpoint.
        if (MeetingTexts::hasNoAudio(*m_meeting))
            m_failure->setRetry({});
        else
            m_failure->setRetry([this] {
                if (MeetingPipelineService* service = pipeline())
                    service->retryFromCheckpoint(m_id);
            });
    }
    // Both signals are emitted because elapsed text is notified separately from the other
    // properties.
    emit changed();
    emit elapsedChanged();
}

MeetingPipelineService* MeetingDetail::pipeline() const
{
    // The pipeline is reached through an optional getter function. Either the getter or its result
    // may be null, so every caller checks.
    return m_services.pipeline ? m_services.pipeline() : nullptr;
}

QString MeetingDetail::viewKind() const
{
    if (!m_meeting)
        return {};
    const MeetingStatus& status = m_meeting->status;
    if (status.isRecording())
        return QStringLiteral("recording");
    if (status.isProcessing())
        return QStringLiteral("processing");
    if (status.isCompleted()) {
        // A completed meeting with no summary file, summary or transcript shows as a placeholder.
        const bool empty = !m_meeting->summaryFilePath && !m_meeting->summary && !m_meeting->transcriptFilePath;
        return empty ? QStringLiteral("placeholder") : QStringLiteral("completed");
    }
    // Any remaining status is Failed. It shows the error panel when a structured user error is
    // stored, and plain failed text otherwise.
    return m_meeting->failureUserError ? QStringLiteral("errorPanel") : QStringLiteral("failed");
}

QString MeetingDetail::meetingId() const { return m_id.toString(QUuid::WithoutBraces); }

QString MeetingDetail::title() const { return m_meeting ? m_meeting->title : QString(); }

QString MeetingDetail::elapsedText() const
{
    // Without a session, the text is formatElapsed(0).
    return m_session ? m_session->elapsedText() : MeetingTexts::formatElapsed(0);
}

bool MeetingDetail::showSilenceWarning() const { return m_session && m_session->silenceWarning(); }

namespace {

const ProcessingStep* stepOf(const std::optional<MeetingEntry>& meeting)
{
    if (!meeting)
        return nullptr;
    // Only a Processing status has a step, so every other status gives null.
    const auto* processing = std::get_if<MeetingStatus::Processing>(&meeting->status.value);
    return processing ? &processing->step : nullptr;
}

}  // namespace

QString MeetingDetail::processingLine() const
{
    const ProcessingStep* step = stepOf(m_meeting);
    return step ? MeetingTexts::processingLine(*step) : QString();
}

double MeetingDetail::progress() const { return m_meeting ? m_meeting->processingProgress : 0; }

bool MeetingDetail::progressIndeterminate() const
{
    const ProcessingStep* step = stepOf(m_meeting);
    // Only transcribing has measurable progress. Diarizing and summarizing are indeterminate, and
    // a meeting that is not processing gives false.
    return step && !std::holds_alternative<ProcessingStep::Transcribing>(step->value);
}

QString MeetingDetail::progressColor() const
{
    const ProcessingStep* step = stepOf(m_meeting);
    // Transcribing or no step gives orange, diarizing gives blue, and summarizing gives purple.
    if (!step || std::holds_alternative<ProcessingStep::Transcribing>(step->value))
        return QStringLiteral("orange");
    return std::holds_alternative<ProcessingStep::Diarizing>(step->value) ? QStringLiteral("blue")
                                                                          : QStringLiteral("purple");
}

QString MeetingDetail::percentText() const { return MeetingTexts::percentText(progress()); }

QString MeetingDetail::durationText() const
{
    return m_meeting ? ExportNames::formattedDurationCompact(m_meeting->duration) : QString();
}

QString MeetingDetail::languageText() const
{
    if (!m_meeting)
        return {};
    const std::optional<LanguageInfo> language = LanguageCatalog::language(m_meeting->language);
    // A code not in the catalog is shown as the raw code.
    return language ? language->name : m_meeting->language;
}

QString MeetingDetail::dateText() const
{
    // The English locale fixes month names and AM/PM regardless of the system locale.
    return m_meeting ? QLocale(QLocale::English).toString(m_meeting->date, QStringLiteral("MMM d, yyyy h:mm AP"))
                     : QString();
}

bool MeetingDetail::hasOneLiner() const { return m_meeting && MeetingTexts::oneLiner(*m_meeting).has_value(); }

QString MeetingDetail::oneLiner() const
{
    return m_meeting ? MeetingTexts::oneLiner(*m_meeting).value_or(QString()) : QString();
}

QObject* MeetingDetail::summaryErrorObject() const { return m_summaryError.get(); }
QObject* MeetingDetail::diarizationErrorObject() const { return m_diarizationError.get(); }
QObject* MeetingDetail::failureObject() const { return m_failure.get(); }

QString MeetingDetail::summaryErrorText() const
{
    // Plain text is suppressed when a structured summaryUserError exists, since the summary
    // presenter shows that one.
    if (!m_meeting || m_meeting->summaryUserError)
        return {};
    return m_meeting->summaryError.value_or(QString());
}

QString MeetingDetail::failedText() const
{
    if (!m_meeting)
        return {};
    const auto* failed = std::get_if<MeetingStatus::Failed>(&m_meeting->status.value);
    return failed ? failed->error : QString();
}

bool MeetingDetail::canRetry() const { return m_meeting && !MeetingTexts::hasNoAudio(*m_meeting); }

bool MeetingDetail::showSummarize() const { return m_meeting && m_meeting->transcriptFilePath.has_value(); }

QString MeetingDetail::summarizeTitle() const
{
    return m_meeting && MeetingTexts::hasSummary(*m_meeting) ? QStringLiteral("Re-summarize") : QStringLiteral("Summarize");
}

bool MeetingDetail::showRetranscribe() const { return canRetry(); }

bool MeetingDetail::showCopy() const { return m_meeting && MeetingTexts::hasSummary(*m_meeting); }

bool MeetingDetail::showFeedback() const { return m_meeting && m_meeting->showFeedbackPrompt.value_or(false); }

QString MeetingDetail::rating() const
{
    if (!m_meeting || !m_meeting->summaryRating)
        return {};
    return *m_meeting->summaryRating == SummaryRating::ThumbsUp ? QStringLiteral("thumbsUp") : QStringLiteral("thumbsDown");
}

void MeetingDetail::resummarize()
{
    if (MeetingPipelineService* service = pipeline())
        service->resummarize(m_id);
}

void MeetingDetail::retranscribe()
{
    if (MeetingPipelineService* service = pipeline())
        service->retranscribe(m_id);
}

void MeetingDetail::identifySpeakers()
{
    if (MeetingPipelineService* service = pipeline())
        service->identifySpeakers(m_id);
}

void MeetingDetail::copySummary()
{
    if (!m_files)
        return;
    QPointer<MeetingDetail> self(this);
    // The QPointer makes a callback that runs after this object is destroyed do nothing. A failed
    // copy leaves the flag unchanged.
    m_files->copySummary(m_id, [self](bool copied) {
        if (!self || !copied)
            return;
        self->m_copied = true;
        self->m_copiedTimer.start();
        emit self->changed();
    });
}

void MeetingDetail::rate(const QString& rating)
{
    // Choosing the current rating again clears it. For example, with thumbsUp stored,
    // rate("thumbsUp") gives nullopt. Any string other than "thumbsUp" counts as thumbs down.
    const std::optional<SummaryRating> chosen =
        rating == this->rating() ? std::nullopt
                                 : std::optional(rating == QLatin1String("thumbsUp") ? SummaryRating::ThumbsUp
                                                                                     : SummaryRating::ThumbsDown);
    // Only the first entry with this id is changed.
    m_state->modifyMeetings([&](QList<MeetingEntry>& list) {
        for (MeetingEntry& entry : list) {
            if (entry.id == m_id) {
                entry.summaryRating = chosen;
                break;
            }
        }
    });
    // Thanks is shown only when a rating was set. Clearing the rating hides it at once and stops
    // the timer.
    m_showThanks = chosen.has_value();
    if (chosen)
        m_thanksTimer.start();
    else
        m_thanksTimer.stop();
    // Analytics is sent only when a rating is set, never when one is cleared, and only if an
    // analytics callback exists.
    if (chosen && m_services.analytics) {
        m_services.analytics(QStringLiteral("meeting_summary_feedback"),
                             {{QStringLiteral("meeting_id"), wendle::json::uuidText(m_id)},
                              {QStringLiteral("rating"), *chosen == SummaryRating::ThumbsUp ? QStringLiteral("thumbs_up")
                                                                                            : QStringLiteral("thumbs_down")},
                              {QStringLiteral("summarization_provider"), m_state->summarizationProvider()},
                              {QStringLiteral("summarization_model"), m_state->summarizationModel()}});
    }
    emit changed();
}

TTSSource MeetingDetail::readAloudSource() const
{
    // Any tab other than "transcript" reads the summary.
    const bool transcript = m_tab == QLatin1String("transcript");
    TTSSource source;
    source.kind = transcript ? TTSSource::Kind::meetingTranscript : TTSSource::Kind::meetingSummary;
    // The id differs per tab, for example "<uuid>-summary", so playing one tab does not mark the
    // other as playing.
    source.id = wendle::json::uuidText(m_id) + (transcript ? QStringLiteral("-transcript") : QStringLiteral("-summary"));
    source.title = m_meeting && !m_meeting->title.isEmpty() ? m_meeting->title : QStringLiteral("Meeting");
    return source;
}

QString MeetingDetail::readAloudText() const
{
    if (!m_meeting)
        return {};
    if (m_tab == QLatin1String("transcript"))
        return m_meeting->transcriptFilePath ? readFile(m_meeting->transcriptFilePath->toLocalFile()) : QString();
    // The in-memory summary is preferred. Otherwise the summary file is read after joining its
    // path with the summary directory, and a failed join gives empty text.
    if (m_meeting->summary)
        return MeetingTexts::spokenSummary(*m_meeting->summary);
    if (!m_meeting->summaryFilePath)
        return {};
    const std::optional<QString> file = MeetingTexts::safeJoin(m_state->summaryDirectory(), *m_meeting->summaryFilePath);
    const QString text = file ? readFile(*file) : QString();
    // Markdown is stripped before speaking. An empty or unreadable file gives empty text.
    return text.isEmpty() ? QString() : MeetingTexts::stripMarkdownForSpeech(text);
}

bool MeetingDetail::readAloudPlaying() const
{
    return m_services.playback && m_services.playback->isPlayingSource(readAloudSource());
}

void MeetingDetail::pressReadAloud()
{
    // The text is supplied as a callback capturing this, so it is produced only when playback asks
    // for it.
    if (m_services.playback)
        m_services.playback->press(readAloudSource(), [this] { return readAloudText(); });
}

// A tab view asks again whenever the selected meeting changes.
QObject* MeetingDetail::createSummaryTab(QObject* view)
{
    // The summary tab needs file actions, so without them no tab is made.
    if (!m_files)
        return nullptr;
    return soleModelOfView(new MeetingSummaryTab(*m_state, m_services, *m_files, m_id), view);
}

QObject* MeetingDetail::createTranscriptTab(QObject* view)
{
    return soleModelOfView(new MeetingTranscriptTab(*m_state, m_id), view);
}
