/*
 * Runs the cloud providers' HTTP calls. synthesize() starts a self-owning Synthesis that posts the
 * request, streams a successful body into the event stream in fixed-size chunks and, on a
 * transient error, waits a back-off on the context's clock before posting again; it deletes itself
 * once the stream ends, fails or is cancelled. errorForStatus() and bodyText() turn error
 * responses into provider errors and loggable text, get() makes a short one-shot request, and the
 * voice-list cache answers only while its list is under a day old.
 */
#include "tts/providers/TTSHttp.h"

#include "base/WendleLog.h"
#include "cloud/CancellationToken.h"
#include "cloud/CloudClock.h"
#include "cloud/CloudTransport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>

#include <QCoro/QCoroTask>

#include <chrono>

namespace {

// Indexed by the 0-based number of the failed attempt, so it needs at least TTSHttp::attempts - 1
// entries.
const std::chrono::milliseconds backOffs[] = {std::chrono::milliseconds(1000), std::chrono::milliseconds(4000)};

QString tag(TTSProviderID provider)
{
    return QStringLiteral("TTS.") + TTSProviderIDs::rawValue(provider);
}


// One synthesis: its attempts, the body streamed into the consumer's stream.
// Deletes itself when the stream has its end.
class Synthesis : public QObject {
public:
    Synthesis(TTSCloudContext context, TTSProviderID provider, QNetworkRequest request, QByteArray body,
              std::shared_ptr<TTSEventStream> stream)
        : m_context(std::move(context)),
          m_provider(provider),
          m_request(std::move(request)),
          m_body(std::move(body)),
          m_stream(std::move(stream)),
          m_cancel(std::make_shared<CancellationToken>())
    {
        // Sixty seconds without data aborts the transfer, which onFinished then sorts as a
        // timeout.
        m_request.setTransferTimeout(60000);
        connect(m_stream.get(), &TTSEventStream::cancelRequested, this, [this] {
            // With a reply open, the abort leads to onFinished, which deletes the object; during a
            // back-off deletion is left to afterBackOff; otherwise nothing else would delete it,
            // so it goes here.
            m_cancel->cancel();
            if (m_reply)
                m_reply->abort();
            else if (!m_waiting)
                deleteLater();
        });
    }

    void attempt()
    {
        if (m_stream->isCancelled()) {
            deleteLater();
            return;
        }
        WendleLog::log(tag(m_provider) + QStringLiteral(": POST ") + m_request.url().toString());
        // Each attempt starts with no status and an empty buffer, so nothing of an earlier error
        // body carries over.
        m_status = 0;
        m_buffer.clear();
        m_reply = m_context.network->post(m_request, m_body);
        connect(m_reply, &QNetworkReply::readyRead, this, &Synthesis::onReadable);
        connect(m_reply, &QNetworkReply::finished, this, &Synthesis::onFinished);
    }

    void afterBackOff()
    {
        m_waiting = false;
        if (m_stream->isCancelled()) {
            deleteLater();
            return;
        }
        ++m_attempt;
        attempt();
    }

private:
    bool readStatus()
    {
        // Until the headers arrive the status is missing and nothing is read, so the data stays in
        // the reply for a later call.
        if (m_status != 0)
            return true;
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || status.toInt() <= 0)
            return false;
        m_status = status.toInt();
        WendleLog::log(tag(m_provider) + QStringLiteral(": HTTP ") + QString::number(m_status));
        return true;
    }

    void onReadable()
    {
        if (!readStatus())
            return;
        // An error body is kept only up to errorBodyBytes for the message; the rest is read and
        // dropped so the reply stops holding it.
        if (m_status >= 400) {
            if (m_buffer.size() < TTSHttp::errorBodyBytes)
                m_buffer += m_reply->read(TTSHttp::errorBodyBytes - m_buffer.size());
            m_reply->readAll();
            return;
        }
        m_buffer += m_reply->readAll();
        // Audio goes out in pieces of exactly chunkBytes: if it were 4096, 10000 buffered bytes
        // would send two chunks and keep 1808.
        while (m_buffer.size() >= TTSHttp::chunkBytes) {
            m_stream->push(TTSAudioChunk{m_buffer.left(TTSHttp::chunkBytes)});
            m_buffer.remove(0, TTSHttp::chunkBytes);
        }
    }

    void onFinished()
    {
        QNetworkReply* reply = m_reply;
        // deleteLater keeps the reply usable for the rest of this call, so its error is still read
        // below.
        reply->deleteLater();
        if (m_stream->isCancelled()) {
            m_reply = nullptr;
            deleteLater();
            return;
        }
        // A last read takes data that came with the finish, and the status when no readyRead came
        // first.
        onReadable();
        m_reply = nullptr;
        const QNetworkReply::NetworkError error = reply->error();
        // A success status with a transport error is not retried: a new attempt would start the
        // audio over after chunks already pushed.
        if (m_status != 0 && m_status < 400) {
            if (error != QNetworkReply::NoError) {
                // The body broke off: the chunks sent stand, the failure is the transport's.
                fail(std::make_exception_ptr(TTSTransportError(
                    (tag(m_provider) + QStringLiteral(": body interrupted: ") + reply->errorString()).toStdString())));
                return;
            }
            // The tail shorter than chunkBytes goes out as the last chunk, before the finished
            // event.
            if (!m_buffer.isEmpty())
                m_stream->push(TTSAudioChunk{m_buffer});
            m_stream->push(TTSFinished{});
            m_stream->end();
            deleteLater();
            return;
        }
        if (m_status >= 400) {
            const QString text = TTSHttp::bodyText(m_buffer);
            if (m_status == 401 || m_status == 403)
                WendleLog::log(tag(m_provider)
                               + QStringLiteral(": auth failure body suppressed (may contain redacted key fragments)"));
            else
                WendleLog::log(tag(m_provider) + QStringLiteral(": error body: ") + text);
            // The dereference holds because errorForStatus returns a value for every status of 400
            // and above.
            failOrRetry(*TTSHttp::errorForStatus(m_status, m_provider, text));
            return;
        }
        // With no status the request got no answer; an abort from cancellation never gets here, as
        // the cancelled stream returned above.
        if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
            WendleLog::log(tag(m_provider) + QStringLiteral(": request timed out"));
            failOrRetry(TTSProviderError::timedOut(m_provider));
        } else if (CloudTransport::meansOffline(error)) {
            WendleLog::log(tag(m_provider) + QStringLiteral(": network offline"));
            failOrRetry(TTSProviderError::networkOffline(m_provider));
        } else {
            WendleLog::log(tag(m_provider) + QStringLiteral(": URL error ") + reply->errorString());
            fail(std::make_exception_ptr(TTSTransportError(reply->errorString().toStdString())));
        }
    }

    void failOrRetry(const TTSProviderError& error)
    {
        if (!error.isTransient()) {
            fail(std::make_exception_ptr(error));
            return;
        }
        // If attempts were 3, failures at m_attempt 0 and 1 would wait 1 s and 4 s, and the one at
        // 2 would be surfaced.
        if (m_attempt == TTSHttp::attempts - 1) {
            WendleLog::log(QStringLiteral("TTS.retry: %1 exhausted after %2 attempts — surfacing %3")
                               .arg(TTSProviderIDs::rawValue(m_provider))
                               .arg(TTSHttp::attempts)
                               .arg(error.telemetryCode()));
            fail(std::make_exception_ptr(error));
            return;
        }
        const auto delay = backOffs[m_attempt];
        WendleLog::log(QStringLiteral("TTS.retry: %1 attempt %2 hit %3, backing off %4s")
                           .arg(TTSProviderIDs::rawValue(m_provider))
                           .arg(m_attempt + 1)
                           .arg(error.telemetryCode(), QString::number(delay.count() / 1000.0, 'f', 1)));
        // m_waiting tells the cancel handler that the back-off owns the next step, so it does not
        // delete the object under the sleeping coroutine.
        m_waiting = true;
        // The coroutine holds a QPointer, so if this object is gone when the sleep ends it does
        // nothing.
        QCoro::connect(backOffThenRetry(m_context.clock, delay, m_cancel, QPointer<Synthesis>(this)), this, [] {});
    }

    static QCoro::Task<> backOffThenRetry(std::shared_ptr<CloudClock> clock, std::chrono::milliseconds delay,
                                          std::shared_ptr<CancellationToken> cancel, QPointer<Synthesis> self)
    {
        co_await clock->sleep(delay, cancel);
        if (self)
            self->afterBackOff();
    }

    void fail(std::exception_ptr error)
    {
        m_stream->fail(error);
        deleteLater();
    }

    TTSCloudContext m_context;
    TTSProviderID m_provider;
    QNetworkRequest m_request;
    QByteArray m_body;
    std::shared_ptr<TTSEventStream> m_stream;
    std::shared_ptr<CancellationToken> m_cancel;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_buffer;
    int m_status = 0;
    int m_attempt = 0;
    bool m_waiting = false;
};

}  // namespace

namespace TTSHttp {

std::optional<TTSProviderError> errorForStatus(int status, TTSProviderID provider, const QString& body)
{
    if (status < 400)
        return std::nullopt;
    // Only the body's first 200 characters go into a message.
    const QString start = body.left(200);
    if (status == 400)
        return TTSProviderError::badRequest(provider, start.isEmpty() ? QStringLiteral("Bad request") : start);
    if (status == 401 || status == 403)
        return TTSProviderError::invalidAPIKey(provider);
    if (status == 422)
        return TTSProviderError::voiceUnavailable(QString(), provider);
    if (status == 429)
        return TTSProviderError::rateLimited(provider);
    if (status >= 500 && status <= 599)
        return TTSProviderError::serverError(provider, status);
    // Other statuses of 400 and above, such as 404, become a bad request with the body's start,
    // else "HTTP 404".
    return TTSProviderError::badRequest(provider, start.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : start);
}

QString bodyText(const QByteArray& body)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(body);
    // Bytes that are not valid UTF-8, such as audio, give a size note instead of decoded text.
    if (decoder.hasError())
        return QStringLiteral("<binary %1 bytes>").arg(body.size());
    return text;
}

void synthesize(const TTSCloudContext& context, TTSProviderID provider, QNetworkRequest request, QByteArray body,
                std::shared_ptr<TTSEventStream> stream)
{
    // The Synthesis has no parent and frees itself; the caller keeps only the stream.
    auto* synthesis = new Synthesis(context, provider, std::move(request), std::move(body), std::move(stream));
    synthesis->attempt();
}

void get(const TTSCloudContext& context, QNetworkRequest request, std::function<void(const Answer&)> done)
{
    request.setTransferTimeout(5000);
    QNetworkReply* reply = context.network->get(request);
    // The reply is the context object, so the handler runs on its thread and goes with it.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done] {
        reply->deleteLater();
        Answer answer;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        answer.status = status.isValid() ? status.toInt() : 0;
        answer.body = reply->readAll();
        // An HTTP error such as 500 reaches done with its status and body and no error text.
        if (answer.status == 0)
            answer.error = reply->errorString();
        done(answer);
    });
}

}  // namespace TTSHttp

std::optional<QList<TTSVoice>> TTSVoiceListCache::cachedIfFresh(qint64 nowMs) const
{
    QMutexLocker locker(&m_lock);
    // Fresh means non-empty and fetched under a day ago: fetched at 1000 and asked at 86401000,
    // the gap is exactly a day and the cache misses.
    if (!m_lastFetchMs || m_voices.isEmpty() || nowMs - *m_lastFetchMs >= 86'400'000)
        return std::nullopt;
    return m_voices;
}

void TTSVoiceListCache::store(QList<TTSVoice> voices, qint64 nowMs)
{
    QMutexLocker locker(&m_lock);
    m_voices = std::move(voices);
    // An empty list still sets the time, yet cachedIfFresh keeps missing on it.
    m_lastFetchMs = nowMs;
}
