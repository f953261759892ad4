#pragma once

#include "FakeHttpServer.h"
#include "support/TelemetryService.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// A fake usage-data ingestion endpoint on 127.0.0.1 and the events it has
// received.
class FakeIngest {
public:
    FakeIngest() { server.route("POST", QStringLiteral("/batch"), {wendle::test::FakeResponse::json(200, "{}")}); }

    AnalyticsClientConfig config(int batchSize = 50, std::chrono::milliseconds interval = std::chrono::milliseconds(20))
    {
        AnalyticsClientConfig c;
        c.endpoint = endpoint();
        c.projectKey = QStringLiteral("phc_test_key");
        c.distinctId = QStringLiteral("install-1");
        c.batchSize = batchSize;
        c.flushInterval = interval;
        c.retryDelay = std::chrono::milliseconds(20);
        return c;
    }
    QUrl endpoint() const
    {
        QUrl url = server.baseUrl();
        url.setPath(QStringLiteral("/batch"));
        return url;
    }
    // Makes the usage-data client post here.
    void install(AnalyticsClientConfig c) { TelemetryService::installClient(std::make_unique<AnalyticsClient>(c)); }

    QList<QJsonObject> batches() const
    {
        QList<QJsonObject> out;
        for (const auto& request : server.requestsTo("POST", QStringLiteral("/batch")))
            out << QJsonDocument::fromJson(request.body).object();
        return out;
    }
    QList<QJsonObject> events() const
    {
        QList<QJsonObject> out;
        for (const QJsonObject& batch : batches())
            for (const QJsonValue& event : batch.value(QStringLiteral("events")).toArray())
                out << event.toObject();
        return out;
    }
    QStringList eventNames() const
    {
        QStringList names;
        for (const QJsonObject& event : events())
            names << event.value(QStringLiteral("event")).toString();
        return names;
    }
    bool waitForEvent(const QString& name)
    {
        return wendle::test::waitUntil([&] { return eventNames().contains(name); });
    }

    wendle::test::FakeHttpServer server;
};
