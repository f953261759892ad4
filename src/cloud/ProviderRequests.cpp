/*
 * Builds the CloudRequest shapes the provider operations send: bearer-authorized, multipart,
 * compact JSON and GET. It sends them through CloudTransport and turns any non-2xx answer into the
 * provider's classified error. Requests are taken and returned by value, so calls chain, as in
 * authorized(get(url), key).
 */
#include "cloud/ProviderRequests.h"

#include "cloud/CloudTranscriptionService.h"

#include <QJsonDocument>

namespace ProviderRequests {

QByteArray bearer(const QString& key)
{
    // The key goes out as its UTF-8 bytes after "Bearer ".
    return "Bearer " + key.toUtf8();
}

CloudRequest authorized(CloudRequest request, const QString& apiKey)
{
    request.header("Authorization", bearer(apiKey));
    return request;
}

CloudRequest multipartPost(const QUrl& url, const AudioPayload::MultipartForm& form)
{
    CloudRequest request{"POST", url, {}, form.body};
    request.header("Content-Type", form.contentType());
    return request;
}

CloudRequest jsonPost(const QUrl& url, const QJsonObject& body)
{
    CloudRequest request{"POST", url, {}, QJsonDocument(body).toJson(QJsonDocument::Compact)};
    request.header("Content-Type", "application/json");
    return request;
}

CloudRequest get(const QUrl& url)
{
    return CloudRequest{"GET", url, {}, {}};
}

QCoro::Task<QByteArray> sendExpectingSuccess(CloudRequest request, QString provider, QString model,
                                             CloudContext context)
{
    const CloudResponse response = co_await CloudTransport::send(std::move(request), provider, context);
    if (!response.isSuccess())
        throw CloudTranscriptionService::classifyError(response.status, response.body, provider, model);
    co_return response.body;
}

}  // namespace ProviderRequests
