/*
 * Wraps Qt network calls for the language-model back-ends. post and get start a reply on the
 * context's manager or the shared one, tie it to the cancellation token, and hand it back in a
 * Reply whose deleter disconnects and aborts it. Callers co_await untilFinished, then check
 * endedWithoutAnswer before turning the reply into a URLError or reading its status and body.
 */
#include "cloud/LLMTransport.h"

#include "base/WendleLog.h"
#include "cloud/CancellationToken.h"
#include "cloud/CloudContext.h"
#include "cloud/CloudTransport.h"
#include "cloud/SignalLatch.h"

#include <QNetworkAccessManager>
#include <QStringDecoder>

namespace LLMTransport {

void ReplyDeleter::operator()(QNetworkReply* reply) const
{
    // Disconnecting first keeps the abort's own signals from reaching the owner's slots;
    // deleteLater defers the destruction to the event loop.
    reply->disconnect();
    reply->abort();
    reply->deleteLater();
}

QCoro::Task<> untilFinished(QNetworkReply* reply)
{
    // A reply that has already finished returns at once: its finished signal came before the latch
    // connected and would never be seen.
    if (reply->isFinished())
        co_return;
    SignalLatch latch;
    QObject::connect(reply, &QNetworkReply::finished, &latch, &SignalLatch::fire);
    co_await latch.fired();
}

QNetworkRequest jsonRequest(const QUrl& url, std::chrono::milliseconds timeout, const LLMContext& context)
{
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/json");
    // The context override wins, so a requestTimeout of 30 s over a back-end's 10 s gives 30000
    // ms.
    request.setTransferTimeout(static_cast<int>(context.requestTimeout.value_or(timeout).count()));
    return request;
}

namespace {

Reply cancellable(Reply reply, const LLMContext& context)
{
    // A token that is already cancelled aborts the reply at once; otherwise its cancelled signal
    // aborts the reply later.
    if (context.cancel) {
        if (context.cancel->isCancelled())
            reply->abort();
        else
            QObject::connect(context.cancel.get(), &CancellationToken::cancelled, reply.get(), &QNetworkReply::abort);
    }
    return reply;
}

QNetworkAccessManager* networkOf(const LLMContext& context)
{
    return context.network ? context.network.data() : sharedNetworkManager();
}

}  // namespace

Reply post(const QNetworkRequest& request, const QByteArray& body, const LLMContext& context)
{
    return cancellable(Reply(networkOf(context)->post(request, body)), context);
}

Reply get(const QNetworkRequest& request, const LLMContext& context)
{
    return cancellable(Reply(networkOf(context)->get(request)), context);
}

URLError urlErrorOf(const QNetworkReply& reply, const LLMContext& context)
{
    const bool cancelled = context.cancel && context.cancel->isCancelled();
    // OperationCanceledError without a cancelled token means the transfer time-out aborted the
    // reply, so it becomes timedOut. A token cancel and every other error map through the
    // transport error.
    if (reply.error() == QNetworkReply::OperationCanceledError && !cancelled)
        return {URLError::timedOut};
    return URLError::fromNetworkError(CloudTransport::transportError(reply));
}

int statusOf(const QNetworkReply& reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? status.toInt() : 0;
}

bool endedWithoutAnswer(const QNetworkReply& reply)
{
    return (statusOf(reply) == 0 && reply.error() != QNetworkReply::NoError) || CloudTransport::brokeOffInTransport(reply);
}

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

void logHttpError(LLMProvider provider, int status)
{
    WendleLog::log(QStringLiteral("[LLMClient] %1 error (HTTP %2)").arg(LLMProviders::rawValue(provider)).arg(status));
}

}  // namespace LLMTransport
