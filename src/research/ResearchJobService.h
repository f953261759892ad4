#pragma once

#include "research/ResearchAPI.h"

#include <QHash>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

struct AgentConfig;
class NotificationCenter;
class QNetworkAccessManager;

// The research page's model of the research service: the job list of the
// latest refresh, a connection message, and the memory of what earlier
// refreshes saw, so that a job that has just completed is announced once.
// Lives on the main thread; nothing is saved.
class ResearchJobService : public QObject {
    Q_OBJECT
public:
    using CompletionAction = std::function<void(const ResearchJob&)>;

    static inline const QString researchModel = QStringLiteral("claude-sonnet-5-5");
    // The "Research ready" notice's category; its user info holds "jobId".
    static inline const QString notificationCategory = QStringLiteral("research");
    static inline const QString unreachableMessage =
        QStringLiteral("Can't reach the research service — is the proxy running?");

    ResearchJobService(std::shared_ptr<ResearchAPI> api, QString model, CompletionAction onCompleted,
                       QObject* parent = nullptr);

    // A service over HTTP at the configuration's proxy address; none when the
    // configuration has no usable address. Completions post a notice.
    static std::unique_ptr<ResearchJobService> fromConfig(const AgentConfig& config, QNetworkAccessManager* network,
                                                          NotificationCenter* notifications);

    // Posts "Research ready" with the job's goal. The notice names the job, so
    // a later notice for the same job takes the earlier one's place.
    static void postNotification(NotificationCenter& notifications, const ResearchJob& job);

    const QList<ResearchJob>& jobs() const { return m_jobs; }
    const std::optional<QString>& connectionError() const { return m_connectionError; }

    // Never throws: a failure becomes the connection message.
    QCoro::Task<void> refreshList();
    // The operations throw what the client throws; only success refreshes.
    QCoro::Task<QString> submit(QString goal);
    QCoro::Task<void> followUp(QString id, QString text);
    QCoro::Task<void> cancel(QString id);

signals:
    void jobsChanged();
    void connectionErrorChanged();

private:
    void apply(const QList<ResearchJob>& jobs);
    void setConnectionError(std::optional<QString> message);

    std::shared_ptr<ResearchAPI> m_api;
    QString m_model;
    CompletionAction m_onCompleted;
    QList<ResearchJob> m_jobs;
    std::optional<QString> m_connectionError;
    QHash<QString, ResearchJob::Status> m_lastStatus;
    QHash<QString, double> m_lastUpdatedAt;
    // Refreshes are numbered as they start; a reply older than the one
    // applied last is dropped, so a slow reply never rolls the list back.
    quint64 m_refreshesStarted = 0;
    quint64 m_lastApplied = 0;
};
