/*
 * Serves MCP over HTTP. handle parses one JSON-RPC message off the event thread, answers
 * initialize, ping and tools/list itself, and passes tools/call to handleToolCall, which picks a
 * tool by name. transcribe opens the file once through MCPFilePolicy, decodes it on the decode
 * pool and hands the samples to the transcription service. speak synthesizes and writes a file,
 * plays the text aloud, or both. The helpers below build every reply as a compact JSON body, and a
 * tool's own failures come back as results flagged isError.
 */
#include "api/MCPHandler.h"

#include "api/APILimits.h"
#include "api/APIWork.h"
#include "api/MCPFilePolicy.h"
#include "api/MCPSpeechOutputs.h"
#include "api/SpeechSynthesisCore.h"
#include "models/OffThreadResult.h"
#include "tts/VoiceResolver.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTextBoundaryFinder>

namespace {

// Wraps a result in a JSON-RPC 2.0 response that echoes the caller's id as given.
QJsonObject success(const QJsonValue& id, const QJsonObject& result)
{
    return QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id},
                       {QStringLiteral("result"), result}};
}

QJsonObject rpcError(const QJsonValue& id, int code, const QString& message)
{
    // An undefined value would drop the key from a QJsonObject, so it becomes null and every error
    // still carries an "id" member.
    return QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                       {QStringLiteral("id"), id.isUndefined() ? QJsonValue(QJsonValue::Null) : id},
                       {QStringLiteral("error"),
                        QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}}};
}

// A tool outcome is always a JSON-RPC success holding one text content item; isError tells the
// agent whether the tool itself failed.
QJsonObject toolAnswer(const QJsonValue& id, const QString& text, bool isError)
{
    const QJsonObject content{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}};
    return success(id, QJsonObject{{QStringLiteral("content"), QJsonArray{content}},
                                   {QStringLiteral("isError"), isError}});
}

QJsonObject toolResult(const QJsonValue& id, const QString& text)
{
    return toolAnswer(id, text, false);
}

QJsonObject toolError(const QJsonValue& id, const QString& text)
{
    return toolAnswer(id, text, true);
}

APIResponse answer(const QJsonObject& message)
{
    APIResponse response;
    response.headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    response.body = QJsonDocument(message).toJson(QJsonDocument::Compact);
    return response;
}

// Only a JSON string counts: a missing key, null, number or object gives nullopt, so callers treat
// a wrongly typed argument as absent.
std::optional<QString> stringArgument(const QJsonObject& args, const QString& name)
{
    const QJsonValue value = args.value(name);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

QString stoppedText()
{
    return QStringLiteral("Transcription stopped: the client closed its connection, or Wendle is quitting.");
}

// Counts grapheme clusters rather than UTF-16 units: "e" plus a combining accent is two QChars but
// counts once, as does an emoji made of a surrogate pair. Each boundary after the start closes one
// cluster, and toNextBoundary returns -1 at the end, which stops the loop.
int perceivedCharacters(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QFuture<OffThreadResult<std::optional<QJsonDocument>>> parseOffThread(QByteArray body)
{
    return runOffThread(APIWork::parsePool(), [body = std::move(body)]() -> std::optional<QJsonDocument> {
        QJsonParseError error;
        QJsonDocument parsed = QJsonDocument::fromJson(body, &error);
        // Any parse error, trailing garbage included, yields nullopt, which handle turns into
        // JSON-RPC's parse error.
        if (error.error != QJsonParseError::NoError)
            return std::nullopt;
        return parsed;
    });
}

QFuture<OffThreadResult<std::vector<float>>> decodeOffThread(APICatalog* catalog, FileDescriptor file, QString path,
                                                             std::shared_ptr<APIWork::Cancellation> cancellation)
{
    // The descriptor moves into a shared holder so the lambda captures only a pointer; the job
    // moves it out to the decoder once, when it runs.
    auto held = std::make_shared<FileDescriptor>(std::move(file));
    return runOffThread(APIWork::decodePool(), [catalog, held, path = std::move(path),
                                                cancellation = std::move(cancellation)] {
        // A request cancelled while its job waited in the pool is never decoded.
        if (cancellation->isCancelled())
            throw APIWork::Cancelled();
        return catalog->decodeAudioFile(std::move(*held), path, cancellation->flag());
    });
}

QFuture<OffThreadResult<QString>> writeOffThread(std::shared_ptr<MCPFilePolicy::WriteTarget> target, QByteArray data,
                                                 unsigned mode)
{
    // The file work runs on the parse pool; the shared target keeps the opened folder alive until
    // the write is done, and speakTool still reads its path afterwards.
    return runOffThread(APIWork::parsePool(), [target = std::move(target), data = std::move(data), mode] {
        return MCPFilePolicy::write(*target, data, mode);
    });
}

}  // namespace

QString MCPHandler::resolveOutputPath(const std::optional<QString>& path, const QString& ext)
{
    // No path, or an empty one, means a fresh file in the runtime folder from MCPSpeechOutputs,
    // which may also prune older ones.
    if (!path || path->isEmpty())
        return MCPSpeechOutputs::newPath(ext);
    const QString expanded = MCPFilePolicy::expandHome(*path);
    const QFileInfo info(expanded);
    const QString suffix = info.fileName().contains(u'.') ? info.suffix() : QString();
    // A relative path stays relative, and the write policy refuses it: the
    // app's working folder is no place the agent could have meant.
    const QString absolute = info.isAbsolute() ? info.absoluteFilePath() : expanded;
    // With ext "wav": "~/a/b.WAV" keeps its name, "~/a/b" gains ".wav", and "~/a/b.mp3" loses
    // "mp3" but keeps the dot, giving "<home>/a/b.wav".
    if (suffix.toLower() == ext)
        return absolute;
    if (suffix.isEmpty())
        return absolute + u'.' + ext;
    return absolute.left(absolute.size() - suffix.size()) + ext;
}

QJsonObject MCPHandler::initializeResult(const QJsonObject& params) const
{
    const QJsonValue version = params.value(QStringLiteral("protocolVersion"));
    // Echoes the client's protocolVersion when it sent a string, otherwise a fixed default; an
    // empty tools object advertises tool support.
    return QJsonObject{
        {QStringLiteral("protocolVersion"), version.isString() ? version.toString() : QStringLiteral("2025-06-18")},
        {QStringLiteral("capabilities"), QJsonObject{{QStringLiteral("tools"), QJsonObject{}}}},
        {QStringLiteral("serverInfo"),
         QJsonObject{{QStringLiteral("name"), QStringLiteral("Wendle")}, {QStringLiteral("version"), m_appVersion()}}},
    };
}

QCoro::Task<APIResponse> MCPHandler::handle(APIRequest request)
{
    QFuture<OffThreadResult<std::optional<QJsonDocument>>> parsing = parseOffThread(std::move(request.body));
    OffThreadResult<std::optional<QJsonDocument>> parsed = co_await parsing;
    const std::optional<QJsonDocument> parsedDocument = parsed.take();
    // No id could be read from an unparsed body, so the error carries null.
    if (!parsedDocument)
        co_return answer(rpcError(QJsonValue::Null, -32700, QStringLiteral("Parse error: body is not valid JSON.")));
    const QJsonDocument& document = *parsedDocument;
    if (!document.isObject()) {
        co_return answer(rpcError(QJsonValue::Null, -32600,
                                  QStringLiteral("Invalid Request: send one JSON-RPC message per request; "
                                                 "batches are not supported.")));
    }
    const QJsonObject message = document.object();
    const QJsonValue methodValue = message.value(QStringLiteral("method"));
    const QJsonValue id = message.value(QStringLiteral("id"));
    // A message without a method is neither a request nor a notification.
    if (!methodValue.isString()) {
        // The id is echoed only when it is a string or a number; any other type becomes null.
        co_return answer(rpcError(id.isString() || id.isDouble() ? id : QJsonValue(QJsonValue::Null), -32600,
                                  QStringLiteral("Invalid Request: 'method' must be a string.")));
    }
    const QString method = methodValue.toString();
    const QJsonValue paramsValue = message.value(QStringLiteral("params"));
    // Missing or non-object params become an empty object, so later lookups simply find nothing.
    const QJsonObject params = paramsValue.isObject() ? paramsValue.toObject() : QJsonObject{};

    // No id, or a null one, marks a notification: it is answered 202 with no body and never
    // dispatched, so a notification for any method, known or not, has no effect.
    if (id.isUndefined() || id.isNull()) {
        APIResponse accepted;
        accepted.status = 202;
        co_return accepted;
    }
    if (method == QLatin1String("initialize"))
        co_return answer(success(id, initializeResult(params)));
    if (method == QLatin1String("ping"))
        co_return answer(success(id, QJsonObject{}));
    if (method == QLatin1String("tools/list"))
        co_return answer(success(id, QJsonObject{{QStringLiteral("tools"), toolSchemas()}}));
    if (method == QLatin1String("tools/call")) {
        QCoro::Task<QJsonObject> call = handleToolCall(id, params, request.cancellation);
        const QJsonObject result = co_await call;
        co_return answer(result);
    }
    // Any other method gets JSON-RPC's method-not-found, naming the method.
    co_return answer(rpcError(id, -32601, QStringLiteral("Method not found: ") + method));
}

QCoro::Task<QJsonObject> MCPHandler::handleToolCall(QJsonValue id, QJsonObject params,
                                                    std::shared_ptr<APIWork::Cancellation> cancellation)
{
    const QJsonValue nameValue = params.value(QStringLiteral("name"));
    // A missing name, like an unknown tool name below, is a JSON-RPC invalid-params error rather
    // than a tool error.
    if (!nameValue.isString())
        co_return rpcError(id, -32602, QStringLiteral("tools/call requires a 'name'."));
    const QString name = nameValue.toString();
    const QJsonValue argsValue = params.value(QStringLiteral("arguments"));
    // Absent or non-object arguments become empty; each tool then reports its own missing required
    // argument.
    const QJsonObject args = argsValue.isObject() ? argsValue.toObject() : QJsonObject{};

    if (name == QLatin1String("transcribe")) {
        QCoro::Task<QJsonObject> tool = transcribeTool(id, args, cancellation);
        co_return co_await tool;
    }
    if (name == QLatin1String("speak")) {
        QCoro::Task<QJsonObject> tool = speakTool(id, args);
        co_return co_await tool;
    }
    if (name == QLatin1String("stop")) {
        // Reports success once the player's stop finishes, whether or not anything was playing.
        QCoro::Task<void> stopping = m_services.player->stop();
        co_await stopping;
        co_return toolResult(id, QStringLiteral("Stopped any in-progress speech playback."));
    }
    if (name == QLatin1String("list_voices")) {
        QCoro::Task<QJsonObject> tool = listVoicesTool(id);
        co_return co_await tool;
    }
    if (name == QLatin1String("list_models")) {
        QCoro::Task<QJsonObject> tool = listModelsTool(id);
        co_return co_await tool;
    }
    co_return rpcError(id, -32602, QStringLiteral("Unknown tool: ") + name);
}

QCoro::Task<QJsonObject> MCPHandler::transcribeTool(QJsonValue id, QJsonObject args,
                                                    std::shared_ptr<APIWork::Cancellation> cancellation)
{
    const std::optional<QString> pathArgument = stringArgument(args, QStringLiteral("path"));
    if (!pathArgument || pathArgument->isEmpty())
        co_return toolError(id, QStringLiteral("The 'path' argument is required (a path to an audio file on disk)."));
    // Opened here, once; the decode reads through this descriptor, so the
    // file checked is the file read whatever happens to the path meanwhile.
    MCPFilePolicy::OpenedFile readable =
        MCPFilePolicy::openForReading(*pathArgument, m_folders().readable, APILimits::maxMCPFileBytes);
    if (!readable.allowed())
        co_return toolError(id, readable.refusal);

    const std::optional<QString> language = stringArgument(args, QStringLiteral("language"));
    const QJsonValue correctValue = args.value(QStringLiteral("correct"));
    // Only a JSON true turns correction on; the string "true" or the number 1 leaves it off.
    const bool correct = correctValue.isBool() && correctValue.toBool();
    APICatalog* catalog = m_services.catalog;
    // Decoded where it lies, a window at a time: the file is never copied or held whole.
    QFuture<OffThreadResult<std::vector<float>>> decoding =
        decodeOffThread(catalog, std::move(readable.file), readable.path, cancellation);
    OffThreadResult<std::vector<float>> decoded = co_await decoding;
    // Checked before the decode result is taken, so a cancelled request reports that it stopped
    // rather than whatever the cancelled decode produced.
    if (cancellation->isCancelled())
        co_return toolError(id, stoppedText());
    std::optional<QString> failure;
    QString text;
    try {
        // take() sits inside the try, so anything it throws is reported like a recognition
        // failure.
        std::vector<float> samples = decoded.take();
        QCoro::Task<QString> recognition =
            m_services.transcription->transcribe(std::move(samples), language, correct, cancellation);
        text = co_await recognition;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // Checked before the failure, so an exception raised by cancelling still reads as stopped, not
    // failed.
    if (cancellation->isCancelled())
        co_return toolError(id, stoppedText());
    if (failure)
        co_return toolError(id, QStringLiteral("Transcription failed: ") + *failure);
    co_return toolResult(id, text);
}

QCoro::Task<QJsonObject> MCPHandler::speakTool(QJsonValue id, QJsonObject args)
{
    const std::optional<QString> text = stringArgument(args, QStringLiteral("text"));
    // Whitespace-only text is refused like missing text.
    if (!text || text->trimmed().isEmpty())
        co_return toolError(id, QStringLiteral("The 'text' argument is required."));
    // Played aloud or saved, the same limit: the player renders and holds
    // the whole text, and a cloud voice bills every character.
    if (SpeechSynthesisCore::characterCount(*text) > APILimits::maxSpeechCharacters)
        co_return toolError(id, QStringLiteral("'text' is longer than the limit of %1 characters.")
                                    .arg(APILimits::maxSpeechCharacters));
    // Case-insensitive; an absent or non-string output means play.
    const QString output = stringArgument(args, QStringLiteral("output")).value_or(QStringLiteral("play")).toLower();
    if (output != QLatin1String("play") && output != QLatin1String("file") && output != QLatin1String("both"))
        co_return toolError(id, QStringLiteral("'output' must be \"play\", \"file\", or \"both\"."));

    const std::optional<QString> voiceArgument = stringArgument(args, QStringLiteral("voice"));
    QStringList lines;
    if (output != QLatin1String("play")) {
        const QJsonValue speedValue = args.value(QStringLiteral("speed"));
        // An absent or non-numeric speed falls back to 1.0; it reaches only the file rendering.
        const double speed = speedValue.isDouble() ? speedValue.toDouble() : 1.0;
        SpeechSynthesisCore core(*m_services.speech, *m_services.catalog);
        QCoro::Task<SpeechSynthesisCore::Outcome> synthesis =
            core.synthesize(*text, voiceArgument, stringArgument(args, QStringLiteral("format")), speed);
        SpeechSynthesisCore::Outcome outcome = co_await synthesis;
        if (const auto* failure = std::get_if<SpeechSynthesisCore::Failure>(&outcome))
            co_return toolError(id, failure->message());
        SynthesizedAudio audio = std::get<SynthesizedAudio>(std::move(outcome));
        const std::optional<QString> pathArgument = stringArgument(args, QStringLiteral("path"));
        const QString target = resolveOutputPath(pathArgument, SpeechSynthesisCore::fileExtension(audio.contentType));
        // A path the agent names must lie in an allowed folder; without one
        // the file is the app's own, under a fresh name in its private
        // runtime folder, readable by this user only.
        const bool named = pathArgument && !pathArgument->isEmpty();
        // For the app's own file the only root is the file's own folder, so the policy still walks
        // from a folder and confines the write to it.
        const QStringList roots = named ? m_folders().writable : QStringList{QFileInfo(target).absolutePath()};
        auto destination = std::make_shared<MCPFilePolicy::WriteTarget>(MCPFilePolicy::openForWriting(target, roots));
        if (!destination->allowed())
            co_return toolError(id, destination->refusal);
        // The app's own files are owner-only; a named file gets 0666 less the umask, like an
        // ordinary new file.
        const unsigned mode = named ? 0666 : 0600;
        QFuture<OffThreadResult<QString>> writing = writeOffThread(destination, audio.data, mode);
        OffThreadResult<QString> written = co_await writing;
        const QString writeError = written.take();
        if (!writeError.isEmpty())
            co_return toolError(id, QStringLiteral("Couldn't write audio to %1: %2").arg(destination->path, writeError));
        const QString saved = destination->path;
        lines << QStringLiteral("Saved audio to ") + saved;
        // "file" ends here; "both" falls through and renders the text again for playback.
        if (output == QLatin1String("file"))
            co_return toolResult(id, lines.join(u' '));
    }

    std::optional<TTSVoice> voice;
    // A voice is resolved only for playback; without an argument the player gets nullopt. File
    // synthesis above received the raw argument instead.
    if (voiceArgument && !voiceArgument->isEmpty()) {
        QCoro::Task<QList<TTSVoice>> listing = m_services.catalog->voices();
        const QList<TTSVoice> voices = co_await listing;
        voice = VoiceResolver::resolve(*voiceArgument, voices);
    }
    QCoro::Task<void> playing = m_services.player->play(*text, voice);
    co_await playing;
    // Counts characters as a reader sees them. For "both" this line follows the saved-file line,
    // joined by a space.
    QString line = QStringLiteral("Speaking %1 characters aloud").arg(perceivedCharacters(*text));
    // Names the voice the resolver returned, not the argument as given.
    if (voice)
        line += QStringLiteral(" in the %1 voice").arg(voice->displayName);
    line += QStringLiteral(" \u2014 stop it from the player in Wendle or call the stop tool.");
    lines << line;
    co_return toolResult(id, lines.join(u' '));
}

QCoro::Task<QJsonObject> MCPHandler::listVoicesTool(QJsonValue id)
{
    QCoro::Task<QList<TTSVoice>> listing = m_services.catalog->voices();
    const QList<TTSVoice> voices = co_await listing;
    // An empty list is a successful result with guidance, not an error.
    if (voices.isEmpty())
        co_return toolResult(id, QStringLiteral("No TTS voices available. Configure a provider in Wendle Settings."));
    QStringList lines;
    for (const TTSVoice& voice : voices) {
        // Each line starts "provider:id", the form the speak schema describes for its voice
        // argument, then the display name and any language in brackets.
        QString line = TTSProviderIDs::rawValue(voice.provider) + u':' + voice.id + QStringLiteral(" \u2014 ")
            + voice.displayName;
        if (voice.language)
            line += QStringLiteral(" (%1)").arg(*voice.language);
        lines << line;
    }
    co_return toolResult(id, lines.join(u'\n'));
}

QCoro::Task<QJsonObject> MCPHandler::listModelsTool(QJsonValue id)
{
    QCoro::Task<QList<APIModelDTO>> listing = m_services.catalog->sttModels();
    const QList<APIModelDTO> models = co_await listing;
    if (models.isEmpty())
        co_return toolResult(id, QStringLiteral("No speech-to-text models are downloaded yet."));
    QStringList lines;
    for (const APIModelDTO& model : models)
        lines << model.id + (model.loaded ? QStringLiteral(" (loaded)") : QString());
    co_return toolResult(id, lines.join(u'\n'));
}
