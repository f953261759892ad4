/*
 * Keeps the research page's job list in step with the service and announces completions. Every
 * operation ends in refreshList, which numbers itself, awaits the client's list, drops stale
 * replies and hands fresh ones to apply. apply compares each job with what the previous refresh
 * recorded before overwriting that record, then updates the list and clears the connection
 * message.
 */
#include "research/ResearchJobService.h"

#include "platform/desktop/NotificationCenter.h"
#include "research/AgentConfig.h"
#include "research/HTTPResearchAPI.h"

#include <QPointer>

ResearchJobService::ResearchJobService(std::shared_ptr<ResearchAPI> api, QString model, CompletionAction onCompleted,
                                       QObject* parent)
    : QObject(parent)
    , m_api(std::move(api))
    , m_model(std::move(model))
    , m_onCompleted(std::move(onCompleted))
{
}

std::unique_ptr<ResearchJobService> ResearchJobService::fromConfig(const AgentConfig& config,
                                                                   QNetworkAccessManager* network,
                                                                   NotificationCenter* notifications)
{
    const std::optional<QUrl> base = config.proxyURL();
    // No service without a proxy URL that parses as http or https; the model handed on is the
    // researchModel constant, not the configuration's model.
    if (!base)
        return nullptr;
    // Held through QPointer, so a completion arriving after the center is destroyed is skipped
    // instead of posted.
    QPointer<NotificationCenter> center(notifications);
    auto announce = [center](const ResearchJob& job) {
        if (center)
            postNotification(*center, job);
    };
    return std::make_unique<ResearchJobService>(std::make_shared<HTTPResearchAPI>(*base, network), researchModel,
                                                std::move(announce));
}

void ResearchJobService::postNotification(NotificationCenter& notifications, const ResearchJob& job)
{
    UserNotification notice;
    notice.category = notificationCategory;
    notice.title = QStringLiteral("Research ready");
    notice.body = job.goal;
    notice.userInfo.insert(QStringLiteral("jobId"), job.id);
    notice.identifier = QStringLiteral("research:") + job.id;
    notifications.post(notice);
}

QCoro::Task<void> ResearchJobService::refreshList()
{
    // Refreshes 1 and 2 start, 2 answers first and is applied, then 1 answers and is dropped since
    // 1 < 2. The local copy of the client outlives this object across the suspension, and self is
    // checked before any member is read.
    const quint64 number = ++m_refreshesStarted;
    const std::shared_ptr<ResearchAPI> api = m_api;
    QPointer<ResearchJobService> self(this);
    std::optional<QList<ResearchJob>> fetched;
    try {
        fetched = co_await api->list();
    } catch (const std::exception&) {
        fetched.reset();
    }
    if (!self || number < m_lastApplied)
        co_return;
    m_lastApplied = number;
    if (!fetched) {
        setConnectionError(unreachableMessage);
        co_return;
    }
    apply(*fetched);
}

void ResearchJobService::apply(const QList<ResearchJob>& jobs)
{
    for (const ResearchJob& job : jobs) {
        // Only jobs a previous refresh recorded can be announced, so the first refresh and jobs
        // first seen already completed stay silent. A job is announced when it was not completed
        // before (running, then completed), or again when still completed with a changed updatedAt
        // (10, then 12).
        if (job.status != ResearchJob::Status::completed || !m_lastStatus.contains(job.id))
            continue;
        const bool wasCompleted = m_lastStatus.value(job.id) == ResearchJob::Status::completed;
        const bool sameStamp = m_lastUpdatedAt.contains(job.id) && m_lastUpdatedAt.value(job.id) == job.updatedAt;
        if (!wasCompleted || !sameStamp) {
            if (m_onCompleted)
                m_onCompleted(job);
        }
    }
    // Recorded only after the announcement pass so that pass compares against the previous
    // refresh; a job missing from this reply keeps its earlier entry.
    for (const ResearchJob& job : jobs) {
        m_lastStatus.insert(job.id, job.status);
        m_lastUpdatedAt.insert(job.id, job.updatedAt);
    }
    if (jobs != m_jobs) {
        m_jobs = jobs;
        emit jobsChanged();
    }
    setConnectionError(std::nullopt);
}

void ResearchJobService::setConnectionError(std::optional<QString> message)
{
    if (message == m_connectionError)
        return;
    m_connectionError = std::move(message);
    emit connectionErrorChanged();
}

QCoro::Task<QString> ResearchJobService::submit(QString goal)
{
    const std::shared_ptr<ResearchAPI> api = m_api;
    const QString model = m_model;
    QPointer<ResearchJobService> self(this);
    // A client exception reaches the caller with no refresh; on success the refresh is awaited
    // first, so jobs() already holds the new job when the id comes back.
    const QString id = co_await api->submit(goal, model);
    if (self)
        co_await self->refreshList();
    co_return id;
}

QCoro::Task<void> ResearchJobService::followUp(QString id, QString text)
{
    const std::shared_ptr<ResearchAPI> api = m_api;
    QPointer<ResearchJobService> self(this);
    co_await api->followUp(id, text);
    if (self)
        co_await self->refreshList();
}

QCoro::Task<void> ResearchJobService::cancel(QString id)
{
    const std::shared_ptr<ResearchAPI> api = m_api;
    QPointer<ResearchJobService> self(this);
    co_await api->cancel(id);
    if (self)
        co_await self->refreshList();
}
