/*
 * Backs the summary tab of one meeting. It reads the meeting's summary file off the main thread,
 * shows that markdown or the stored summary's sections, and writes edits back through
 * MeetingFileActions after a debounce. AppState's meetingsChanged reloads the file only when the
 * summary path or one-liner changed, and not at all while editing. m_onDisk holds the text last
 * known on disk and is each save's base.
 */
#include "meetings/ui/MeetingSummaryTab.h"

#include "app/AppState.h"
#include "base/records/JsonValues.h"
#include "meetings/ui/MeetingFileActions.h"
#include "meetings/ui/MeetingTexts.h"

#include <QFile>
#include <QStringDecoder>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

namespace {

QFuture<std::optional<QString>> readOffThread(QString path)
{
    // Runs on the global pool. A file that can't be opened or isn't valid UTF-8 reads as nullopt,
    // which the tab shows as failed.
    return QtConcurrent::run([path]() -> std::optional<QString> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(file.readAll());
        if (decoder.hasError())
            return std::nullopt;
        return text;
    });
}

}  // namespace

MeetingSummaryTab::MeetingSummaryTab(AppState& state, const MeetingsServices& services, MeetingFileActions& files,
                                     const QUuid& meetingId, QObject* parent)
    : QObject(parent), m_state(&state), m_services(services), m_files(&files), m_id(meetingId)
{
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(services.timing.summarySaveDelay);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] {
        if (m_markdown)
            save(*m_markdown);
    });
    connect(&state, &AppState::meetingsChanged, this, &MeetingSummaryTab::reloadIfChanged);
    m_meeting = state.meeting(meetingId);
    load();
}

MeetingSummaryTab::~MeetingSummaryTab()
{
    // A save still waiting on the debounce is sent at once, with no callback since the tab is
    // going.
    if (m_saveTimer.isActive() && m_markdown && m_files && m_meeting && m_meeting->summaryFilePath)
        m_files->saveSummary(m_id, *m_markdown, m_onDisk, {});
}

QString MeetingSummaryTab::state() const
{
    // The order decides the state. A meeting with both a file path and a stored summary shows
    // "loading", not "fallback", until its read lands.
    if (m_markdown)
        return QStringLiteral("markdown");
    if (m_loadFailed)
        return QStringLiteral("failed");
    if (m_meeting && m_meeting->summaryFilePath)
        return QStringLiteral("loading");
    if (m_meeting && m_meeting->summary)
        return QStringLiteral("fallback");
    return QStringLiteral("empty");
}

QVariantList MeetingSummaryTab::sectionsOf(const MeetingSummary& summary)
{
    const std::pair<const char*, std::pair<const char*, const QStringList*>> table[] = {
        {"Key Decisions", {"accent", &summary.keyDecisions}},
        {"Action Items", {"orange", &summary.actionItems}},
        {"Discussion Topics", {"purple", &summary.discussionTopics}},
        {"Follow-ups", {"pink", &summary.followUps}},
    };
    QVariantList sections;
    // Sections keep the table's order and empty lists are skipped, so a summary with only action
    // items gives one orange section.
    for (const auto& [heading, entry] : table) {
        if (entry.second->isEmpty())
            continue;
        sections.append(QVariantMap{{QStringLiteral("heading"), QString::fromLatin1(heading)},
                                    {QStringLiteral("color"), QString::fromLatin1(entry.first)},
                                    {QStringLiteral("items"), *entry.second}});
    }
    return sections;
}

QVariantList MeetingSummaryTab::fallbackSections() const
{
    return m_meeting && m_meeting->summary ? sectionsOf(*m_meeting->summary) : QVariantList();
}

void MeetingSummaryTab::load()
{
    ++m_generation;
    m_loadFailed = false;
    const std::optional<QString> path = m_meeting ? m_meeting->summaryFilePath : std::nullopt;
    if (path) {
        // The shown text isn't cleared here, so a reload keeps the old markdown until read()
        // replaces it. A path that outputFile rejects counts as a failed load.
        if (const std::optional<QString> file = MeetingTexts::outputFile(m_state->summaryDirectory(), *path)) {
            read(*file, m_generation);
            emit changed();
            return;
        }
    }
    m_markdown.reset();
    m_onDisk.reset();
    m_loadFailed = path.has_value();
    emit changed();
}

QCoro::Task<void> MeetingSummaryTab::read(QString file, quint64 generation)
{
    QPointer<MeetingSummaryTab> self(this);
    QFuture<std::optional<QString>> reading = readOffThread(file);
    const std::optional<QString> text = co_await reading;
    if (!self || generation != m_generation)
        co_return;
    m_markdown = text;
    m_onDisk = text;
    m_loadFailed = !text;
    emit changed();
}

void MeetingSummaryTab::reloadIfChanged()
{
    const std::optional<MeetingEntry> now = m_state->meeting(m_id);
    const bool keyChanged = !now || !m_meeting || now->summaryFilePath != m_meeting->summaryFilePath
        || now->oneLiner != m_meeting->oneLiner;
    // While editing, the new record is ignored entirely; toggleEdit takes it up later without
    // reloading the file.
    if (m_isEditing)
        return;
    m_meeting = now;
    if (keyChanged)
        load();
    else
        emit changed();
}

void MeetingSummaryTab::toggleEdit()
{
    if (!m_isEditing) {
        m_atEditStart = m_markdown;
        m_isEditing = true;
        emit changed();
        return;
    }
    // The debounce is cancelled and the save done now, so leaving edit never waits on the timer.
    m_saveTimer.stop();
    if (m_markdown)
        save(*m_markdown);
    if (m_markdown != m_atEditStart && m_services.analytics)
        m_services.analytics(QStringLiteral("meeting_summary_edited"),
                             {{QStringLiteral("meeting_id"), wendle::json::uuidText(m_id)}});
    m_atEditStart.reset();
    m_isEditing = false;
    // Changes that arrived while editing are taken up now.
    const std::optional<MeetingEntry> now = m_state->meeting(m_id);
    if (now)
        m_meeting = now;
    emit changed();
}

void MeetingSummaryTab::setEditedText(const QString& text)
{
    if (m_markdown == text)
        return;
    m_markdown = text;
    // Each change restarts the timer, so steady typing saves only once it pauses.
    m_saveTimer.start();
    emit changed();
}

void MeetingSummaryTab::save(const QString& text)
{
    // A meeting with no summary file has nowhere to save to, so edits stay only in memory.
    if (!m_files || !m_meeting || !m_meeting->summaryFilePath)
        return;
    QPointer<MeetingSummaryTab> self(this);
    // The file actions know their own earlier writes, so a save queued behind
    // another, or after a failed one, compares against what truly landed.
    m_files->saveSummary(m_id, text, m_onDisk, [self, text](MeetingFileActions::SummarySave outcome) {
        if (self)
            self->onSaved(text, outcome.keptAs, outcome.written);
    });
}

void MeetingSummaryTab::onSaved(const QString& text, const QString& keptAs, bool written)
{
    // Only a write that landed moves the on-disk base; a failed one leaves the old base for the
    // next save.
    if (written)
        m_onDisk = text;
    if (!keptAs.isEmpty()) {
        m_notice = QStringLiteral("A new summary arrived while you were editing; it was kept as ") + keptAs + QLatin1Char('.');
        emit changed();
    }
}
