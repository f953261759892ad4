/*
 * Turns requests the router has already accepted into replies for transcription, speech synthesis,
 * the model and voice lists, and the info page. Heavy work runs on worker pools through
 * runOffThread, and the coroutines co_await it: multipart parsing, speech JSON decoding and audio
 * decoding. A transcription first reserves room for its body among the queued uploads. It then
 * parses the form and hands the file's bytes to the decoder, then to recognition. It checks the
 * request's cancellation after decoding and again after recognition. Every failure is mapped to an
 * APIResponse error with a status, a type and a code.
 */
#include "api/APIHandlers.h"

#include "api/APIWork.h"
#include "api/SpeechSynthesisCore.h"
#include "models/OffThreadResult.h"

#include <QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Used for any std::exception other than APIMediaError raised while decoding or recognising:
// always a 500 with type transcription_error.
APIResponse transcriptionFailed(const QString& message)
{
    return APIResponse::error(500, message, QStringLiteral("transcription_error"), QStringLiteral("transcription_failed"));
}

// Only the tooLong kind becomes 413 audio_too_long; every other kind becomes 400 invalid_audio,
// with the error's what() text read as UTF-8 as the message.
APIResponse unusableAudio(const APIMediaError& error)
{
    const QString message = QString::fromUtf8(error.what());
    const QString invalid = QStringLiteral("invalid_request_error");
    if (error.kind == APIMediaError::Kind::tooLong)
        return APIResponse::error(413, message, invalid, QStringLiteral("audio_too_long"));
    return APIResponse::error(400, message, invalid, QStringLiteral("invalid_audio"));
}

// A form field of that name, else the query parameter.
std::optional<QString> option(const MultipartForm& form, const APIRequest& request, const QString& name)
{
    // Only a part without a filename counts as a field, so a file part named "language" is skipped
    // and the query is used. Example: a form field language=en with ?language=fr gives "en".
    for (const MultipartPart& part : form.parts) {
        if (part.name == name && !part.filename)
            return form.field(name);
    }
    const auto query = request.query.constFind(name);
    if (query != request.query.constEnd())
        return *query;
    return std::nullopt;
}

struct SpeechRequest {
    QString input;
    std::optional<QString> voice;
    std::optional<QString> responseFormat;
    double speed = 1.0;
};

// Nothing when the body is not a JSON object, lacks "input", or has a value
// of the wrong type; null counts as absent for the optional keys.
std::optional<SpeechRequest> decodeSpeechRequest(const QByteArray& body)
{
    // A parse error or a top-level array both give nothing, so the caller answers 400 Invalid JSON
    // body.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue input = object.value(QStringLiteral("input"));
    if (!input.isString())
        return std::nullopt;
    SpeechRequest request;
    request.input = input.toString();
    // Each pair points at the member it fills, so "voice" and "response_format" share one check.
    // {"voice":null} leaves voice empty, while {"voice":3} rejects the whole body.
    for (const auto& [key, target] : {std::pair{QStringLiteral("voice"), &request.voice},
                                      std::pair{QStringLiteral("response_format"), &request.responseFormat}}) {
        const QJsonValue value = object.value(key);
        if (value.isUndefined() || value.isNull())
            continue;
        if (!value.isString())
            return std::nullopt;
        *target = value.toString();
    }
    const QJsonValue speed = object.value(QStringLiteral("speed"));
    // isDouble holds for any JSON number, so "speed":2 is read as 2.0. Its range is not checked
    // here; the synthesis core's speedOutOfRange failure turns into a 400.
    if (!speed.isUndefined() && !speed.isNull()) {
        if (!speed.isDouble())
            return std::nullopt;
        request.speed = speed.toDouble();
    }
    return request;
}

QFuture<OffThreadResult<std::optional<MultipartForm>>> parseFormOffThread(QByteArray body, QString contentType)
{
    // One pass over an upload of up to 100 MiB: off the window thread.
    return runOffThread(APIWork::parsePool(), [body = std::move(body), type = std::move(contentType)]() mutable {
        // A request holding only the content-type header and the body is enough for
        // multipartForm(), which is called on an rvalue so it may take the body's bytes.
        APIRequest bodyOnly;
        bodyOnly.headers.insert(QStringLiteral("content-type"), type);
        bodyOnly.body = std::move(body);
        return std::move(bodyOnly).multipartForm();
    });
}

// The body's place in the bound of queued bodies is given back when the
// decode is done with it (or never ran: its client left while it waited).
QFuture<OffThreadResult<std::vector<float>>> decodeOffThread(APICatalog* catalog, QByteArray data,
                                                             std::optional<QString> name,
                                                             std::shared_ptr<APIWork::Cancellation> cancellation,
                                                             std::shared_ptr<APIWork::QueuedBodies> queued)
{
    return runOffThread(APIWork::decodePool(), [catalog, data = std::move(data), name = std::move(name),
                                                cancellation = std::move(cancellation),
                                                queued = std::move(queued)]() mutable {
        // A client that left while this job waited in the decode pool gets no decode at all;
        // Cancelled is thrown before any work starts.
        if (cancellation->isCancelled())
            throw APIWork::Cancelled();
        // The captured bytes are exchanged out, so the lambda no longer holds the upload while the
        // decoder works on it.
        std::vector<float> samples = catalog->decodeAudio(std::exchange(data, {}), name, cancellation->flag());
        // Releases the queued-body reservation as soon as decoding returns, before the samples
        // travel back to the awaiting coroutine.
        queued.reset();
        return samples;
    });
}

QFuture<OffThreadResult<std::optional<SpeechRequest>>> decodeSpeechRequestOffThread(QByteArray body)
{
    return runOffThread(APIWork::parsePool(), [body = std::move(body)] { return decodeSpeechRequest(body); });
}

APIResponse listResponse(const QJsonArray& data)
{
    // Both list endpoints share this shape: {"object":"list","data":[...]}.
    return APIResponse::json(200, QJsonObject{{QStringLiteral("object"), QStringLiteral("list")},
                                              {QStringLiteral("data"), data}});
}

}  // namespace

QCoro::Task<APIResponse> APIHandlers::transcriptions(APIRequest request)
{
    // A copy of the shared handle, read after each co_await to see whether the client has gone.
    const std::shared_ptr<APIWork::Cancellation> cancellation = request.cancellation;
    // A finished upload no longer counts against the read budget; until it
    // is decoded it counts here, so uploads that wait for a decoder cannot
    // pile up in memory.
    std::shared_ptr<APIWork::QueuedBodies> queued = APIWork::QueuedBodies::reserve(request.body.size());
    // A null reservation means the queued bodies have no room for this one. The upload is refused
    // with busy before any parsing, so a burst of uploads cannot pile up in memory.
    if (!queued)
        co_return APIResponse::busy();
    QFuture<OffThreadResult<std::optional<MultipartForm>>> parsing =
        parseFormOffThread(std::exchange(request.body, {}), request.headers.value(QStringLiteral("content-type")));
    OffThreadResult<std::optional<MultipartForm>> parsed = co_await parsing;
    std::optional<MultipartForm> form = parsed.take();
    // A body that failed to parse as multipart and a form without a "file" file part both get the
    // same 400 missing_file.
    MultipartPart* file = form ? form->file(QStringLiteral("file")) : nullptr;
    if (!file) {
        co_return APIResponse::error(400, QStringLiteral("Missing 'file' in multipart/form-data body."),
                                     QStringLiteral("invalid_request_error"), QStringLiteral("missing_file"));
    }
    const std::optional<QString> language = option(*form, request, QStringLiteral("language"));
    const QString format = option(*form, request, QStringLiteral("response_format"))
                               .value_or(QStringLiteral("json")).toLower();
    // Only the exact string "true" enables correction: "True", "1" or an absent option all give
    // false.
    const bool correct = option(*form, request, QStringLiteral("correct")) == QStringLiteral("true");

    // The upload's bytes go to the decoder; nothing else keeps a copy.
    QFuture<OffThreadResult<std::vector<float>>> decoding =
        decodeOffThread(&m_catalog, std::exchange(file->data, {}), file->filename, cancellation, std::move(queued));
    // Frees the other parts of the form before the long wait, since only the file's bytes are
    // still needed.
    form.reset();
    OffThreadResult<std::vector<float>> decoded = co_await decoding;
    // Checked before take(), so a client that left gets the cancelled reply even if its decode
    // failed or was stopped.
    if (cancellation->isCancelled())
        co_return APIResponse::cancelled();
    std::optional<APIResponse> refusal;
    QString text;
    // take() and recognition share one try. An APIMediaError from either becomes 400/413, and any
    // other std::exception becomes 500.
    try {
        std::vector<float> samples = decoded.take();
        QCoro::Task<QString> recognition = m_transcription.transcribe(std::move(samples), language, correct, cancellation);
        text = co_await recognition;
    } catch (const APIMediaError& error) {
        refusal = unusableAudio(error);
    } catch (const std::exception& error) {
        refusal = transcriptionFailed(QString::fromUtf8(error.what()));
    }
    // Checked again after recognition. A recognition stopped by cancellation may end in an error,
    // which is dropped here in favour of the cancelled reply.
    if (cancellation->isCancelled())
        co_return APIResponse::cancelled();
    if (refusal)
        co_return *refusal;

    // Only here is the reply plain UTF-8 text. Every other format gets {"text": ...}.
    if (format == QLatin1String("text")) {
        APIResponse response;
        response.headers.insert(QStringLiteral("Content-Type"), QStringLiteral("text/plain; charset=utf-8"));
        response.body = text.toUtf8();
        co_return response;
    }
    co_return APIResponse::json(200, QJsonObject{{QStringLiteral("text"), text}});
}

QCoro::Task<APIResponse> APIHandlers::speech(APIRequest request)
{
    QFuture<OffThreadResult<std::optional<SpeechRequest>>> decodingBody =
        decodeSpeechRequestOffThread(std::move(request.body));
    OffThreadResult<std::optional<SpeechRequest>> decodedBody = co_await decodingBody;
    const std::optional<SpeechRequest> body = decodedBody.take();
    if (!body) {
        co_return APIResponse::error(400, QStringLiteral("Invalid JSON body."), QStringLiteral("invalid_request_error"),
                                     QStringLiteral("invalid_body"));
    }
    // Asks for streamed delivery, so the outcome may carry a stream as well as, or instead of,
    // whole data. Both are passed into the reply below.
    SpeechSynthesisCore core(m_speech, m_catalog);
    QCoro::Task<SpeechSynthesisCore::Outcome> synthesis =
        core.synthesize(body->input, body->voice, body->responseFormat, body->speed,
                        SpeechSynthesisCore::Delivery::streamed);
    SpeechSynthesisCore::Outcome outcome = co_await synthesis;
    // Input too long maps to 413 and a synthesis failure to 500 tts_error. Every other failure
    // kind is a 400 invalid_request_error with its own code.
    if (const auto* failure = std::get_if<SpeechSynthesisCore::Failure>(&outcome)) {
        using Kind = SpeechSynthesisCore::Failure::Kind;
        const QString invalid = QStringLiteral("invalid_request_error");
        switch (failure->kind) {
        case Kind::unsupportedFormat:
            co_return APIResponse::error(400, failure->message(), invalid, QStringLiteral("unsupported_format"));
        case Kind::synthesisFailed:
            co_return APIResponse::error(500, failure->message(), QStringLiteral("tts_error"),
                                         QStringLiteral("synthesis_failed"));
        case Kind::emptyInput:
            co_return APIResponse::error(400, failure->message(), invalid, QStringLiteral("empty_input"));
        case Kind::noVoices:
            co_return APIResponse::error(400, failure->message(), invalid, QStringLiteral("no_voices"));
        case Kind::inputTooLong:
            co_return APIResponse::error(413, failure->message(), invalid, QStringLiteral("input_too_long"));
        case Kind::speedOutOfRange:
            co_return APIResponse::error(400, failure->message(), invalid, QStringLiteral("invalid_speed"));
        }
    }
    SynthesizedAudio audio = std::get<SynthesizedAudio>(std::move(outcome));
    APIResponse response;
    response.headers.insert(QStringLiteral("Content-Type"), audio.contentType);
    // The download name's extension is derived from the audio's content type by the synthesis
    // core.
    response.headers.insert(QStringLiteral("Content-Disposition"),
                            QStringLiteral("attachment; filename=\"speech.%1\"")
                                .arg(SpeechSynthesisCore::fileExtension(audio.contentType)));
    response.body = std::move(audio.data);
    response.stream = std::move(audio.stream);
    co_return response;
}

QCoro::Task<APIResponse> APIHandlers::models()
{
    // Lists only the speech-to-text models the catalog reports.
    QCoro::Task<QList<APIModelDTO>> listing = m_catalog.sttModels();
    const QList<APIModelDTO> models = co_await listing;
    QJsonArray data;
    for (const APIModelDTO& model : models)
        data.append(model.toJson());
    co_return listResponse(data);
}

QCoro::Task<APIResponse> APIHandlers::voices()
{
    QCoro::Task<QList<TTSVoice>> listing = m_catalog.voices();
    const QList<TTSVoice> voices = co_await listing;
    QJsonArray data;
    for (const TTSVoice& voice : voices) {
        QJsonObject dto{{QStringLiteral("id"), voice.id},
                        {QStringLiteral("provider"), TTSProviderIDs::rawValue(voice.provider)},
                        {QStringLiteral("name"), voice.displayName}};
        // A voice without a language omits the key rather than sending null.
        if (voice.language)
            dto.insert(QStringLiteral("language"), *voice.language);
        data.append(dto);
    }
    co_return listResponse(data);
}

// Static because it needs no service. It lists four /v1 paths alongside the app name and the given
// version.
APIResponse APIHandlers::info(const QString& appVersion)
{
    return APIResponse::json(200, QJsonObject{{QStringLiteral("app"), QStringLiteral("Wendle")},
                                              {QStringLiteral("version"), appVersion},
                                              {QStringLiteral("endpoints"),
                                               QJsonArray{QStringLiteral("/v1/audio/transcriptions"),
                                                          QStringLiteral("/v1/audio/speech"),
                                                          QStringLiteral("/v1/models"), QStringLiteral("/v1/voices")}}});
}
