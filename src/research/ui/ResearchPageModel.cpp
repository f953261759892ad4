/*
 * Backs the research page's QML with a job list, a detail map for the selected job, and text
 * fields for a new goal and a follow-up. The service comes from the factory the first time
 * pageShown runs, and its jobsChanged and connectionErrorChanged signals are relayed. Polling uses
 * a single-shot timer that is restarted only when a refresh finishes while the same showing is
 * still on screen. startJob, sendFollowUp and cancelSelected clear their input and error, then run
 * a coroutine that on failure restores the text and sets actionError.
 */
#include "research/ui/ResearchPageModel.h"

#include "views/MarkdownInline.h"
#include "research/records/MarkdownReportBlock.h"

#include <QPointer>

namespace {

QString trimmedGoal(const QString& text)
{
    return text.trimmed();  // white space and line breaks at both ends
}

// A row carries ready-made texts for status, tone and cost rather than the raw status and number.
QVariantMap jobRow(const ResearchJob& job)
{
    return {
        {QStringLiteral("id"), job.id},
        {QStringLiteral("goal"), job.goal},
        {QStringLiteral("statusText"), ResearchPageModel::statusText(job.status)},
        {QStringLiteral("statusTone"), ResearchPageModel::statusTone(job.status)},
        {QStringLiteral("costText"), ResearchPageModel::costText(job.costUSD)},
    };
}

QVariantList toVariantList(const QStringList& cells)
{
    QVariantList list;
    for (const QString& cell : cells)
        list.append(cell);
    return list;
}

}  // namespace

ResearchPageModel::ResearchPageModel(ServiceFactory makeService, QObject* parent)
    : QObject(parent)
    , m_makeService(std::move(makeService))
    , m_reportColor(reportColorForTheme(QStringLiteral("ocean")))
{
    // Single-shot, so each poll schedules the next only after its refresh completes (see poll).
    m_pollTimer.setSingleShot(true);
    m_pollTimer.setInterval(defaultPollInterval);
    connect(&m_pollTimer, &QTimer::timeout, this, &ResearchPageModel::poll);
}

ResearchPageModel::~ResearchPageModel() = default;

QVariantList ResearchPageModel::jobs() const
{
    QVariantList rows;
    // Before the first showing, or when the factory gave no service, the list is empty.
    if (!m_service)
        return rows;
    for (const ResearchJob& job : m_service->jobs())
        rows.append(jobRow(job));
    return rows;
}

QString ResearchPageModel::connectionError() const
{
    return m_service ? m_service->connectionError().value_or(QString()) : QString();
}

// Looks the job up by id in the service's current list on each call. Returns null when nothing is
// selected or the id is no longer listed.
const ResearchJob* ResearchPageModel::selectedJob() const
{
    if (!m_service || m_selectedId.isEmpty())
        return nullptr;
    for (const ResearchJob& job : m_service->jobs()) {
        if (job.id == m_selectedId)
            return &job;
    }
    return nullptr;
}

void ResearchPageModel::setSelectedId(const QString& id)
{
    if (id == m_selectedId)
        return;
    m_selectedId = id;
    // Changing the selection discards any draft follow-up written for the previous job.
    m_followUpText.clear();
    emit followUpTextChanged();
    emit selectionChanged();
    emit detailChanged();
}

QVariantMap ResearchPageModel::detail() const
{
    const ResearchJob* job = selectedJob();
    if (!job)
        return {};
    QString placeholder;
    // An empty report shows "Researching…" while the job is queued or running and "No report yet."
    // otherwise. A non-empty report gets an empty placeholder.
    if (job->report.isEmpty())
        placeholder = job->isInProgress() ? QStringLiteral("Researching…") : QStringLiteral("No report yet.");
    // Cancel is offered only while the job is in progress, and sending only once it is not.
    return {
        {QStringLiteral("goal"), job->goal},
        {QStringLiteral("errorText"), job->error.value_or(QString())},
        {QStringLiteral("canCancel"), job->isInProgress()},
        {QStringLiteral("canSend"), !job->isInProgress()},
        {QStringLiteral("placeholder"), placeholder},
        {QStringLiteral("blocks"), blocksFor(job->report)},
    };
}

void ResearchPageModel::setNewGoal(const QString& text)
{
    if (text == m_newGoal)
        return;
    m_newGoal = text;
    emit newGoalChanged();
}

void ResearchPageModel::setFollowUpText(const QString& text)
{
    if (text == m_followUpText)
        return;
    m_followUpText = text;
    emit followUpTextChanged();
}

void ResearchPageModel::setActionError(const QString& text)
{
    if (text == m_actionError)
        return;
    m_actionError = text;
    emit actionErrorChanged();
}

QColor ResearchPageModel::reportColorForTheme(const QString& theme)
{
    struct ThemeColor {
        const char* theme;
        double red, green, blue;
    };
    static constexpr ThemeColor colors[] = {
        {"ocean", 0.0, 0.48, 1.0},  {"sunset", 1.0, 0.45, 0.2},   {"aurora", 0.2, 0.9, 0.5},
        {"lavender", 0.6, 0.4, 0.9}, {"ember", 1.0, 0.3, 0.15},    {"mint", 0.15, 0.85, 0.75},
        {"monochrome", 1.0, 1.0, 1.0}, {"neon", 0.0, 1.0, 0.6},
    };
    for (const ThemeColor& color : colors) {
        if (theme == QLatin1String(color.theme))
            return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue));
    }
    // An unknown theme name falls back to the same colour as "ocean".
    return QColor::fromRgbF(0.0f, 0.48f, 1.0f);
}

void ResearchPageModel::setColorTheme(const QString& theme)
{
    const QColor color = reportColorForTheme(theme);
    // Colours are compared, not names, so switching between two themes of equal colour emits
    // nothing.
    if (color == m_reportColor)
        return;
    m_reportColor = color;
    emit reportColorChanged();
}

void ResearchPageModel::pageShown()
{
    // A second show without a hide in between does nothing. Each real showing bumps m_showing so
    // that refreshes begun in an earlier showing are ignored.
    if (m_shown)
        return;
    m_shown = true;
    ++m_showing;
    // The factory runs at most once per model. A null result stays null and makes available()
    // false from then on.
    if (!m_triedService) {
        m_triedService = true;
        m_service = m_makeService ? m_makeService() : nullptr;
        if (m_service) {
            // A jobs change also refreshes the detail, since the selected job's fields are read
            // from the list.
            connect(m_service.get(), &ResearchJobService::jobsChanged, this, [this] {
                emit jobsChanged();
                emit detailChanged();
            });
            connect(m_service.get(), &ResearchJobService::connectionErrorChanged, this,
                    &ResearchPageModel::connectionErrorChanged);
        }
        emit availableChanged();
    }
    // Polls at once rather than waiting one interval.
    poll();
}

void ResearchPageModel::pageHidden()
{
    m_shown = false;
    // Bumping the count on hide too means a refresh still running from before cannot restart the
    // timer, even if the page is shown again before that refresh ends.
    ++m_showing;
    m_pollTimer.stop();
}

void ResearchPageModel::poll()
{
    // A timeout that fires after a hide does nothing.
    if (!m_shown)
        return;
    if (!m_service) {
        // With no service, only the timer restarts and nothing is fetched.
        m_pollTimer.start();
        return;
    }
    const quint64 showing = m_showing;
    // The guarded pointer and the captured showing let the continuation skip the restart if the
    // model is gone or the showing has changed.
    QPointer<ResearchPageModel> self(this);
    QCoro::connect(m_service->refreshList(), this, [self, showing] {
        // The next poll waits for this one, so polls never overlap.
        if (self && self->m_shown && self->m_showing == showing)
            self->m_pollTimer.start();
    });
}

void ResearchPageModel::startJob()
{
    const QString goal = trimmedGoal(m_newGoal);
    if (goal.isEmpty() || !m_service)
        return;
    // The goal is cleared before the request, so a second press finds it empty and returns.
    // runSubmit restores the goal on failure.
    setNewGoal(QString());
    setActionError(QString());
    // The empty continuation does nothing; failures are handled inside runSubmit.
    QCoro::connect(runSubmit(goal), this, [] {});
}

void ResearchPageModel::sendFollowUp()
{
    const ResearchJob* job = selectedJob();
    const QString text = trimmedGoal(m_followUpText);
    // Follow-ups go only to a selected job that is no longer in progress, matching detail's
    // canSend.
    if (!job || text.isEmpty() || job->isInProgress())
        return;
    // The id is copied so the coroutine holds its own value rather than the pointer into the
    // service's list.
    const QString id = job->id;
    setFollowUpText(QString());
    setActionError(QString());
    QCoro::connect(runFollowUp(id, text), this, [] {});
}

void ResearchPageModel::cancelSelected()
{
    const ResearchJob* job = selectedJob();
    if (!job)
        return;
    const QString id = job->id;
    setActionError(QString());
    QCoro::connect(runCancel(id), this, [] {});
}

QCoro::Task<void> ResearchPageModel::runSubmit(QString goal)
{
    QPointer<ResearchPageModel> self(this);
    // Both pointers are guarded. The failure handling after the await is skipped if the model has
    // been destroyed by then.
    QPointer<ResearchJobService> service(m_service.get());
    if (!service)
        co_return;
    bool failed = false;
    try {
        co_await service->submit(goal);
    } catch (const std::exception&) {
        failed = true;
    }
    // On success nothing more happens here.
    if (!self || !failed)
        co_return;
    // Give the typed goal back unless the user has started another one.
    if (self->m_newGoal.isEmpty())
        self->setNewGoal(goal);
    self->setActionError(QStringLiteral("Couldn't start the research job. Try again."));
}

QCoro::Task<void> ResearchPageModel::runFollowUp(QString id, QString text)
{
    QPointer<ResearchPageModel> self(this);
    QPointer<ResearchJobService> service(m_service.get());
    if (!service)
        co_return;
    bool failed = false;
    try {
        co_await service->followUp(id, text);
    } catch (const std::exception&) {
        failed = true;
    }
    if (!self || !failed)
        co_return;
    // The follow-up text comes back only if the same job is still selected and its box is still
    // empty.
    if (self->m_selectedId == id && self->m_followUpText.isEmpty())
        self->setFollowUpText(text);
    self->setActionError(QStringLiteral("Couldn't send the follow-up. Try again."));
}

QCoro::Task<void> ResearchPageModel::runCancel(QString id)
{
    QPointer<ResearchPageModel> self(this);
    QPointer<ResearchJobService> service(m_service.get());
    if (!service)
        co_return;
    bool failed = false;
    try {
        co_await service->cancel(id);
    } catch (const std::exception&) {
        failed = true;
    }
    if (self && failed)
        self->setActionError(QStringLiteral("Couldn't cancel the research job. Try again."));
}

QString ResearchPageModel::statusText(ResearchJob::Status status)
{
    switch (status) {
    case ResearchJob::Status::queued:
        return QStringLiteral("Queued");
    case ResearchJob::Status::running:
        return QStringLiteral("Researching…");
    case ResearchJob::Status::completed:
        return QStringLiteral("Done");
    case ResearchJob::Status::failed:
        return QStringLiteral("Failed");
    case ResearchJob::Status::cancelled:
        return QStringLiteral("Cancelled");
    }
    return {};
}

QString ResearchPageModel::statusTone(ResearchJob::Status status)
{
    switch (status) {
    case ResearchJob::Status::queued:
        return QStringLiteral("secondary");
    case ResearchJob::Status::running:
        return QStringLiteral("blue");
    case ResearchJob::Status::completed:
        return QStringLiteral("green");
    case ResearchJob::Status::failed:
        return QStringLiteral("red");
    case ResearchJob::Status::cancelled:
        return QStringLiteral("orange");
    }
    return {};
}

QString ResearchPageModel::costText(double costUSD)
{
    // Zero, negative and NaN costs show no text; 1.5 shows "$1.50".
    if (!(costUSD > 0))
        return {};
    return QStringLiteral("$") + QString::number(costUSD, 'f', 2);
}

QVariantList ResearchPageModel::blocksFor(const QString& report)
{
    QVariantList blocks;
    for (const MarkdownReportBlock& block : MarkdownReportBlock::parse(report)) {
        if (block.kind == MarkdownReportBlock::Kind::text) {
            blocks.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("text")},
                                      {QStringLiteral("text"), block.text}});
            continue;
        }
        // The header and every row are padded with empty cells to the widest line. For example, a
        // two-cell header over a three-cell row gives three columns everywhere.
        const qsizetype columns = block.columnCount();
        auto padded = [columns](QStringList cells) {
            while (cells.size() < columns)
                cells.append(QString());
            return toVariantList(cells);
        };
        QVariantList rows;
        for (const QStringList& row : block.rows)
            rows.append(QVariant(padded(row)));
        blocks.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("table")},
                                  {QStringLiteral("header"), padded(block.header)},
                                  {QStringLiteral("rows"), rows},
                                  {QStringLiteral("columns"), int(columns)}});
    }
    return blocks;
}

QString ResearchPageModel::cellHtml(const QString& text)
{
    QString html;
    // Escaping each span before wrapping it keeps a "<" in cell text from becoming markup. The
    // tags nest code inside italic inside bold inside a link.
    for (const MarkdownInline::Span& span : MarkdownInline::parse(text)) {
        QString piece = span.text.toHtmlEscaped();
        if (span.code)
            piece = QStringLiteral("<code>") + piece + QStringLiteral("</code>");
        if (span.emphasized)
            piece = QStringLiteral("<i>") + piece + QStringLiteral("</i>");
        if (span.strong)
            piece = QStringLiteral("<b>") + piece + QStringLiteral("</b>");
        if (!span.link.isEmpty())
            piece = QStringLiteral("<a href=\"") + span.link.toHtmlEscaped() + QStringLiteral("\">") + piece +
                    QStringLiteral("</a>");
        html += piece;
    }
    return html;
}
