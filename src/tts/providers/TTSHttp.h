#pragma once

#include "tts/TTSEventStream.h"
#include "tts/providers/TTSCloudContext.h"
#include "tts/records/TTSProviderError.h"
#include "tts/records/TTSVoice.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <stdexcept>

class QNetworkReply;

// A transport failure the providers do not map (a body cut mid-way, a TLS
// error): passed to the consumer as it is.
struct TTSTransportError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace TTSHttp {

inline constexpr int attempts = 3;
inline constexpr qint64 chunkBytes = 16384;
inline constexpr qint64 errorBodyBytes = 2048;

// The error of a failed status; 2xx and 3xx give none.
std::optional<TTSProviderError> errorForStatus(int status, TTSProviderID provider, const QString& body);
// A body as log text: UTF-8, or "<binary N bytes>".
QString bodyText(const QByteArray& body);

// Sends a synthesis POST with up to three attempts (back-offs of 1 s and 4 s
// for rate limits, server errors, lost connections and time-outs) and streams
// a successful body into the stream as 16 KiB audio chunks, then a finished
// event. The consumer's cancel aborts the request or the back-off quietly.
void synthesize(const TTSCloudContext& context, TTSProviderID provider, QNetworkRequest request, QByteArray body,
                std::shared_ptr<TTSEventStream> stream);

// A 5-second GET whose whole answer is handed to `done`: the HTTP status
// (0 when there was none) and the body, or the transport error's text.
struct Answer {
    int status = 0;
    QByteArray body;
    QString error;
};
void get(const TTSCloudContext& context, QNetworkRequest request, std::function<void(const Answer&)> done);

}  // namespace TTSHttp

// One day-long memory of a provider's voice list, shared by every call of
// the provider. An empty list is never served. Safe from any thread.
class TTSVoiceListCache {
public:
    std::optional<QList<TTSVoice>> cachedIfFresh(qint64 nowMs) const;
    void store(QList<TTSVoice> voices, qint64 nowMs);

private:
    mutable QMutex m_lock;
    QList<TTSVoice> m_voices;
    std::optional<qint64> m_lastFetchMs;
};
