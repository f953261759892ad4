// The local Ollama back-end: the user's own server, read as a stream of JSON
// lines.

#include "cloud/LLMClient.h"

#include "base/WendleLog.h"
#include "cloud/LLMTransport.h"
#include "cloud/SignalLatch.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

namespace LLMClient {
namespace {

using namespace std::chrono_literals;

// Generation on a local server may run long, so this allows ten minutes per request.
constexpr auto ollamaTimeout = 600s;
// Caps how much of a failed answer is kept for classification, which is 64 KiB.
constexpr qsizetype maxErrorBodyBytes = 65'536;

// Builds a user-actionable error whose action opens the AI settings, where the host is entered.
LLMError invalidHost(const QString& message)
{
    UserFacingError error;
    error.title = QStringLiteral("Ollama host is invalid");
    error.message = message;
    error.action = FixAction::openAISettings();
    error.telemetryCode = QStringLiteral("ollama_invalid_host");
    return LLMError::userActionable(error);
}

// Wakes the reading loop whenever the reply has news.
void wakeOnReplyNews(QNetworkReply* reply, SignalLatch* latch)
{
    // Wakes the loop on all three signals: headers arriving, new data and the end of the reply.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, latch, &SignalLatch::fire);
    QObject::connect(reply, &QNetworkReply::readyRead, latch, &SignalLatch::fire);
    QObject::connect(reply, &QNetworkReply::finished, latch, &SignalLatch::fire);
}

// Takes the next complete line off the buffer; a line feed, a carriage return
// or both end it.
std::optional<QByteArray> takeLine(QByteArray& buffer)
{
    // Finds the first line feed or carriage return; a carriage return followed by a line feed is
    // consumed as one break. For example, "a\r\nb" returns "a" and leaves "b".
    qsizetype end = -1;
    for (qsizetype i = 0; i < buffer.size(); ++i) {
        if (buffer[i] == '\n' || buffer[i] == '\r') {
            end = i;
            break;
        }
    }
    // Without a line break, the partial line stays in the buffer until more data arrives.
    if (end < 0)
        return std::nullopt;
    QByteArray line = buffer.left(end);
    qsizetype consumed = end + 1;
    if (buffer[end] == '\r' && consumed < buffer.size() && buffer[consumed] == '\n')
        ++consumed;
    buffer.remove(0, consumed);
    return line;
}

QCoro::Task<QString> consumeOllamaStream(QNetworkRequest request, QByteArray body, QString host, QString model,
                                         LLMContext context)
{
    LLMTransport::Reply reply = LLMTransport::post(request, body, context);
    SignalLatch latch;
    wakeOnReplyNews(reply.get(), &latch);

    // Waits until headers give a status or the reply ends, whichever comes first.
    while (LLMTransport::statusOf(*reply) == 0 && !reply->isFinished())
        co_await latch.fired();

    const int status = LLMTransport::statusOf(*reply);
    // Status 0 together with a network error means no HTTP answer came at all.
    if (status == 0 && reply->error() != QNetworkReply::NoError)
        throw LLMErrorClassifier::classify(LLMTransport::urlErrorOf(*reply, context), LLMProvider::ollama, host);

    if (status < 200 || status > 299) {
        // Only the start of a failed answer matters for classifying it.
        QByteArray errorBody;
        while (true) {
            // Asks only for what is left under the cap. For example, with 65,000 bytes held, at
            // most 536 more are read.
            errorBody += reply->read(maxErrorBodyBytes - errorBody.size());
            if (errorBody.size() >= maxErrorBodyBytes || reply->isFinished())
                break;
            co_await latch.fired();
        }
        // After the reply finishes, one last read collects data that arrived together with the
        // finished signal.
        if (errorBody.size() < maxErrorBodyBytes)
            errorBody += reply->read(maxErrorBodyBytes - errorBody.size());
        WendleLog::log(QStringLiteral("[LLMClient] ollama error (HTTP %1)").arg(status));
        throw LLMErrorClassifier::classify(LLMProvider::ollama, status, LLMTransport::strictUtf8(errorBody), model);
    }

    QString text;
    int chunks = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    QByteArray buffer;
    bool done = false;
    while (!done) {
        // The outer loop adds whatever has arrived, and the inner loop drains every complete line
        // from it.
        buffer += reply->readAll();
        while (!done) {
            const std::optional<QByteArray> line = takeLine(buffer);
            if (!line)
                break;
            const auto [chunk, last] = parseOllamaStreamLine(*line);
            if (!chunk.isEmpty())
                ++chunks;
            text += chunk;
            // Stops at the first line marked done; anything after that line is never parsed.
            done = last;
        }
        if (done)
            break;
        // The stream ended without a done line. A network error is classified; otherwise any
        // trailing unterminated line is parsed and the text gathered so far is returned.
        if (reply->isFinished()) {
            if (reply->error() != QNetworkReply::NoError)
                throw LLMErrorClassifier::classify(LLMTransport::urlErrorOf(*reply, context), LLMProvider::ollama,
                                                   host);
            // The last line may end without a line break.
            buffer += reply->readAll();
            if (!buffer.trimmed().isEmpty()) {
                const auto [chunk, last] = parseOllamaStreamLine(buffer);
                Q_UNUSED(last);
                if (!chunk.isEmpty())
                    ++chunks;
                text += chunk;
            }
            break;
        }
        // Sleeps until the reply signals new data or its end.
        co_await latch.fired();
    }
    // Chunks counts only lines that carried non-empty text.
    WendleLog::log(QString::asprintf("[LLMClient] ollama stream completed (%d chunks, %d chars, %.1fs)", chunks,
                                     int(text.size()), double(elapsed.elapsed()) / 1000.0));
    co_return text;
}

}  // namespace

QUrl validateOllamaHost(const QString& host, const QString& path)
{
    const QString shapeMessage =
        QStringLiteral("Only http:// and https:// URLs are allowed. Check your Ollama host in settings.");
    const QUrl parsed(host, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || parsed.host().isEmpty() || parsed.hasQuery() || parsed.hasFragment())
        throw invalidHost(shapeMessage);

    QString base = host;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl url(base + path, QUrl::StrictMode);
    if (!url.isValid())
        throw invalidHost(QStringLiteral("Wendle couldn't parse your Ollama host URL. Check it in settings."));
    return url;
}

QCoro::Task<QString> callOllamaInternal(QString prompt, QString model, QString host, bool jsonFormat,
                                        LLMContext context)
{
    const QUrl url = validateOllamaHost(host, QStringLiteral("/api/generate"));
    const QNetworkRequest request = LLMTransport::jsonRequest(url, ollamaTimeout, context);
    QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("prompt"), prompt},
        {QStringLiteral("stream"), true},
        {QStringLiteral("options"), QJsonObject{{QStringLiteral("temperature"), 0.3}, {QStringLiteral("num_ctx"), 32768}}},
    };
    // Asks the server to constrain its output to JSON.
    if (jsonFormat)
        body.insert(QStringLiteral("format"), QStringLiteral("json"));
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    QString text;
    try {
        text = co_await consumeOllamaStream(request, json, host, model, context);
    } catch (const LLMError& error) {
        // A model the server has not pulled: say how to get it.
        const auto& userError = error.userFacingError();
        // Only the missing-model classification is replaced with the message about getting the
        // model; every other LLMError is rethrown unchanged.
        if (!userError || userError->telemetryCode != QLatin1String("model_unavailable:ollama"))
            throw;
        throw LLMError::userActionable(UserFacingError::ollamaModelMissing(model));
    }
    co_return text;
}

std::pair<QString, bool> parseOllamaStreamLine(const QByteArray& line)
{
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return {QString(), false};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(trimmed, &error);
    // Lines that are not valid JSON objects are skipped rather than failing the stream.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {QString(), false};
    const QJsonObject object = document.object();
    const QJsonValue streamError = object.value(QStringLiteral("error"));
    if (streamError.isString())
        throw LLMError::transient(TransientReason::unknown,
                                  QStringLiteral("Ollama stream error: ") + streamError.toString());
    const QJsonValue response = object.value(QStringLiteral("response"));
    const QJsonValue done = object.value(QStringLiteral("done"));
    // Done must be the JSON value true; a string "true" counts as not done.
    return {response.isString() ? response.toString() : QString(), done.isBool() && done.toBool()};
}

}  // namespace LLMClient
