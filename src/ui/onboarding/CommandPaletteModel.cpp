/*
 * Holds one opening of the command palette. setQuery and shown both call recompute, which rebuilds
 * the result list from the AppState record lists through CommandPaletteSearch::results. It keeps
 * the highlight on the same record while that record is still listed, and otherwise moves it to
 * the first result. sections() regroups the flat ranked list by kind for QML, with each row's id
 * as brace-less text, and activate(QString) looks a row up by that text, requests navigation on
 * AppState, reports to analytics and hides the palette. The member methods reach AppState through
 * a QPointer and do nothing once it is gone.
 */
#include "ui/onboarding/CommandPaletteModel.h"

#include "app/AppState.h"

namespace {

using Kind = CommandPaletteResult::Kind;
// Fixes the order in which sections() lays out its groups; within a section results keep their
// rank order, so a note ranked tenth still shows above a meeting ranked first.
constexpr Kind sectionOrder[] = {Kind::note, Kind::meeting, Kind::transcription, Kind::file};

QString iconFor(Kind kind)
{
    switch (kind) {
    case Kind::note:
        return QStringLiteral("note");
    case Kind::meeting:
        return QStringLiteral("people");
    case Kind::transcription:
        return QStringLiteral("waveform");
    case Kind::file:
        return QStringLiteral("document");
    }
    return {};
}

// The same brace-less text serves as the row id in sections(), as selectedId, and as the string
// activate(QString) turns back into a QUuid.
QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

// Characters of the query once spaces and tabs at both ends are removed.
int trimmedQueryLength(const QString& query)
{
    qsizetype begin = 0;
    qsizetype end = query.size();
    auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && isBlank(query[begin]))
        ++begin;
    while (end > begin && isBlank(query[end - 1]))
        --end;
    // Counts grapheme clusters rather than UTF-16 units, so an emoji made of several code units
    // counts as one; only space and tab are trimmed here, while the search's own trim removes any
    // blank that is not a line break.
    return int(CommandPaletteSearch::characterCount(query.mid(begin, end - begin)));
}

}  // namespace

CommandPaletteModel::CommandPaletteModel(AppState& appState, AnalyticsCapture analytics, QObject* parent)
    : QObject(parent)
    , m_appState(&appState)
    , m_analytics(std::move(analytics))
{
}

// Static so a shortcut or the sidebar can open the palette before any model exists; the event goes
// out before the flag is set, and a null capture only skips the event.
void CommandPaletteModel::open(AppState& appState, const AnalyticsCapture& analytics, const QString& source)
{
    if (analytics)
        analytics(QStringLiteral("command_palette_opened"), {{QStringLiteral("source"), source}});
    appState.setShowCommandPalette(true);
}

QString CommandPaletteModel::sectionTitle(Kind kind)
{
    switch (kind) {
    case Kind::note:
        return QStringLiteral("Notes");
    case Kind::meeting:
        return QStringLiteral("Meetings");
    case Kind::transcription:
        return QStringLiteral("History");
    case Kind::file:
        return QStringLiteral("Files");
    }
    return {};
}

QString CommandPaletteModel::badgeText(Kind kind)
{
    switch (kind) {
    case Kind::note:
        return QStringLiteral("Note");
    case Kind::meeting:
        return QStringLiteral("Meeting");
    case Kind::transcription:
        return QStringLiteral("History");
    case Kind::file:
        return QStringLiteral("File");
    }
    return {};
}

QString CommandPaletteModel::analyticsKind(Kind kind)
{
    switch (kind) {
    case Kind::note:
        return QStringLiteral("note");
    case Kind::meeting:
        return QStringLiteral("meeting");
    case Kind::transcription:
        return QStringLiteral("transcription");
    case Kind::file:
        return QStringLiteral("file");
    }
    return {};
}

void CommandPaletteModel::setQuery(const QString& query)
{
    // Equal text returns early, so QML writing back the same value emits nothing and leaves the
    // highlight alone.
    if (query == m_query)
        return;
    m_query = query;
    emit queryChanged();
    recompute();
}

void CommandPaletteModel::shown()
{
    // The query is unchanged here, so a fresh model with an empty query gets the recent
    // suggestions.
    recompute();
}

void CommandPaletteModel::recompute()
{
    // With AppState gone the old results and highlight stay as they were and no signal fires.
    if (!m_appState)
        return;
    const CommandPaletteSources sources{m_appState->transcriptionHistory(), m_appState->notes(),
                                        m_appState->meetings(), m_appState->fileTranscriptions()};
    m_results = CommandPaletteSearch::results(m_query, sources);
    // Checked against the new list before the highlight changes: results [A,B,C] with B
    // highlighted that become [C,B] after more typing keep B; if B dropped out, C would be
    // highlighted.
    const auto stillListed = std::any_of(m_results.cbegin(), m_results.cend(),
                                         [this](const CommandPaletteResult& r) { return r.id == m_selected; });
    if (m_results.isEmpty())
        m_selected.reset();
    else if (!stillListed)
        m_selected = m_results.first().id;
    // selectionChanged fires even when the highlight did not move.
    emit resultsChanged();
    emit selectionChanged();
}

QVariantList CommandPaletteModel::sections() const
{
    QVariantList sections;
    for (Kind kind : sectionOrder) {
        QVariantList rows;
        for (const CommandPaletteResult& result : m_results) {
            if (result.kind != kind)
                continue;
            rows.append(QVariantMap{
                {QStringLiteral("id"), idText(result.id)},
                {QStringLiteral("title"), result.title},
                {QStringLiteral("snippet"), result.snippet},
                {QStringLiteral("badge"), badgeText(kind)},
                {QStringLiteral("icon"), iconFor(kind)},
            });
        }
        // Kinds with no rows give no section, so QML never gets an empty heading; titles are
        // upper-cased here, so "History" shows as "HISTORY".
        if (!rows.isEmpty())
            sections.append(QVariantMap{{QStringLiteral("title"), sectionTitle(kind).toUpper()},
                                        {QStringLiteral("rows"), rows}});
    }
    return sections;
}

QString CommandPaletteModel::selectedId() const
{
    return m_selected ? idText(*m_selected) : QString();
}

QString CommandPaletteModel::countText() const
{
    const qsizetype count = m_results.size();
    // Singular only for exactly one: 1 gives "1 result", while 0 and 2 give "0 results" and "2
    // results".
    return QString::number(count) + (count == 1 ? QStringLiteral(" result") : QStringLiteral(" results"));
}

QString CommandPaletteModel::emptyText() const
{
    if (m_query.isEmpty())
        return QStringLiteral("Start typing to search");
    // Quotes the query exactly as typed, blanks included, even though the search trims it.
    return QStringLiteral("No matches for \"") + m_query + u'"';
}

QString CommandPaletteModel::emptyIcon() const
{
    return m_query.isEmpty() ? QStringLiteral("command") : QStringLiteral("search");
}

void CommandPaletteModel::moveSelection(int step)
{
    if (m_results.isEmpty())
        return;
    // Stays -1 when nothing is highlighted, so step 1 lands on index 0 and step -1 is clamped to
    // 0.
    qsizetype current = -1;
    for (qsizetype i = 0; i < m_results.size(); ++i) {
        if (m_results[i].id == m_selected)
            current = i;
    }
    // Clamped, not wrapped: with three results and the last one highlighted, step 1 leaves it on
    // index 2.
    const qsizetype next = std::clamp<qsizetype>(current + step, 0, m_results.size() - 1);
    m_selected = m_results[next].id;
    emit selectionChanged();
}

void CommandPaletteModel::activateSelected()
{
    if (m_selected)
        activate(idText(*m_selected));
}

// Does nothing when no current result has that id.
void CommandPaletteModel::activate(const QString& id)
{
    const QUuid uuid(id);
    for (const CommandPaletteResult& result : m_results) {
        if (result.id == uuid) {
            activate(result);
            return;
        }
    }
}

void CommandPaletteModel::activate(const CommandPaletteResult& result)
{
    if (!m_appState)
        return;
    AppState& state = *m_appState;
    // Each kind first records what to focus and then sets the navigation flag; a dictation only
    // navigates to History and names no entry.
    switch (result.kind) {
    case Kind::note:
        state.setActiveNoteId(result.id);
        state.setShouldNavigateToNotes(true);
        break;
    case Kind::meeting:
        state.setPendingMeetingFocus(result.id);
        state.setShouldNavigateToMeetings(true);
        break;
    case Kind::transcription:
        state.setShouldNavigateToHistory(true);
        break;
    case Kind::file:
        state.setPendingFileTranscriptionFocus(result.id);
        state.setShouldNavigateToTranscribe(true);
        break;
    }
    if (m_analytics) {
        // Only the trimmed query's length in characters is reported, never the text itself.
        const int queryLength = trimmedQueryLength(m_query);
        m_analytics(QStringLiteral("command_palette_result_activated"),
                    {{QStringLiteral("kind"), analyticsKind(result.kind)},
                     {QStringLiteral("query_length"), queryLength}});
    }
    // Every activation that gets this far hides the palette after navigation has been requested.
    state.setShowCommandPalette(false);
}

void CommandPaletteModel::close()
{
    if (m_appState)
        m_appState->setShowCommandPalette(false);
}
