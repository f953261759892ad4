#pragma once

// Helpers shared by the provider request operations; not for callers.
//
// GCC 12 may destroy a temporary of a co_await expression twice, so the
// coroutines of this folder build requests, names and URLs into local
// variables first and co_await only on those.

#include "cloud/AudioPayload.h"
#include "cloud/CloudTransport.h"

#include <QJsonObject>

#include <QCoro/QCoroTask>

namespace ProviderRequests {

QByteArray bearer(const QString& key);
// The request with an "Authorization: Bearer <key>" header.
CloudRequest authorized(CloudRequest request, const QString& apiKey);

// A POST with the form as body and its multipart content type.
CloudRequest multipartPost(const QUrl& url, const AudioPayload::MultipartForm& form);
// A POST of a compact JSON object.
CloudRequest jsonPost(const QUrl& url, const QJsonObject& body);
CloudRequest get(const QUrl& url);

// Sends the request and returns the body of a 2xx answer; any other status
// throws the classified error for the provider and model names.
QCoro::Task<QByteArray> sendExpectingSuccess(CloudRequest request, QString provider, QString model,
                                             CloudContext context);

}  // namespace ProviderRequests
