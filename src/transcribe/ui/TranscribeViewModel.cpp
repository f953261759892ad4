/*
 * Keeps the transcriptions page's list rows, detail panel mode and link wizard in step with
 * AppState, and hands user actions to FileTranscriptionService. On each change to the state's list
 * it first checks whether the count moved, dropping a selection or remembered entry that is gone,
 * and then rebuilds the sorted rows. The detail panel follows m_mode and m_selected, which only
 * setMode assigns. Adding files and fetching link metadata run as coroutines that hold a QPointer
 * to the view model, because it can be destroyed while they wait.
 */
#include "transcribe/ui/TranscribeViewModel.h"

#include "app/AppState.h"
#include "app/LLMProvider.h"
#include "app/ProviderKeyPresence.h"
#include "app/UserFacingError.h"
#include "views/UserFacingErrorPresenter.h"
#include "base/WendleLog.h"
#include "base/records/ExportNames.h"
#include "models/ModelManaging.h"
#include "transcribe/FileTranscriptionService.h"
#include "transcribe/ui/TranscriptionRows.h"

#include <QFileInfo>
#include <QMimeDatabase>

#include <algorithm>

namespace {

// Returns none for text QUuid cannot parse, since fromString gives a null id then; a written null
// id is refused the same way.
std::optional<QUuid> parseId(const QString& text)
{
    const QUuid id = QUuid::fromString(text);
    if (id.isNull())
        return std::nullopt;
    return id;
}

// Row ids go to QML upper-case without braces; parseId reads that form back, since
// QUuid::fromString accepts ids without braces.
QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

}  // namespace

TranscribeViewModel::TranscribeViewModel(AppState& state, FileTranscriptionService& service, const ModelManaging* models,
                                         MetadataFetch fetch, AnalyticsCapture analytics, QObject* parent)
    : RowSyncListModel(parent)
    , m_state(state)
    , m_service(service)
    , m_models(models)
    , m_fetch(std::move(fetch))
    , m_analytics(std::move(analytics))
    , m_errorAlert(new UserFacingErrorPresenter(&state, this))
{
    // Taken before the first rebuild, so onCountMaybeChanged reacts only to later changes in the
    // number of entries.
    m_lastCount = m_state.fileTranscriptions().size();
    rebuild();
    // The count check runs before rebuild, so the detail panel has already left a deleted entry
    // when the rows are resynced.
    connect(&m_state, &AppState::fileTranscriptionsChanged, this, [this] {
        onCountMaybeChanged();
        rebuild();
    });
    connect(&m_state, &AppState::pendingFileTranscriptionFocusChanged, this, &TranscribeViewModel::applyPendingFocus);
    connect(&m_state, &AppState::summarizationProviderChanged, this, &TranscribeViewModel::refreshLLMKeyStatus);
    // A presence not known yet counts as no key until the presence announces it.
    m_hasKey = [](CanonicalProvider provider) { return ProviderKeyPresence::shared().has(provider).value_or(false); };
    // The provider setting and the key presence feed the same check, which emits only when the
    // missing state flips.
    connect(&ProviderKeyPresence::shared(), &ProviderKeyPresence::changed, this, &TranscribeViewModel::refreshLLMKeyStatus);
}

void TranscribeViewModel::setKeyPresence(KeyPresence presence)
{
    // Replaces the presence check and re-evaluates at once, so llmKeyWarning follows the new
    // source without waiting for a signal.
    m_hasKey = std::move(presence);
    refreshLLMKeyStatus();
}

namespace {

LLMProvider summaryProvider(const AppState& state)
{
    // An unknown or unset stored provider falls back to openai.
    return LLMProviders::fromRawValue(state.summarizationProvider()).value_or(LLMProvider::openai);
}

}  // namespace

void TranscribeViewModel::refreshLLMKeyStatus()
{
    const LLMProvider provider = summaryProvider(m_state);
    const auto canonical = CanonicalProviders::fromRawValue(LLMProviders::rawValue(provider));
    // A key counts as missing only when all of these hold: the provider is not ollama, its raw
    // value names a canonical provider, a presence function is set, and that function reports no
    // key. A provider with no canonical match is never flagged.
    const bool missing = provider != LLMProvider::ollama && canonical && m_hasKey && !m_hasKey(*canonical);
    // wizardChanged goes out only on a flip of the flag that llmKeyWarning reads.
    if (missing == m_llmKeyMissing)
        return;
    m_llmKeyMissing = missing;
    emit wizardChanged();
}

QString TranscribeViewModel::llmKeyWarning() const
{
    // Stays empty while the profile is None, even when the key is missing.
    if (!m_llmKeyMissing || m_profile == AnalysisProfile::None)
        return {};
    return QStringLiteral("No API key for ") + LLMProviders::displayName(summaryProvider(m_state));
}

int TranscribeViewModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TranscribeViewModel::data(const QModelIndex& index, int role) const
{
    // Rows past the end return an empty value instead of indexing out of range.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows.at(index.row());
    const FileTranscriptionEntry& e = row.entry;
    switch (role) {
    case IdRole:
        return idText(e.id);
    case SectionRole:
        return TranscriptionRows::sectionName(e.status);
    case OpensSectionRole:
        return row.opensSection;
    case NameRole:
        return e.displayName();
    case IsLinkRole:
        return std::holds_alternative<MediaSource::Url>(e.source.value);
    case DurationRole:
        return ExportNames::formattedDuration(e.duration);
    case BadgeTextRole:
        return TranscriptionRows::badge(e.status).text;
    case BadgeToneRole:
        return TranscriptionRows::badge(e.status).tone;
    case BadgeSpinnerRole:
        return TranscriptionRows::badge(e.status).spinner;
    case SelectedRole:
        // Only the selected entry's row reads true, and only in file mode; the wizard and empty
        // modes select no row.
        return m_mode == Mode::File && m_selected == e.id;
    case CanReanalyzeRole:
        return TranscriptionRows::canReanalyze(e);
    case CanRetranscribeRole:
        // A row can be retranscribed whenever its status is not busy.
        return !TranscriptionRows::isBusy(e.status);
    default:
        return {};
    }
}

QHash<int, QByteArray> TranscribeViewModel::roleNames() const
{
    return {{IdRole, "entryId"},
            {SectionRole, "section"},
            {OpensSectionRole, "opensSection"},
            {NameRole, "name"},
            {IsLinkRole, "isLink"},
            {DurationRole, "duration"},
            {BadgeTextRole, "badgeText"},
            {BadgeToneRole, "badgeTone"},
            {BadgeSpinnerRole, "badgeSpinner"},
            {SelectedRole, "selected"},
            {CanReanalyzeRole, "canReanalyze"},
            {CanRetranscribeRole, "canRetranscribe"}};
}

void TranscribeViewModel::rebuild()
{
    QList<Row> target;
    const QList<FileTranscriptionEntry> ordered = TranscriptionRows::sorted(m_state.fileTranscriptions());
    target.reserve(ordered.size());
    QString previousSection;
    for (const FileTranscriptionEntry& entry : ordered) {
        const QString section = TranscriptionRows::sectionName(entry.status);
        // A row opens a section when it is the first row or its section name differs from the
        // previous row's; sorted sections A, A, B give the flags true, false, true.
        target.append({entry, target.isEmpty() || section != previousSection});
        previousSection = section;
    }
    const bool wasEmpty = m_rows.isEmpty();
    // Rows are paired by entry id, while Row's defaulted equality also compares the whole entry
    // and the section flag.
    syncRows(m_rows, target, [](const Row& a, const Row& b) { return a.entry.id == b.entry.id; });
    // isEmpty changes only on a switch between empty and non-empty, so rowsChanged is emitted only
    // on that switch.
    if (wasEmpty != m_rows.isEmpty())
        emit rowsChanged();
}

QString TranscribeViewModel::detailMode() const
{
    switch (m_mode) {
    case Mode::File:
        // A file selection whose entry has left the state's list reads as empty.
        return hasEntry(*m_selected) ? QStringLiteral("file") : QStringLiteral("empty");
    case Mode::Wizard:
        return QStringLiteral("wizard");
    case Mode::Empty:
        break;
    }
    return QStringLiteral("empty");
}

std::optional<QUuid> TranscribeViewModel::selectedEntryId() const
{
    // Gives none outside file mode, or when the selected entry has left the list.
    if (m_mode == Mode::File && m_selected && hasEntry(*m_selected))
        return m_selected;
    return std::nullopt;
}

QString TranscribeViewModel::selectedId() const
{
    const auto id = selectedEntryId();
    return id ? idText(*id) : QString();
}

bool TranscribeViewModel::hasEntry(const QUuid& id) const
{
    // Scans the state's list, not m_rows, so the answer holds between a state change and the next
    // rebuild.
    for (const auto& entry : m_state.fileTranscriptions())
        if (entry.id == id)
            return true;
    return false;
}

void TranscribeViewModel::setMode(Mode mode, std::optional<QUuid> id)
{
    // Same mode and same id: nothing is emitted.
    if (mode == m_mode && id == m_selected)
        return;
    m_mode = mode;
    // Only file mode keeps an id; switching to the wizard or to empty clears the selection.
    m_selected = mode == Mode::File ? id : std::nullopt;
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {SelectedRole});
    emit detailChanged();
}

void TranscribeViewModel::onCountMaybeChanged()
{
    const qsizetype count = m_state.fileTranscriptions().size();
    // Changes that keep the count, such as status updates, leave the mode and the remembered
    // entries alone.
    if (count == m_lastCount)
        return;
    m_lastCount = count;
    // With the list emptied, both the selection and the entry remembered for Escape are dropped.
    if (count == 0) {
        m_previousFileId.reset();
        setMode(Mode::Empty);
        return;
    }
    // A deleted selected entry sends the panel to empty instead of showing stale details.
    if (m_mode == Mode::File && !hasEntry(*m_selected))
        setMode(Mode::Empty);
    // Forgets the entry remembered for escapeWizard once that entry is deleted.
    if (m_previousFileId && !hasEntry(*m_previousFileId))
        m_previousFileId.reset();
}

void TranscribeViewModel::setDragOver(bool over)
{
    if (over == m_isDragOver)
        return;
    m_isDragOver = over;
    emit dragOverChanged();
}

void TranscribeViewModel::setUrlInput(const QString& text)
{
    if (text == m_urlInput)
        return;
    m_urlInput = text;
    emit wizardChanged();
}

void TranscribeViewModel::setSelectedProfile(const QString& raw)
{
    // Unknown raw values, and the profile already chosen, are ignored without a signal.
    const auto profile = analysisProfileFromRaw(raw);
    if (!profile || *profile == m_profile)
        return;
    m_profile = *profile;
    emit wizardChanged();
}

QVariantMap TranscribeViewModel::metadata() const
{
    if (!m_fetched)
        return {};
    // Missing uploader and thumbnail become empty strings, so QML finds each key in the map.
    QVariantMap map{{QStringLiteral("title"), m_fetched->title},
                    {QStringLiteral("sourceURL"), m_fetched->sourceURL},
                    {QStringLiteral("uploader"), m_fetched->uploaderName.value_or(QString())},
                    {QStringLiteral("thumbnailURL"), m_fetched->thumbnailURL.value_or(QString())}};
    map.insert(QStringLiteral("duration"), m_fetched->duration ? ExportNames::formattedDuration(*m_fetched->duration) : QString());
    return map;
}

void TranscribeViewModel::pageShown()
{
    // Key status is refreshed first; a pending focus then takes precedence over the default of
    // selecting the first entry of the state's list.
    refreshLLMKeyStatus();
    applyPendingFocus();
    if (m_mode == Mode::Empty && !m_state.fileTranscriptions().isEmpty())
        setMode(Mode::File, m_state.fileTranscriptions().first().id);
}

void TranscribeViewModel::applyPendingFocus()
{
    const auto focus = m_state.pendingFileTranscriptionFocus();
    if (!focus)
        return;
    if (hasEntry(*focus))
        setMode(Mode::File, *focus);
    // The focus is cleared even when its entry is unknown, so a stale request does not apply on a
    // later showing.
    m_state.setPendingFileTranscriptionFocus(std::nullopt);
}

void TranscribeViewModel::select(const QString& id)
{
    // Ignores ids that do not parse or that name no current entry.
    if (const auto parsed = parseId(id); parsed && hasEntry(*parsed))
        setMode(Mode::File, *parsed);
}

void TranscribeViewModel::openWizard()
{
    // Remembers the shown entry so escapeWizard can return to it; from other modes, the entry
    // remembered earlier stays.
    if (m_mode == Mode::File)
        m_previousFileId = m_selected;
    pasteUrl();
}

void TranscribeViewModel::pasteUrl()
{
    // Each opening of the wizard starts with no analysis profile.
    if (m_profile != AnalysisProfile::None) {
        m_profile = AnalysisProfile::None;
        emit wizardChanged();
    }
    setMode(Mode::Wizard);
}

void TranscribeViewModel::escapeWizard()
{
    if (m_mode != Mode::Wizard)
        return;
    // Returns to the remembered entry if it still exists, otherwise to the empty panel.
    if (m_previousFileId && hasEntry(*m_previousFileId))
        setMode(Mode::File, *m_previousFileId);
    else
        setMode(Mode::Empty);
}

bool TranscribeViewModel::requireModel()
{
    // A missing model manager counts as no loaded model.
    if (m_models && m_models->loadedModelId())
        return true;
    // The error is built from the current model setup state and raised through the presenter.
    m_errorAlert->setError(UserFacingError::noTranscriptionModel(m_state.modelSetupState()));
    m_errorAlert->setAlertPresented(true);
    return false;
}

QObject* TranscribeViewModel::errorAlert() const
{
    return m_errorAlert;
}

void TranscribeViewModel::showAlert(const QString& title, const QString& message)
{
    // A new alert replaces any alert already shown.
    m_alert = std::make_pair(title, message);
    emit alertChanged();
}

void TranscribeViewModel::dismissAlert()
{
    if (!m_alert)
        return;
    m_alert.reset();
    emit alertChanged();
}

void TranscribeViewModel::addFiles(const QList<QUrl>& urls)
{
    // The wizard's profile goes to every file of a batch added while it
    // shows, although the first addition replaces the wizard.
    const AnalysisProfile profile = m_mode == Mode::Wizard ? m_profile : AnalysisProfile::None;
    // The returned task is not awaited: the files proceed in the background after this call
    // returns.
    addInOrder(urls, profile);
}

QCoro::Task<void> TranscribeViewModel::addInOrder(QList<QUrl> urls, AnalysisProfile profile)
{
    // Checked after each co_await, because the page and its view model may have been destroyed in
    // the meantime.
    QPointer<TranscribeViewModel> self = this;
    QStringList refusals;
    for (const QUrl& url : urls) {
        // Each remote URL adds one refusal line and is skipped; later local files still go on.
        if (!url.isLocalFile()) {
            refusals.append(url.toDisplayString() + QStringLiteral(": only files on this computer can be added here."));
            continue;
        }
        // While only the cloud model's key is missing the file is kept: it
        // shows as failed with the key to add, and is retried from there.
        if (!m_state.modelSetupState().isMissingKey() && !requireModel())
            co_return;
        const QString path = url.toLocalFile();
        QCoro::Task<FileTranscriptionService::EnqueueOutcome> adding =
            m_service.enqueue(path, m_state.selectedLanguage(), false, profile);
        // Each file is awaited before the next starts, so files enter the queue in the given
        // order.
        const FileTranscriptionService::EnqueueOutcome outcome = co_await std::move(adding);
        if (!self)
            co_return;
        // Each accepted file becomes the selection, so after a batch the last accepted file is
        // shown.
        if (outcome.id)
            setMode(Mode::File, *outcome.id);
        else
            refusals.append(QFileInfo(path).fileName() + QStringLiteral(": ") + outcome.error);
    }
    // One refusal gives the singular title; two remote links and one refused file give three lines
    // under the plural title.
    if (!refusals.isEmpty())
        showAlert(refusals.size() == 1 ? QStringLiteral("A file could not be added") : QStringLiteral("Some files could not be added"),
                  refusals.join(QLatin1Char('\n')));
}

QStringList TranscribeViewModel::audioNameFilters()
{
    QStringList globs;
    // Collects the glob patterns of each MIME type under audio/, then removes duplicates and sorts
    // them into one filter of the form Audio files (*.a *.b), followed by a catch-all filter.
    for (const QMimeType& type : QMimeDatabase().allMimeTypes())
        if (type.name().startsWith(QStringLiteral("audio/")))
            globs.append(type.globPatterns());
    globs.removeDuplicates();
    globs.sort();
    return {QStringLiteral("Audio files (") + globs.join(QLatin1Char(' ')) + QLatin1Char(')'), QStringLiteral("All files (*)")};
}

void TranscribeViewModel::fetchMetadata()
{
    // A second request during a fetch is dropped, not queued.
    if (m_isFetching)
        return;
    QString trimmed = m_urlInput;
    // Only spaces and tabs are trimmed from both ends: two spaces, a tab, abc and a tab become
    // abc, while newlines are kept.
    while (!trimmed.isEmpty() && (trimmed.front() == QLatin1Char(' ') || trimmed.front() == QLatin1Char('\t')))
        trimmed.remove(0, 1);
    while (!trimmed.isEmpty() && (trimmed.back() == QLatin1Char(' ') || trimmed.back() == QLatin1Char('\t')))
        trimmed.chop(1);
    // Blank input starts nothing and leaves any earlier result in place.
    if (trimmed.isEmpty())
        return;
    m_isFetching = true;
    m_metadataError.clear();
    // The old preview and error are cleared before the fetch, so the wizard shows only the
    // fetching state.
    m_fetched.reset();
    emit wizardChanged();
    runFetch(trimmed);
}

QCoro::Task<void> TranscribeViewModel::runFetch(QString url)
{
    QPointer<TranscribeViewModel> self = this;
    std::optional<MediaMetadata> result;
    QString failure;
    try {
        // Any std::exception from the fetch becomes the error text, kept exactly as its message
        // reads.
        MediaMetadata fetched = co_await m_fetch(url);
        result = std::move(fetched);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // If the page was closed during the fetch, the result is dropped.
    if (!self)
        co_return;
    if (result) {
        m_fetched = std::move(result);
    } else {
        const QUrl parsed(url);
        // Analytics gets only the host, or "unknown" when the text has none, as with a bare word
        // that has no scheme.
        const QString domain = parsed.isValid() && !parsed.host().isEmpty() ? parsed.host() : QStringLiteral("unknown");
        if (m_analytics)
            m_analytics(QStringLiteral("url_metadata_fetch_failed"),
                        {{QStringLiteral("url_domain"), domain}, {QStringLiteral("error"), failure}});
        m_metadataError = failure;
    }
    // Cleared on both outcomes so another fetch can start.
    m_isFetching = false;
    emit wizardChanged();
}

void TranscribeViewModel::startUrlTranscription()
{
    // Needs a fetched preview and a loaded model; without a model the alert shows and the preview
    // stays.
    if (!m_fetched || !requireModel())
        return;
    const MediaMetadata meta = *m_fetched;
    QString name = ExportNames::slugify(meta.title, 50);
    // An empty slug falls back to media- followed by the first 8 hex digits of a fresh uuid,
    // upper-cased.
    if (name.isEmpty())
        name = QStringLiteral("media-") + QUuid::createUuid().toString(QUuid::Id128).left(8).toUpper();
    FileTranscriptionEntry entry;
    entry.id = QUuid::createUuid();
    entry.fileName = name;
    // An unknown duration is stored as 0.
    entry.duration = meta.duration.value_or(0);
    entry.dateAdded = QDateTime::currentDateTime();
    entry.status.value = FileTranscriptionStatus::Queued{};
    entry.language = m_state.selectedLanguage();
    entry.source.value = MediaSource::Url{meta.sourceURL, meta.title, meta.thumbnailURL};
    entry.profile = m_profile;
    const QUuid id = entry.id;
    // Prepended, so the new link entry heads the state's list, which is the entry pageShown picks
    // when nothing is shown.
    m_state.modifyFileTranscriptions([&](QList<FileTranscriptionEntry>& list) { list.prepend(entry); });
    m_state.scheduleFileTranscriptionSave();
    WendleLog::log(QStringLiteral("FileTranscriptionService: enqueued URL ") + name + QStringLiteral(" (id=") + idText(id)
                   + QStringLiteral(", url=") + meta.sourceURL + QLatin1Char(')'));
    if (m_analytics)
        m_analytics(QStringLiteral("media_enqueued"), {{QStringLiteral("source_type"), QStringLiteral("url")},
                                                       {QStringLiteral("profile"), rawValue(m_profile)}});
    // The service is started only after the entry is stored.
    m_service.startProcessingIfNeeded();
    // Selected after the insertion, so hasEntry finds the entry and detailMode reports file.
    setMode(Mode::File, id);
    m_fetched.reset();
    m_urlInput.clear();
    m_metadataError.clear();
    // Unlike closePreview, this also resets the profile, so the wizard is blank for the next link.
    m_profile = AnalysisProfile::None;
    emit wizardChanged();
}

void TranscribeViewModel::closePreview()
{
    m_fetched.reset();
    m_urlInput.clear();
    m_metadataError.clear();
    emit wizardChanged();
}

void TranscribeViewModel::retranscribe(const QString& id, const QString& profile)
{
    const auto parsed = parseId(id);
    if (!parsed || !requireModel())
        return;
    // An empty profile passes none; an unparsable one also becomes none through
    // analysisProfileFromRaw.
    m_service.retranscribe(*parsed, profile.isEmpty() ? std::nullopt : analysisProfileFromRaw(profile));
}

void TranscribeViewModel::reanalyze(const QString& id, const QString& profile)
{
    const auto parsed = parseId(id);
    const auto chosen = analysisProfileFromRaw(profile);
    // Needs both a valid id and a valid profile; unlike retranscribe, no loaded model is required.
    if (parsed && chosen)
        m_service.reanalyze(*parsed, *chosen);
}

void TranscribeViewModel::remove(const QString& id)
{
    const auto parsed = parseId(id);
    if (!parsed)
        return;
    // The detail panel leaves the entry before the service cancels it.
    if (m_mode == Mode::File && m_selected == *parsed)
        setMode(Mode::Empty);
    m_service.cancel(*parsed);
}
