/*
 * Keeps the notes page's editor fields in step with AppState's open note and runs note templates
 * against it. Edits typed into the fields go back through writeToActiveNote and
 * AppState::updateNote; AppState's notesChanged and activeNoteIdChanged come back through
 * onNotesChanged and onActiveNoteChanged, which either reload the editor with syncEditor or copy
 * the changed fields in place. A template run copies everything it needs into a Run numbered from
 * m_latestRun and hands it to the runTemplate coroutine, which stores the result in that run's
 * note and then calls finishRun to settle the page's flags and errors. Most derived properties
 * share the single changed signal as their notify.
 */
#include "notes/ui/NotesPageModel.h"

#include "app/AppState.h"
#include "app/KeyReadOffThread.h"
#include "app/ProviderKeyPresence.h"
#include "base/records/ExportNames.h"
#include "views/UserFacingErrorPresenter.h"
#include "notes/ui/RelativeTime.h"
#include "tts/playback/ReadAloudPlayback.h"

#include <QClipboard>
#include <QCoro/QCoroFuture>
#include <QGuiApplication>

namespace {

// The title every note created by newNote starts with.
const QString untitledNote = QStringLiteral("Untitled Note");

// Turns an id string from QML into a QUuid; text that does not parse gives a null QUuid and so
// nullopt, which callers treat as "no note".
std::optional<QUuid> uuidOf(const QString& text)
{
    const QUuid id = QUuid::fromString(text);
    if (id.isNull())
        return std::nullopt;
    return id;
}

}  // namespace

// One template run as it was started: its result goes to its own note,
// whichever note is open when it ends.
struct NotesPageModel::Run {
    // The value of m_latestRun when this run started; finishRun compares it with the current value
    // to drop outcomes of runs a newer one replaced.
    quint64 number = 0;
    // The note the result is written to, fixed when the run starts, so switching notes mid-run
    // cannot redirect it.
    QUuid noteId;
    NoteTemplate noteTemplate = NoteTemplate::professionalEmail;
    // A copy of the note's text at the start; typing during the run does not change what is sent.
    QString text;
    LLMProvider provider = LLMProvider::openai;
    QString model;
    NoteTemplateService::KeyLookup keys;
    std::optional<QString> host;
    LLMContext context;
};

// Takes the Run by value so the coroutine owns its copy across suspensions, and holds page and
// state as QPointers because either may be destroyed while it waits; both are checked only after
// the awaits.
QCoro::Task<> runTemplate(QPointer<NotesPageModel> page, QPointer<AppState> state, NotesPageModel::Run run)
{
    std::optional<QString> answer;
    std::optional<UserFacingError> userError;
    QString errorText;
    std::optional<QString> key;
    // Ollama gets no key, and a missing lookup also leaves the key empty; the lookup itself runs
    // on a worker through readKeyOffThread.
    if (run.provider != LLMProvider::ollama && run.keys) {
        QFuture<std::optional<QString>> reading = readKeyOffThread(run.keys, run.provider);
        key = co_await reading;
    }
    // Each failure ends as exactly one of two outcomes: a UserFacingError for the presenter (an
    // actionable LLMError's own error, any other LLMError becomes a stalled error tagged
    // "transform") or plain text for transformError.
    try {
        const QString text = co_await NoteTemplateService::transform(run.text, run.noteTemplate, run.provider,
                                                                     run.model, key, run.host, run.context);
        answer = text;
    } catch (const LLMError& error) {
        userError = error.isUserActionable() ? *error.userFacingError()
                                             : UserFacingError::stalled(error.reason(), QStringLiteral("transform"));
    } catch (const NoteTemplateError& error) {
        errorText = error.userText();
    } catch (const std::exception& error) {
        errorText = NoteTemplateError::transformFailed(QString::fromStdString(error.what())).userText();
    }
    // The result is stored even when the page is gone, as long as AppState lives; earlier results
    // of the same template in that note are removed first, so the note holds only the newest one
    // for it, appended at the end.
    if (answer && state) {
        const NoteTransformation result{QUuid::createUuid(), NoteTemplates::rawValue(run.noteTemplate), *answer,
                                        QDateTime::currentDateTime(), run.model};
        state->updateNote(run.noteId, [&](NoteEntry& note) {
            note.transformations.removeIf([&](const NoteTransformation& t) { return t.templateId == result.templateId; });
            note.transformations.append(result);
            note.updatedAt = QDateTime::currentDateTime();
        });
    }
    // Called on success too, with no error, so finishRun clears the running state either way.
    if (page)
        page->finishRun(run, std::move(userError), std::move(errorText));
}

NotesPageModel::NotesPageModel(AppState& state, NotesPageServices services, QObject* parent)
    : QObject(parent),
      m_state(state),
      m_services(std::move(services)),
      m_list(state),
      m_presenter(std::make_unique<UserFacingErrorPresenter>(&state))
{
    // The list gets the same clock as resultAge, so a test that fixes it fixes both.
    m_list.setClock(m_services.clock);
    connect(&m_state, &AppState::notesChanged, this, &NotesPageModel::onNotesChanged);
    connect(&m_state, &AppState::activeNoteIdChanged, this, &NotesPageModel::onActiveNoteChanged);
    // These state changes only alter derived properties, so each is forwarded to the one changed
    // signal.
    for (const auto signal : {&AppState::dictationStateChanged, &AppState::hotkeyConfigChanged,
                              &AppState::summarizationProviderChanged, &AppState::colorThemeChanged})
        connect(&m_state, signal, this, &NotesPageModel::changed);
    connect(&ProviderKeyPresence::shared(), &ProviderKeyPresence::changed, this, &NotesPageModel::changed);
    if (m_services.playback)
        connect(m_services.playback, &ReadAloudPlayback::stateChanged, this, &NotesPageModel::changed);
    // The error banner's retry reruns the template currently selected; with no valid selection it
    // does nothing.
    m_presenter->setRetry([this] {
        if (const auto chosen = NoteTemplates::fromRawValue(m_selectedTemplateId))
            runTransformation(*chosen);
    });
    // The note already open when the page model is created gets no activeNoteIdChanged, so the
    // editor is filled here.
    if (const NoteEntry* note = activeNote())
        syncEditor(*note);
}

NotesPageModel::~NotesPageModel() = default;

QObject* NotesPageModel::errorPresenter()
{
    return m_presenter.get();
}

// Scans AppState's notes for the active id on every call; nullptr when no id is set or no note has
// it.
const NoteEntry* NotesPageModel::activeNote() const
{
    const std::optional<QUuid>& id = m_state.activeNoteId();
    if (!id)
        return nullptr;
    for (const NoteEntry& note : m_state.notes()) {
        if (note.id == *id)
            return &note;
    }
    return nullptr;
}

// Returning on an unchanged value keeps a two-way QML binding from echoing back into the list
// model and the signal.
void NotesPageModel::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    m_list.setSearchText(text);
    emit searchTextChanged();
}

void NotesPageModel::setEditingTitle(const QString& title)
{
    if (title == m_editingTitle)
        return;
    m_editingTitle = title;
    emit editingTitleChanged();
    // Only a title that differs from the stored one is written, so filling
    // the field when a note opens does not re-stamp it.
    writeToActiveNote(&NoteEntry::title, title);
}

// Every keystroke writes through; writeToActiveNote skips the write when the stored text already
// equals it.
void NotesPageModel::setEditingText(const QString& text)
{
    if (text == m_editingText)
        return;
    m_editingText = text;
    emit editingTextChanged();
    writeToActiveNote(&NoteEntry::rawText, text);
}

// The member pointer lets title and rawText share one path; updateNote then fires notesChanged,
// and onNotesChanged finds the fields already equal, so the write does not loop back.
void NotesPageModel::writeToActiveNote(QString NoteEntry::*field, const QString& value)
{
    const NoteEntry* note = activeNote();
    if (!note || note->*field == value)
        return;
    m_state.updateNote(note->id, [&](NoteEntry& n) {
        n.*field = value;
        n.updatedAt = QDateTime::currentDateTime();
    });
}

// Loads a note into the editor and resets the per-note template state: selection, both errors and
// the running flag; a run still going keeps its number, and finishRun later ignores it because its
// note is no longer open.
void NotesPageModel::syncEditor(const NoteEntry& note)
{
    // Remembering the loaded note lets onNotesChanged tell a switch to another note from an edit
    // of the same one.
    m_editorNoteId = note.id;
    if (m_editingTitle != note.title) {
        m_editingTitle = note.title;
        emit editingTitleChanged();
    }
    if (m_editingText != note.rawText) {
        m_editingText = note.rawText;
        emit editingTextChanged();
    }
    m_selectedTemplateId.clear();
    m_transformError.clear();
    setUserError(std::nullopt);
    m_isTransforming = false;
}

// Assigns the members directly rather than through the setters, so a change that came from
// AppState is not written back to it.
void NotesPageModel::onNotesChanged()
{
    const NoteEntry* note = activeNote();
    // A different active note, for example after the open one was removed, gets a full reload; the
    // same note only has its fields refreshed, keeping the template selection and errors.
    if (note && m_editorNoteId != note->id) {
        syncEditor(*note);
    } else if (note) {
        // Edits made elsewhere (a dictation) show in the fields at once.
        if (note->title != m_editingTitle) {
            m_editingTitle = note->title;
            emit editingTitleChanged();
        }
        if (note->rawText != m_editingText) {
            m_editingText = note->rawText;
            emit editingTextChanged();
        }
    }
    // Emitted in every case, since word count, duration, templates and results all derive from the
    // notes.
    emit changed();
}

// With no active note the editor keeps its last title and text; only the change signal is sent.
void NotesPageModel::onActiveNoteChanged()
{
    if (const NoteEntry* note = activeNote())
        syncEditor(*note);
    emit changed();
}

QString NotesPageModel::wordCountText() const
{
    const NoteEntry* note = activeNote();
    // For example "12 words"; empty with no open note.
    return note ? QString::number(note->wordCount()) + QStringLiteral(" words") : QString();
}

QString NotesPageModel::durationText() const
{
    const NoteEntry* note = activeNote();
    // A zero or negative duration shows nothing rather than a formatted zero.
    if (!note || note->totalDurationSeconds <= 0)
        return {};
    return ExportNames::formattedDuration(note->totalDurationSeconds);
}

bool NotesPageModel::isRecording() const
{
    return m_state.dictationState() == DictationState::Recording;
}

QString NotesPageModel::dictationHint() const
{
    return QStringLiteral("Hold ") + m_state.hotkeyConfig().pushToTalk.symbols() + QStringLiteral(" to append speech");
}

QString NotesPageModel::readAloudTitle() const
{
    const NoteEntry* note = activeNote();
    if (!note || note->title.isEmpty())
        return QStringLiteral("Untitled note");
    return note->title;
}

TTSSource NotesPageModel::readAloudSource() const
{
    const NoteEntry* note = activeNote();
    // The id is upper-case without braces, empty with no open note; readAloudPlaying asks the
    // playback whether it is playing a source built the same way.
    return TTSSource{TTSSource::Kind::note, note ? note->id.toString(QUuid::WithoutBraces).toUpper() : QString(),
                     readAloudTitle()};
}

bool NotesPageModel::readAloudPlaying() const
{
    return activeNote() && m_services.playback && m_services.playback->isPlayingSource(readAloudSource());
}

void NotesPageModel::readAloud()
{
    if (!activeNote() || m_editingText.isEmpty() || !m_services.playback)
        return;
    // The text is handed over as a function that returns m_editingText, so the playback reads the
    // editor's text when it calls it.
    m_services.playback->press(readAloudSource(), [this] { return m_editingText; });
}

QString NotesPageModel::pendingDeleteTitle() const
{
    // Looked up on every read, so a renamed note shows its new title; an id that names no note
    // gives an empty title.
    if (!m_pendingDelete)
        return {};
    for (const NoteEntry& note : m_state.notes()) {
        if (note.id == *m_pendingDelete)
            return note.title.isEmpty() ? QStringLiteral("Untitled note") : note.title;
    }
    return {};
}

void NotesPageModel::pageShown()
{
    // Opens the first note in AppState's order only when none is open and there is at least one
    // note.
    if (!m_state.activeNoteId() && !m_state.notes().isEmpty())
        m_state.setActiveNoteId(m_state.notes().first().id);
}

void NotesPageModel::newNote()
{
    const QDateTime now = QDateTime::currentDateTime();
    NoteEntry note;
    note.id = QUuid::createUuid();
    note.title = untitledNote;
    note.createdAt = now;
    note.updatedAt = now;
    // The new note takes the currently selected language.
    note.language = m_state.selectedLanguage();
    m_state.addNote(note);
}

void NotesPageModel::selectNote(const QString& noteId)
{
    if (const auto id = uuidOf(noteId))
        m_state.setActiveNoteId(*id);
}

void NotesPageModel::requestDelete(const QString& noteId)
{
    // An id that does not parse clears any pending delete instead of keeping the earlier one.
    m_pendingDelete = uuidOf(noteId);
    emit changed();
}

void NotesPageModel::requestDeleteActive()
{
    if (const NoteEntry* note = activeNote()) {
        m_pendingDelete = note->id;
        emit changed();
    }
}

void NotesPageModel::confirmDelete()
{
    // The pending id is cleared before removeNote, so the notesChanged it triggers already sees
    // confirmingDelete as false, and a second confirm removes nothing.
    const std::optional<QUuid> id = std::exchange(m_pendingDelete, std::nullopt);
    if (id)
        m_state.removeNote(*id);
    emit changed();
}

void NotesPageModel::cancelDelete()
{
    m_pendingDelete.reset();
    emit changed();
}

LLMProvider NotesPageModel::provider() const
{
    // An unknown stored provider name falls back to OpenAI.
    return LLMProviders::fromRawValue(m_state.summarizationProvider()).value_or(LLMProvider::openai);
}

bool NotesPageModel::providerUsable() const
{
    return NoteTemplateService::hasAPIKey(provider(), m_services.hasKey);
}

QString NotesPageModel::providerHint() const
{
    const LLMProvider chosen = provider();
    if (NoteTemplateService::hasAPIKey(chosen, m_services.hasKey))
        return {};
    // keyUnanswered is optional and only called when set.
    if (m_services.keyUnanswered && m_services.keyUnanswered(chosen))
        return ProviderKeyPresence::unansweredText(LLMProviders::displayName(chosen))
               + QStringLiteral(": unlock the keyring to use templates");
    return QStringLiteral("Configure an AI provider in Settings to use templates");
}

// One map per template, in NoteTemplates::all() order; a template with a stored result stays
// enabled without a usable provider, because showing that result needs no request.
QVariantList NotesPageModel::templates() const
{
    const NoteEntry* note = activeNote();
    const bool usable = providerUsable();
    QVariantList pills;
    for (const NoteTemplate t : NoteTemplates::all()) {
        const QString id = NoteTemplates::rawValue(t);
        const bool hasResult = note && std::any_of(note->transformations.cbegin(), note->transformations.cend(),
                                                   [&](const NoteTransformation& r) { return r.templateId == id; });
        const bool selected = m_selectedTemplateId == id;
        pills.append(QVariantMap{{QStringLiteral("id"), id},
                                 {QStringLiteral("label"), NoteTemplates::label(t)},
                                 {QStringLiteral("emoji"), NoteTemplates::emoji(t)},
                                 {QStringLiteral("hasResult"), hasResult},
                                 {QStringLiteral("selected"), selected},
                                 {QStringLiteral("running"), selected && m_isTransforming},
                                 {QStringLiteral("enabled"), usable || hasResult}});
    }
    return pills;
}

// Ignored while a run is going; a template with a result is only selected, with no request, and
// one without needs a usable provider.
void NotesPageModel::tapTemplate(const QString& templateId)
{
    const std::optional<NoteTemplate> chosen = NoteTemplates::fromRawValue(templateId);
    const NoteEntry* note = activeNote();
    if (m_isTransforming || !chosen || !note)
        return;
    const bool hasResult = std::any_of(note->transformations.cbegin(), note->transformations.cend(),
                                       [&](const NoteTransformation& r) { return r.templateId == templateId; });
    if (hasResult) {
        m_selectedTemplateId = templateId;
        emit changed();
        return;
    }
    if (!providerUsable())
        return;
    runTransformation(*chosen);
}

// Reruns the selected template even when it already has a result; the new result replaces the old
// one in the note.
void NotesPageModel::regenerate()
{
    const std::optional<NoteTemplate> chosen = NoteTemplates::fromRawValue(m_selectedTemplateId);
    if (!m_isTransforming && chosen)
        runTransformation(*chosen);
}

// Whitespace-only text sets the empty-text error and starts nothing, leaving the selection
// unchanged.
void NotesPageModel::runTransformation(NoteTemplate noteTemplate)
{
    const NoteEntry* note = activeNote();
    if (!note)
        return;
    if (note->rawText.trimmed().isEmpty()) {
        m_transformError = NoteTemplateError::emptyText().userText();
        setUserError(std::nullopt);
        emit changed();
        return;
    }
    m_isTransforming = true;
    m_transformError.clear();
    setUserError(std::nullopt);
    m_selectedTemplateId = NoteTemplates::rawValue(noteTemplate);

    Run run;
    // Pre-increment makes the first run number 1; starting a second run makes the first one's
    // outcome stale in finishRun.
    run.number = ++m_latestRun;
    run.noteId = note->id;
    run.noteTemplate = noteTemplate;
    run.text = note->rawText;
    run.provider = provider();
    run.model = m_state.summarizationModel();
    run.keys = m_services.keys;
    run.host = m_state.ollamaHost();
    run.context = m_services.llm;
    // Sent before the coroutine starts so the view shows the running state for the selected pill.
    emit changed();
    runTemplate(QPointer<NotesPageModel>(this), QPointer<AppState>(&m_state), std::move(run));
}

// Example: run 3 starts on note A and the user opens note B; syncEditor already cleared the
// running flag, and here the note mismatch returns without touching B's errors while A keeps its
// result.
void NotesPageModel::finishRun(const Run& run, std::optional<UserFacingError> userError, QString error)
{
    // A run whose note is no longer open, or that a newer run replaced, has
    // nothing to say on this page: its result is already in its own note.
    if (run.number != m_latestRun)
        return;
    const NoteEntry* note = activeNote();
    if (!note || note->id != run.noteId) {
        // With no note open only a still-set running flag is cleared; the run's errors are
        // dropped.
        if (!note && m_isTransforming) {
            m_isTransforming = false;
            emit changed();
        }
        return;
    }
    m_isTransforming = false;
    m_transformError = std::move(error);
    setUserError(std::move(userError));
    emit changed();
}

void NotesPageModel::setUserError(std::optional<UserFacingError> error)
{
    m_presenter->setError(std::move(error));
}

// Scans from the back so the newest result of the selected template is shown; nullptr when the
// selection is empty or not a known template, as after syncEditor.
const NoteTransformation* NotesPageModel::shownResult() const
{
    const NoteEntry* note = activeNote();
    if (!note || !NoteTemplates::fromRawValue(m_selectedTemplateId))
        return nullptr;
    for (auto it = note->transformations.crbegin(); it != note->transformations.crend(); ++it) {
        if (it->templateId == m_selectedTemplateId)
            return &*it;
    }
    return nullptr;
}

// Checked in order: a shown result wins over the error banner, which wins over a text error, which
// wins over the hint.
QString NotesPageModel::outputKind() const
{
    if (shownResult())
        return QStringLiteral("result");
    if (m_presenter->hasError())
        return QStringLiteral("banner");
    if (!m_transformError.isEmpty())
        return QStringLiteral("error");
    return QStringLiteral("hint");
}

QString NotesPageModel::resultEmoji() const
{
    const auto chosen = NoteTemplates::fromRawValue(m_selectedTemplateId);
    return shownResult() && chosen ? NoteTemplates::emoji(*chosen) : QString();
}

QString NotesPageModel::resultLabel() const
{
    const auto chosen = NoteTemplates::fromRawValue(m_selectedTemplateId);
    return shownResult() && chosen ? NoteTemplates::label(*chosen) : QString();
}

QString NotesPageModel::resultAge() const
{
    const NoteTransformation* result = shownResult();
    // Measured against the services' clock, so tests control the age.
    return result ? shortRelativeTime(result->generatedAt, m_services.clock()) : QString();
}

QString NotesPageModel::resultText() const
{
    const NoteTransformation* result = shownResult();
    return result ? result->generatedText : QString();
}

void NotesPageModel::copyResult()
{
    const NoteTransformation* result = shownResult();
    if (!result)
        return;
    // An injected copyText takes precedence; otherwise the system clipboard, when the application
    // has one.
    if (m_services.copyText)
        m_services.copyText(result->generatedText);
    else if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(result->generatedText);
}
