/*
 * Queues analytics events from any thread and posts them to the configured endpoint in JSON
 * batches. capture appends under m_lock, drops the oldest events beyond maxQueued, and asks the
 * client's own thread to flush at once when a batch is full, or to start the flush timer
 * otherwise; m_flushRequested keeps at most one non-urgent request pending. flush moves up to
 * batchSize events into the in-flight list and posts them. onReplyFinished clears that list on
 * success or when giving up, retries after retryDelay otherwise, and then continues with what is
 * queued. The queue, opt-out flag and request flag sit under the mutex, while capture and optOut
 * reach the timer, reply and in-flight list only through invokeMethod.
 */
#include "support/AnalyticsClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

// The network manager is a child of the client and is deleted with it.
AnalyticsClient::AnalyticsClient(AnalyticsClientConfig config, QObject* parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_network(new QNetworkAccessManager(this))
{
    // Single-shot, so each start leads to exactly one flush.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &AnalyticsClient::flush);
}

// Disconnecting before abort keeps the finished signal from reaching onReplyFinished on an object
// being destroyed.
AnalyticsClient::~AnalyticsClient()
{
    if (m_inFlight) {
        m_inFlight->disconnect(this);
        m_inFlight->abort();
    }
}

void AnalyticsClient::capture(const QString& event, const QVariantMap& properties)
{
    // With no endpoint, events are dropped without taking the lock.
    if (!hasEndpoint())
        return;
    bool full = false;
    {
        const std::lock_guard guard(m_lock);
        if (m_optedOut)
            return;
        m_queue.push_back(Event{event, properties, QDateTime::currentMSecsSinceEpoch()});
        // Drops the oldest events first: with maxQueued 100, the 101st event pushes out the first.
        while (int(m_queue.size()) > m_config.maxQueued)
            m_queue.pop_front();
        full = int(m_queue.size()) >= m_config.batchSize;
        // A request already pending is enough unless the queue is full. A full queue always posts
        // another request, so with batchSize 20 the 20th event is sent at once instead of waiting
        // for the timer.
        if (m_flushRequested && !full)
            return;
        m_flushRequested = true;
    }
    // The timer and the network belong to the client's thread.
    QMetaObject::invokeMethod(
        this, [this, full] { full ? flush() : scheduleFlush(); }, Qt::QueuedConnection);
}

// Does nothing while the timer runs or a reply is pending; the end of the reply picks up the
// queue.
void AnalyticsClient::scheduleFlush()
{
    if (!m_timer.isActive() && !m_inFlight)
        m_timer.start(m_config.flushInterval);
}

// Only clears the flag. Events dropped while opted out stay lost.
void AnalyticsClient::optIn()
{
    const std::lock_guard guard(m_lock);
    m_optedOut = false;
}

void AnalyticsClient::optOut()
{
    {
        const std::lock_guard guard(m_lock);
        m_optedOut = true;
        m_queue.clear();
        m_flushRequested = false;
    }
    // AutoConnection runs the lambda directly on the client's thread and queues it from any other.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_timer.stop();
            // Clearing the in-flight list first makes the aborted reply's handler return early,
            // without emitting.
            m_inFlightEvents.clear();
            if (m_inFlight)
                m_inFlight->abort();
        },
        Qt::AutoConnection);
}

bool AnalyticsClient::isOptedOut() const
{
    const std::lock_guard guard(m_lock);
    return m_optedOut;
}

int AnalyticsClient::queuedCount() const
{
    const std::lock_guard guard(m_lock);
    return int(m_queue.size());
}

void AnalyticsClient::flush()
{
    if (m_inFlight)
        return;  // the reply's end sends what is left
    m_timer.stop();
    // A non-empty in-flight list means a retry: the same batch is sent again and the attempt count
    // continues. Otherwise a new batch is taken and the count restarts.
    if (m_inFlightEvents.empty()) {
        const std::lock_guard guard(m_lock);
        m_flushRequested = false;
        if (m_optedOut || m_queue.empty())
            return;
        // With 7 queued and batchSize 20, all 7 go into this batch.
        const auto count = std::min<size_t>(m_queue.size(), size_t(m_config.batchSize));
        m_inFlightEvents.assign(m_queue.begin(), m_queue.begin() + qsizetype(count));
        m_queue.erase(m_queue.begin(), m_queue.begin() + qsizetype(count));
        m_attempts = 0;
    }

    QJsonArray events;
    for (const Event& event : m_inFlightEvents) {
        events.append(QJsonObject{
            {QStringLiteral("event"), event.name},
            {QStringLiteral("properties"), QJsonObject::fromVariantMap(event.properties)},
            {QStringLiteral("timestamp"),
             QDateTime::fromMSecsSinceEpoch(event.timestampMs, Qt::UTC).toString(Qt::ISODateWithMs)},
            {QStringLiteral("distinct_id"), m_config.distinctId},
        });
    }
    const QJsonObject batch{{QStringLiteral("key"), m_config.projectKey}, {QStringLiteral("events"), events}};

    QNetworkRequest request(m_config.endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(30000);
    // Counted on every post, including the first, so maxAttempts is the total number of sends.
    ++m_attempts;
    m_inFlight = m_network->post(request, QJsonDocument(batch).toJson(QJsonDocument::Compact));
    connect(m_inFlight, &QNetworkReply::finished, this, &AnalyticsClient::onReplyFinished);
}

void AnalyticsClient::onReplyFinished()
{
    QNetworkReply* reply = m_inFlight;
    m_inFlight = nullptr;
    if (!reply)
        return;
    reply->deleteLater();
    if (m_inFlightEvents.empty())
        return;  // opted out while it was on its way
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const int count = int(m_inFlightEvents.size());
    // Success requires both no network error and a 2xx status.
    if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
        m_inFlightEvents.clear();
        emit batchSent(count);
    } else if (m_attempts >= m_config.maxAttempts || (status >= 400 && status < 500 && status != 429)) {
        m_inFlightEvents.clear();
        emit batchDropped(count);
    } else {
        // The in-flight events are kept, so the timer's flush resends them.
        m_timer.start(m_config.retryDelay);
        return;
    }
    bool more = false;
    {
        const std::lock_guard guard(m_lock);
        // Continues only if events are waiting and the user has not opted out.
        more = !m_queue.empty() && !m_optedOut;
        if (more)
            m_flushRequested = true;
    }
    if (more)
        int(queuedCount()) >= m_config.batchSize ? flush() : scheduleFlush();
}
