/*
 * Strict JSON decoders for the speech services' answers. Each decoder parses the body once into a
 * top-level object, then reads fields through helpers. A helper that fails throws
 * CloudDecodingError with the record name as a prefix, for example "IdResponse: no value for key
 * \"id\"". Optional readers accept a key that is absent or null; required readers reject null as
 * the wrong type. List readers decode each element through a callback, and one bad element fails
 * the whole decode.
 */
#include "cloud/CloudResponses.h"

#include "cloud/CloudTranscriptionError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <functional>

namespace CloudResponses {
namespace {

// Marked noreturn so that callers can go on after a failed check without a return of their own.
[[noreturn]] void fail(const QString& record, const QString& why)
{
    throw CloudDecodingError(record + QStringLiteral(": ") + why);
}

QJsonObject topLevelObject(const QByteArray& body, const QString& record)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // The parser's own message is kept in parentheses, so invalid JSON and a wrong top-level type
    // can be told apart.
    if (error.error != QJsonParseError::NoError)
        fail(record, QStringLiteral("the data isn't valid JSON (%1)").arg(error.errorString()));
    if (!document.isObject())
        fail(record, QStringLiteral("expected a JSON object at the top level"));
    return document.object();
}

QString requiredString(const QJsonObject& object, const QString& key, const QString& record)
{
    const QJsonValue value = object.value(key);
    // A missing key and a null value give different messages: a null passes this check and then
    // fails the string check.
    if (value.isUndefined())
        fail(record, QStringLiteral("no value for key \"%1\"").arg(key));
    if (!value.isString())
        fail(record, QStringLiteral("expected a string for key \"%1\"").arg(key));
    return value.toString();
}

std::optional<QString> optionalString(const QJsonObject& object, const QString& key, const QString& record)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        fail(record, QStringLiteral("expected a string for key \"%1\"").arg(key));
    return value.toString();
}

QJsonObject requiredObject(const QJsonObject& object, const QString& key, const QString& record)
{
    const QJsonValue value = object.value(key);
    // Unlike requiredString, an absent key has no message of its own here; it reports "expected an
    // object".
    if (!value.isObject())
        fail(record, QStringLiteral("expected an object for key \"%1\"").arg(key));
    return value.toObject();
}

std::optional<QJsonObject> optionalObject(const QJsonObject& object, const QString& key, const QString& record)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isObject())
        fail(record, QStringLiteral("expected an object for key \"%1\"").arg(key));
    return value.toObject();
}

// Every element must decode, or the whole list fails.
template<typename T>
QList<T> objectList(const QJsonValue& value, const QString& key, const QString& record,
                    const std::function<T(const QJsonObject&)>& element)
{
    // A non-array fails, but an empty array gives an empty list.
    if (!value.isArray())
        fail(record, QStringLiteral("expected an array for key \"%1\"").arg(key));
    QList<T> out;
    for (const QJsonValue& item : value.toArray()) {
        // A scalar element, such as a string inside "alternatives", fails the whole list.
        if (!item.isObject())
            fail(record, QStringLiteral("expected objects in \"%1\"").arg(key));
        out.append(element(item.toObject()));
    }
    return out;
}

template<typename T>
QList<T> requiredList(const QJsonObject& object, const QString& key, const QString& record,
                      const std::function<T(const QJsonObject&)>& element)
{
    return objectList<T>(object.value(key), key, record, element);
}

template<typename T>
std::optional<QList<T>> optionalList(const QJsonObject& object, const QString& key, const QString& record,
                                     const std::function<T(const QJsonObject&)>& element)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return objectList<T>(value, key, record, element);
}

}  // namespace

TextResponse decodeTextResponse(const QByteArray& body)
{
    const QString record = QStringLiteral("TranscriptionResponse");
    return {requiredString(topLevelObject(body, record), QStringLiteral("text"), record)};
}

QString DeepgramTranscriptionResponse::transcript() const
{
    // Decoding accepts empty lists, so the transcript must guard both levels before reading.
    if (channels.isEmpty() || channels.first().alternatives.isEmpty())
        return {};
    return channels.first().alternatives.first().transcript;
}

DeepgramTranscriptionResponse decodeDeepgram(const QByteArray& body)
{
    using R = DeepgramTranscriptionResponse;
    const QString record = QStringLiteral("DeepgramTranscriptionResponse");
    const QJsonObject results = requiredObject(topLevelObject(body, record), QStringLiteral("results"), record);
    const auto alternative = [&](const QJsonObject& o) {
        return R::Alternative{requiredString(o, QStringLiteral("transcript"), record)};
    };
    const auto channel = [&](const QJsonObject& o) {
        return R::Channel{requiredList<R::Alternative>(o, QStringLiteral("alternatives"), record, alternative)};
    };
    // For example, {"results":{"channels":[{"alternatives":[{"transcript":"hi"}]}]}} gives "hi",
    // while "channels": [] decodes and gives "".
    return {requiredList<R::Channel>(results, QStringLiteral("channels"), record, channel)};
}

QString decodeAssemblyAIUploadURL(const QByteArray& body)
{
    const QString record = QStringLiteral("AssemblyAIUploadResponse");
    return requiredString(topLevelObject(body, record), QStringLiteral("upload_url"), record);
}

QString decodeId(const QByteArray& body)
{
    const QString record = QStringLiteral("IdResponse");
    return requiredString(topLevelObject(body, record), QStringLiteral("id"), record);
}

AssemblyAITranscriptStatusResponse decodeAssemblyAIStatus(const QByteArray& body)
{
    const QString record = QStringLiteral("AssemblyAITranscriptStatusResponse");
    const QJsonObject o = topLevelObject(body, record);
    // Only status is required, so a status answer that has neither text nor error still decodes.
    return {requiredString(o, QStringLiteral("status"), record), optionalString(o, QStringLiteral("text"), record),
            optionalString(o, QStringLiteral("error"), record)};
}

SpeechmaticsJobStatusResponse decodeSpeechmaticsStatus(const QByteArray& body)
{
    using R = SpeechmaticsJobStatusResponse;
    const QString record = QStringLiteral("SpeechmaticsJobStatusResponse");
    const QJsonObject job = requiredObject(topLevelObject(body, record), QStringLiteral("job"), record);
    const auto entry = [&](const QJsonObject& o) {
        return R::ErrorEntry{optionalString(o, QStringLiteral("message"), record)};
    };
    return {requiredString(job, QStringLiteral("status"), record),
            optionalList<R::ErrorEntry>(job, QStringLiteral("errors"), record, entry)};
}

QString QwenTranscriptionResponse::transcribedText() const
{
    // For example, ["a","b"] gives "a b", and an empty list gives "".
    return QStringList(firstChoiceTexts).join(QLatin1Char(' '));
}

QwenTranscriptionResponse decodeQwen(const QByteArray& body)
{
    const QString record = QStringLiteral("QwenTranscriptionResponse");
    const QJsonObject output = requiredObject(topLevelObject(body, record), QStringLiteral("output"), record);

    // Every block of every choice must decode, even though only the first
    // choice is read.
    using Block = std::optional<QString>;
    using Content = std::optional<QList<Block>>;
    const auto block = [&](const QJsonObject& o) { return optionalString(o, QStringLiteral("text"), record); };
    // A choice without a message decodes to no content instead of failing.
    const auto choice = [&](const QJsonObject& o) -> Content {
        const auto message = optionalObject(o, QStringLiteral("message"), record);
        if (!message)
            return std::nullopt;
        return optionalList<Block>(*message, QStringLiteral("content"), record, block);
    };
    const auto choices = optionalList<Content>(output, QStringLiteral("choices"), record, choice);

    QwenTranscriptionResponse response;
    // No choices, an empty list, or a first choice with no message or content each give an empty
    // response.
    if (!choices || choices->isEmpty() || !choices->first())
        return response;
    // Blocks whose text is absent or null are skipped: [{"text":"a"},{},{"text":"b"}] gives
    // ["a","b"].
    for (const Block& text : *choices->first()) {
        if (text)
            response.firstChoiceTexts.append(*text);
    }
    return response;
}

SonioxTranscriptionStatusResponse decodeSonioxStatus(const QByteArray& body)
{
    const QString record = QStringLiteral("SonioxTranscriptionStatusResponse");
    const QJsonObject o = topLevelObject(body, record);
    return {requiredString(o, QStringLiteral("status"), record),
            optionalString(o, QStringLiteral("error_type"), record),
            optionalString(o, QStringLiteral("error_message"), record)};
}

std::optional<QString> decodeSonioxTranscript(const QByteArray& body)
{
    const QString record = QStringLiteral("SonioxTranscriptResponse");
    // An absent or null text gives nothing, but a text of another type still throws.
    return optionalString(topLevelObject(body, record), QStringLiteral("text"), record);
}

}  // namespace CloudResponses
