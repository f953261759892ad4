#pragma once

#include "research/ResearchAPI.h"

#include <QJsonObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

// The research service over HTTP with JSON bodies. Holds no state beyond its
// address and client, so any number of requests may be in flight.
class HTTPResearchAPI : public ResearchAPI {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{30'000};

    HTTPResearchAPI(QUrl baseURL, QNetworkAccessManager* network,
                    std::chrono::milliseconds timeout = defaultTimeout);

    QCoro::Task<QString> submit(QString goal, QString model) override;
    QCoro::Task<QList<ResearchJob>> list() override;
    QCoro::Task<void> followUp(QString id, QString text) override;
    QCoro::Task<void> cancel(QString id) override;

    // The base URL with the path segments appended, each segment encoded on
    // its own so that a "/" inside a job id stays inside its segment.
    QUrl urlFor(const QStringList& segments) const;

private:
    QCoro::Task<QByteArray> send(QUrl url, QByteArray method, std::optional<QJsonObject> body);

    QUrl m_baseURL;
    QPointer<QNetworkAccessManager> m_network;
    std::chrono::milliseconds m_timeout;
};
