#pragma once

// The HTTP step shared by the language-model back-ends; not for callers.

#include "app/LLMErrorClassifier.h"
#include "cloud/LLMClient.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <QCoro/QCoroTask>

#include <memory>

namespace LLMTransport {

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const;
};
using Reply = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// Starts a POST of the JSON body; the token, when given, aborts it.
Reply post(const QNetworkRequest& request, const QByteArray& body, const LLMContext& context);

// Starts a GET; the token, when given, aborts it.
Reply get(const QNetworkRequest& request, const LLMContext& context);

// Resumes once the reply has finished.
QCoro::Task<> untilFinished(QNetworkReply* reply);

// The request with its time-out: the context's override, else the back-end's.
QNetworkRequest jsonRequest(const QUrl& url, std::chrono::milliseconds timeout, const LLMContext& context);

// The URL error a reply that ended without an HTTP answer stands for: an
// abort by the transfer time-out is a time-out, one by the token a
// cancellation.
URLError urlErrorOf(const QNetworkReply& reply, const LLMContext& context);

// The HTTP status, or 0 when the answer was not HTTP.
int statusOf(const QNetworkReply& reply);

// Whether a finished reply brought no whole HTTP answer: no status line, or a
// body that broke off in transport after a good one.
bool endedWithoutAnswer(const QNetworkReply& reply);

// Bytes as text; nothing when they are not valid UTF-8.
std::optional<QString> strictUtf8(const QByteArray& bytes);

// "[LLMClient] <provider> error (HTTP <status>)"
void logHttpError(LLMProvider provider, int status);

}  // namespace LLMTransport
