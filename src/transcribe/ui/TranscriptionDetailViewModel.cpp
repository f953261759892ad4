/*
 * Presents one stored transcription, found by id in the app state, to the detail view, and turns
 * the view's actions into store changes and service requests. The constructor copies the matching
 * entry into m_entry, and refresh recopies it on each fileTranscriptionsChanged; every
 * entry-derived property reads that copy and is re-read on entryChanged. Edits go through
 * modifyStored, which changes the stored list and schedules a save, after which the service
 * re-exports the entry, and the result returns through refresh. View-only state (tab, mode, open
 * editors, alerts) sits in members and is announced by viewStateChanged or alertChanged.
 */
#include "transcribe/ui/TranscriptionDetailViewModel.h"
#include "base/AtomicFile.h"

#include "base/SaveLocation.h"

#include "app/AppState.h"
#include "app/UserFacingError.h"
#include "views/UserFacingErrorPresenter.h"
#include "base/records/ExportNames.h"
#include "models/ModelManaging.h"
#include "transcribe/FileTranscriptionService.h"
#include "transcribe/TranscriptionExporter.h"
#include "transcribe/ui/AnalysisCards.h"
#include "transcribe/ui/TranscriptText.h"
#include "tts/playback/ReadAloudPlayback.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLocale>

#include <cmath>

using S = FileTranscriptionStatus;

// If no stored entry has this id, m_entry stays default-constructed until refresh finds one.
TranscriptionDetailViewModel::TranscriptionDetailViewModel(const QUuid& id, AppState& state, FileTranscriptionService& service,
                                                           const ModelManaging* models, ReadAloudPlayback* playback,
                                                           QObject* parent)
    : QObject(parent)
    , m_id(id)
    , m_state(state)
    , m_service(service)
    , m_models(models)
    , m_playback(playback)
    , m_errorAlert(new UserFacingErrorPresenter(&state, this))
    , m_analysisError(new UserFacingErrorPresenter(&state, this))
{
    // The analysis error's retry action runs a new analysis with the entry's current profile.
    m_analysisError->setRetry([this] { reanalyze(); });
    for (const auto& e : m_state.fileTranscriptions())
        if (e.id == id) {
            m_entry = e;
            break;
        }
    m_segments.setSegments(m_entry.segments);
    m_editedPlainText = m_entry.fullText();
    // Set here so an analysis failure already in the store shows at once, not only after the next
    // store change.
    m_analysisError->setError(analysisFailure());
    connect(&m_state, &AppState::fileTranscriptionsChanged, this, &TranscriptionDetailViewModel::refresh);
    connect(&m_service, &FileTranscriptionService::speakerIdentificationFailed, this,
            [this](const QUuid& failed, const QString& message) {
                if (failed == m_id)
                    showAlert(QStringLiteral("Speaker Identification Failed"), message);
            });
    // Playback is optional. Without it, toggleReadAloud does nothing and isReadingAloud stays
    // false.
    if (m_playback)
        connect(m_playback, &ReadAloudPlayback::stateChanged, this, &TranscriptionDetailViewModel::readingChanged);
}

void TranscriptionDetailViewModel::refresh()
{
    const FileTranscriptionEntry* stored = nullptr;
    for (const auto& e : m_state.fileTranscriptions())
        if (e.id == m_id) {
            stored = &e;
            break;
        }
    // A removed entry keeps its last copy on screen. An unchanged entry returns early, so changes
    // to other entries fire no signals here.
    if (!stored || *stored == m_entry)
        return;
    const FileTranscriptionStatus before = m_entry.status;
    const QString textBefore = m_entry.fullText();
    m_entry = *stored;
    m_segments.setSegments(m_entry.segments);
    m_analysisError->setError(analysisFailure());
    bool viewStateMoved = false;
    // The tab moves only on entering Completed. Coming from Failed or Completed keeps the user's
    // tab. viewStateMoved is set only when m_summaryTab actually changes.
    if (isCompleted() && !(before == m_entry.status)) {
        // Finishing an analysis opens its summary; finishing a transcription, the transcript.
        if (before.is<S::Analyzing>()) {
            viewStateMoved = !m_summaryTab;
            m_summaryTab = true;
        } else if (!before.is<S::Failed>() && !before.is<S::Completed>()) {
            viewStateMoved = m_summaryTab;
            m_summaryTab = false;
        }
    }
    // The plain editor follows the stored text only while it is closed, so a store change never
    // overwrites an unsaved draft.
    if (!m_isEditingPlain && m_entry.fullText() != textBefore) {
        m_editedPlainText = m_entry.fullText();
        viewStateMoved = true;
    }
    emit entryChanged();
    if (viewStateMoved)
        emit viewStateChanged();
}

QString TranscriptionDetailViewModel::entryId() const
{
    // Upper case without braces; readAloudSource builds its key from this.
    return m_id.toString(QUuid::WithoutBraces).toUpper();
}

TTSSource TranscriptionDetailViewModel::readAloudSource() const
{
    // isReadingAloud and toggleReadAloud both build the source through this method, so the
    // playback compares matching keys.
    return TTSSource{TTSSource::Kind::fileTranscript, entryId() + QStringLiteral("-transcript"), m_entry.displayName()};
}

QString TranscriptionDetailViewModel::sourceUrl() const
{
    if (const auto* url = std::get_if<MediaSource::Url>(&m_entry.source.value))
        return url->originalURL;
    return {};
}

QVariantList TranscriptionDetailViewModel::chips() const
{
    auto chip = [](const QString& text, const char* icon) {
        return QVariantMap{{QStringLiteral("text"), text}, {QStringLiteral("icon"), QLatin1String(icon)}};
    };
    QVariantList result{chip(ExportNames::formattedDuration(m_entry.duration), "clock")};
    // A size below 1 byte gets no chip. Sizes use SI units with one decimal, so 1 500 000 bytes
    // shows as "1.5 MB".
    if (m_entry.fileSize >= 1)
        result.append(chip(QLocale().formattedDataSize(m_entry.fileSize, 1, QLocale::DataSizeSIFormat), "doc"));
    // The word count and profile chips appear only after completion, and the None profile gets no
    // chip.
    if (isCompleted()) {
        result.append(chip(QString::number(m_entry.wordCount()) + QStringLiteral(" words"), "text.word.spacing"));
        if (m_entry.profile == AnalysisProfile::Podcast)
            result.append(chip(QStringLiteral("Podcast"), "mic.fill"));
        else if (m_entry.profile == AnalysisProfile::General)
            result.append(chip(QStringLiteral("General"), "sparkles"));
    }
    return result;
}

QString TranscriptionDetailViewModel::status() const
{
    return stageName(m_entry.status);
}

namespace {

struct StatusScreen {
    const char* icon;
    const char* title;
    const char* subtitle;
};

// Covers the four waiting stages only. Processing, Failed and Completed return nullopt and are
// handled by each caller.
std::optional<StatusScreen> waitingScreen(const FileTranscriptionStatus& status)
{
    if (status.is<S::Queued>())
        return StatusScreen{"clock", "Waiting in queue", "This file will be transcribed shortly."};
    if (status.is<S::Downloading>())
        return StatusScreen{"arrow.down.circle", "Downloading audio...", "Fetching media from URL."};
    if (status.is<S::Diarizing>())
        return StatusScreen{"person.2", "Identifying speakers...", "Detecting who said what."};
    if (status.is<S::Analyzing>())
        return StatusScreen{"sparkles", "Analyzing...", "Generating summary and insights."};
    return std::nullopt;
}

}  // namespace

QString TranscriptionDetailViewModel::statusIcon() const
{
    if (const auto screen = waitingScreen(m_entry.status))
        return QLatin1String(screen->icon);
    return m_entry.status.is<S::Failed>() ? QStringLiteral("exclamationmark.triangle") : QString();
}

QString TranscriptionDetailViewModel::statusTitle() const
{
    if (const auto screen = waitingScreen(m_entry.status))
        return QLatin1String(screen->title);
    if (const auto* processing = std::get_if<S::Processing>(&m_entry.status.value)) {
        // A progress of 0.427 shows "Transcribing... 42%": scaled, clamped to 0–100 and truncated.
        // A NaN or infinite progress shows 0%.
        const double percent = std::isfinite(processing->progress) ? std::clamp(processing->progress * 100.0, 0.0, 100.0) : 0.0;
        return QStringLiteral("Transcribing... ") + QString::number(int(percent)) + QLatin1Char('%');
    }
    return m_entry.status.is<S::Failed>() ? QStringLiteral("Transcription Failed") : QString();
}

QString TranscriptionDetailViewModel::statusSubtitle() const
{
    if (const auto screen = waitingScreen(m_entry.status))
        return QLatin1String(screen->subtitle);
    if (const auto* failed = std::get_if<S::Failed>(&m_entry.status.value))
        return failed->error;
    return {};
}

double TranscriptionDetailViewModel::progress() const
{
    const auto* processing = std::get_if<S::Processing>(&m_entry.status.value);
    // Outside Processing, or for a non-finite value, the progress is 0; otherwise it is clamped to
    // 0–1.
    return processing && std::isfinite(processing->progress) ? std::clamp(processing->progress, 0.0, 1.0) : 0.0;
}

bool TranscriptionDetailViewModel::showReanalyze() const
{
    // Reanalysis needs a profile other than None and at least one segment.
    return m_entry.profile != AnalysisProfile::None && !m_entry.segments.isEmpty();
}

std::optional<UserFacingError> TranscriptionDetailViewModel::analysisFailure() const
{
    // Only a completed entry with a profile, no analysis and a stored structured error yields a
    // failure, rebuilt from its stored JSON.
    if (!isCompleted() || m_entry.profile == AnalysisProfile::None || m_entry.analysis || !m_entry.analysisUserError)
        return std::nullopt;
    return UserFacingError::fromJson(*m_entry.analysisUserError);
}

QString TranscriptionDetailViewModel::bannerText() const
{
    // A failure with its own fix actions shows in the error banner instead.
    if (!isCompleted() || m_entry.profile == AnalysisProfile::None || m_entry.analysis || analysisFailure())
        return {};
    // The stored analysis message is used when there is one; otherwise the missing-key text is
    // shown.
    return m_entry.analysisError.value_or(QStringLiteral("Analysis was skipped — no LLM key was configured."));
}

QObject* TranscriptionDetailViewModel::errorAlert() const
{
    return m_errorAlert;
}

QObject* TranscriptionDetailViewModel::analysisError() const
{
    return m_analysisError;
}

QVariantList TranscriptionDetailViewModel::cards() const
{
    return m_entry.analysis ? AnalysisCards::cards(*m_entry.analysis, m_entry.profile) : QVariantList();
}

QString TranscriptionDetailViewModel::speakerSummary() const
{
    // A missing or zero count gives an empty text. A count of 1 reads "1 speaker detected", and 3
    // reads "3 speakers detected".
    const qint64 count = m_entry.speakerCount.value_or(0);
    if (count < 1)
        return {};
    return QString::number(count) + (count == 1 ? QStringLiteral(" speaker detected") : QStringLiteral(" speakers detected"));
}

QStringList TranscriptionDetailViewModel::paragraphs() const
{
    return TranscriptText::paragraphs(m_entry);
}

void TranscriptionDetailViewModel::setDetailTab(const QString& tab)
{
    // Any value but "summary", an unknown one included, selects the transcript tab. Setting the
    // current tab emits nothing.
    const bool summary = tab == QStringLiteral("summary");
    if (summary == m_summaryTab)
        return;
    m_summaryTab = summary;
    emit viewStateChanged();
}

void TranscriptionDetailViewModel::setViewMode(const QString& mode)
{
    // Likewise, any mode but "timestamps" means plain.
    const bool timestamps = mode == QStringLiteral("timestamps");
    if (timestamps == m_timestamps)
        return;
    m_timestamps = timestamps;
    emit viewStateChanged();
}

void TranscriptionDetailViewModel::setEditedPlainText(const QString& text)
{
    if (text == m_editedPlainText)
        return;
    m_editedPlainText = text;
    emit viewStateChanged();
}

QString TranscriptionDetailViewModel::editingSegmentId() const
{
    // Empty when no segment editor is open.
    return m_editingSegment ? m_editingSegment->toString(QUuid::WithoutBraces) : QString();
}

void TranscriptionDetailViewModel::setEditingSegmentText(const QString& text)
{
    if (text == m_editingSegmentText)
        return;
    m_editingSegmentText = text;
    emit viewStateChanged();
}

bool TranscriptionDetailViewModel::editingSegmentEdited() const
{
    // Compares the stored segment's text with its original, not the editor's unsaved text, so the
    // result only changes after a save.
    for (const auto& segment : m_entry.segments)
        if (m_editingSegment && segment.id == *m_editingSegment)
            return segment.text != segment.originalText;
    return false;
}

bool TranscriptionDetailViewModel::isReadingAloud() const
{
    return m_playback && m_playback->isPlayingSource(readAloudSource());
}

QString TranscriptionDetailViewModel::copyText() const
{
    // The summary is copied only when an analysis exists. Otherwise the summary tab falls back to
    // the transcript in the current mode.
    if (m_summaryTab && m_entry.analysis)
        return TranscriptText::summaryMarkdown(*m_entry.analysis, m_entry.profile);
    if (m_timestamps)
        return TranscriptText::timestampedCopy(m_entry.segments);
    return m_entry.fullText();
}

void TranscriptionDetailViewModel::copyToClipboard() const
{
    // With no clipboard available, nothing is copied.
    if (auto* clipboard = QGuiApplication::clipboard())
        clipboard->setText(copyText());
}

QString TranscriptionDetailViewModel::proposedFileName(const QString& extension) const
{
    return TranscriptText::proposedFileName(m_entry, extension);
}

QUrl TranscriptionDetailViewModel::proposedFileUrl(const QString& extension) const
{
    return SaveLocation::proposedFile(m_state.summaryDirectory(), proposedFileName(extension));
}

QString TranscriptionDetailViewModel::nameFilter(const QString& extension)
{
    if (extension == QStringLiteral("srt"))
        return QStringLiteral("SubRip (*.srt)");
    if (extension == QStringLiteral("md"))
        return QStringLiteral("Markdown (*.md)");
    // Any extension other than "srt" or "md" gets the text filter.
    return QStringLiteral("Text (*.txt)");
}

QString TranscriptionDetailViewModel::exportContent(const QString& extension) const
{
    if (extension == QStringLiteral("srt"))
        return TranscriptText::plainSrt(m_entry.segments);
    if (extension == QStringLiteral("md"))
        return m_entry.analysis ? TranscriptionExporter::renderSummaryMarkdown(*m_entry.analysis, m_entry.fileName) : QString();
    return m_entry.fullText();
}

bool TranscriptionDetailViewModel::saveExport(const QString& extension, const QUrl& file)
{
    // A non-local URL returns false without setting exportError, so no alert appears.
    if (!file.isLocalFile())
        return false;
    // writeFileAtomically returns a message on failure and nothing on success.
    const std::optional<QString> failure = writeFileAtomically(file.toLocalFile(), exportContent(extension).toUtf8());
    if (!failure)
        return true;
    m_exportError = *failure;
    emit alertChanged();
    return false;
}

void TranscriptionDetailViewModel::dismissExportError()
{
    // Skipping an already empty error avoids a needless alertChanged.
    if (m_exportError.isEmpty())
        return;
    m_exportError.clear();
    emit alertChanged();
}

bool TranscriptionDetailViewModel::modifyStored(const std::function<void(FileTranscriptionEntry&)>& change)
{
    bool found = false;
    // Only the first stored entry with this id is changed.
    m_state.modifyFileTranscriptions([&](QList<FileTranscriptionEntry>& list) {
        for (auto& e : list)
            if (e.id == m_id) {
                change(e);
                found = true;
                return;
            }
    });
    // The save is scheduled even when the id is missing. `found` tells whether `change` ran, and
    // the callers here ignore it.
    m_state.scheduleFileTranscriptionSave();
    return found;
}

void TranscriptionDetailViewModel::startEdit()
{
    // Opening the editor reloads the stored text, which drops any earlier unsaved draft.
    m_editedPlainText = m_entry.fullText();
    m_isEditingPlain = true;
    emit viewStateChanged();
}

void TranscriptionDetailViewModel::saveEdit()
{
    // The draft is stored as editedText, so paragraphs shows the transcript as one block from then
    // on.
    const QString text = m_editedPlainText;
    modifyStored([&](FileTranscriptionEntry& e) { e.editedText = text; });
    m_isEditingPlain = false;
    emit viewStateChanged();
    // Re-exporting after the store change makes the written files match the saved text.
    m_service.reexportEdited(m_id);
}

void TranscriptionDetailViewModel::cancelEdit()
{
    // Cancelling discards the draft by reloading the stored text.
    m_editedPlainText = m_entry.fullText();
    m_isEditingPlain = false;
    emit viewStateChanged();
}

void TranscriptionDetailViewModel::undoAllEdits()
{
    QStringList originals;
    // Clears the plain edit and restores each segment's original text. The originals are gathered
    // inside the change, so an entry no longer stored leaves the editor empty.
    modifyStored([&](FileTranscriptionEntry& e) {
        e.editedText.reset();
        for (auto& segment : e.segments) {
            segment.text = segment.originalText;
            originals.append(segment.originalText);
        }
    });
    // The editor shows the originals joined by single spaces.
    m_editedPlainText = originals.join(QLatin1Char(' '));
    m_isEditingPlain = false;
    emit viewStateChanged();
    m_service.reexportEdited(m_id);
}

void TranscriptionDetailViewModel::startSegmentEdit(const QString& segmentId)
{
    const QUuid id = QUuid::fromString(segmentId);
    // An id that matches no segment, including a malformed one, leaves the editing state untouched
    // and emits nothing.
    for (const auto& segment : m_entry.segments)
        if (segment.id == id) {
            m_editingSegment = id;
            m_editingSegmentText = segment.text;
            // The segments model is told which row is being edited.
            m_segments.setEditing(id);
            emit viewStateChanged();
            return;
        }
}

void TranscriptionDetailViewModel::endSegmentEdit()
{
    m_editingSegment.reset();
    // m_editingSegmentText is kept; the next startSegmentEdit overwrites it.
    m_segments.setEditing(std::nullopt);
    emit viewStateChanged();
}

void TranscriptionDetailViewModel::saveSegment()
{
    if (!m_editingSegment)
        return;
    const QUuid id = *m_editingSegment;
    const QString text = m_editingSegmentText;
    // Only the matching segment's text changes. Its originalText stays, so undoSegment and
    // undoAllEdits can restore it.
    modifyStored([&](FileTranscriptionEntry& e) {
        for (auto& segment : e.segments)
            if (segment.id == id) {
                segment.text = text;
                return;
            }
    });
    endSegmentEdit();
    m_service.reexportEdited(m_id);
}

void TranscriptionDetailViewModel::cancelSegment()
{
    // With no open editor, cancelling does nothing and emits nothing.
    if (m_editingSegment)
        endSegmentEdit();
}

void TranscriptionDetailViewModel::undoSegment()
{
    if (!m_editingSegment)
        return;
    const QUuid id = *m_editingSegment;
    modifyStored([&](FileTranscriptionEntry& e) {
        for (auto& segment : e.segments)
            if (segment.id == id) {
                segment.text = segment.originalText;
                return;
            }
    });
    endSegmentEdit();
    // Unlike a bare restore, the folder is rewritten too, so it holds what the user sees.
    m_service.reexportEdited(m_id);
}

void TranscriptionDetailViewModel::retranscribe()
{
    // Retranscription needs a model manager with a loaded model. Otherwise the error alert shows
    // the no-model error built from the setup state, and the service is not called.
    if (!m_models || !m_models->loadedModelId()) {
        m_errorAlert->setError(UserFacingError::noTranscriptionModel(m_state.modelSetupState()));
        m_errorAlert->setAlertPresented(true);
        return;
    }
    m_service.retranscribe(m_id, std::nullopt);
}

void TranscriptionDetailViewModel::reanalyze()
{
    // Uses the entry's current profile, which also serves the analysis error's retry.
    m_service.reanalyze(m_id, m_entry.profile);
}

void TranscriptionDetailViewModel::identifySpeakers()
{
    m_service.identifySpeakers(m_id);
}

bool TranscriptionDetailViewModel::isWebLink(const QString& address)
{
    // Strict parsing refuses addresses that tolerant parsing would repair.
    const QUrl url(address, QUrl::StrictMode);
    // The scheme as written: an upper-case "HTTP" is not taken.
    const QString written = address.section(QLatin1Char(':'), 0, 0);
    // The URL must be valid, have a host, and carry the scheme exactly as lower-case "http" or
    // "https". Addresses starting "ftp:" or "HTTPS:" are refused.
    return url.isValid() && !url.host().isEmpty() && (written == QStringLiteral("http") || written == QStringLiteral("https"));
}

bool TranscriptionDetailViewModel::openWebLink(const QString& address)
{
    // The URL is opened only when the check passes, and false also comes back when the desktop
    // cannot open it.
    return isWebLink(address) && QDesktopServices::openUrl(QUrl(address, QUrl::StrictMode));
}

void TranscriptionDetailViewModel::toggleReadAloud()
{
    if (!m_playback)
        return;
    // The stored text, not the editor's unsaved one; none once the entry is gone.
    m_playback->press(readAloudSource(), [this] {
        for (const auto& e : m_state.fileTranscriptions())
            if (e.id == m_id)
                return e.fullText();
        return QString();
    });
}

void TranscriptionDetailViewModel::showAlert(const QString& title, const QString& message)
{
    // A new alert replaces any one already shown.
    m_alert = std::make_pair(title, message);
    emit alertChanged();
}

void TranscriptionDetailViewModel::dismissAlert()
{
    // Dismissing when no alert is shown emits nothing.
    if (!m_alert)
        return;
    m_alert.reset();
    emit alertChanged();
}
