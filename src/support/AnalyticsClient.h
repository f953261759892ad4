#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <deque>
#include <mutex>

class QNetworkAccessManager;
class QNetworkReply;

// How the analytics client sends: where, as whom, and how it batches.
struct AnalyticsClientConfig {
    QUrl endpoint;        // empty: every capture is dropped
    QString projectKey;
    QString distinctId;   // this install's random id
    int batchSize = 50;
    std::chrono::milliseconds flushInterval{30000};
    int maxQueued = 1000;  // the oldest events give way beyond this
    int maxAttempts = 3;
    std::chrono::milliseconds retryDelay{5000};
};

// Our own product-analytics client. Captures from any thread go into a bounded
// queue in memory; the client's thread posts them as JSON batches of
// {"key", "events": [{"event", "properties", "timestamp", "distinct_id"}]}
// once a batch is full or the interval has passed, retrying a failed batch a
// few times. Nothing is written to disk and nothing is flushed at quit.
class AnalyticsClient : public QObject {
    Q_OBJECT
public:
    explicit AnalyticsClient(AnalyticsClientConfig config, QObject* parent = nullptr);
    ~AnalyticsClient() override;

    // Any thread. Dropped while opted out or without an endpoint.
    void capture(const QString& event, const QVariantMap& properties);

    // Opting out empties the queue and aborts the batch being posted.
    void optIn();
    void optOut();
    bool isOptedOut() const;

    bool hasEndpoint() const { return !m_config.endpoint.isEmpty(); }
    int queuedCount() const;

signals:
    // A batch was accepted (2xx) or given up; tests wait on these.
    void batchSent(int eventCount);
    void batchDropped(int eventCount);

private:
    struct Event {
        QString name;
        QVariantMap properties;
        qint64 timestampMs = 0;  // since the epoch, UTC
    };
    void flush();
    void scheduleFlush();
    void onReplyFinished();

    const AnalyticsClientConfig m_config;
    mutable std::mutex m_lock;  // guards m_queue and m_optedOut
    std::deque<Event> m_queue;
    bool m_optedOut = false;
    bool m_flushRequested = false;

    // Client thread only.
    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_inFlight;
    std::deque<Event> m_inFlightEvents;
    int m_attempts = 0;
    QTimer m_timer;
};
