#include "api/MCPHandler.h"

#include "api/SpeechSynthesisCore.h"
#include "models/OffThreadResult.h"
#include "tts/VoiceResolver.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTextBoundaryFinder>
#include <QUuid>

namespace {

QJsonObject success(const QJsonValue& id, const QJsonObject& result)
{
    return QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id},
                       {QStringLiteral("result"), result}};
}

QJsonObject rpcError(const QJsonValue& id, int code, const QString& message)
{
    return QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                       {QStringLiteral("id"), id.isUndefined() ? QJsonValue(QJsonValue::Null) : id},
                       {QStringLiteral("error"),
                        QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}}};
}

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

QString expandHome(const QString& path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

std::optional<QString> stringArgument(const QJsonObject& args, const QString& name)
{
    const QJsonValue value = args.value(name);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

int perceivedCharacters(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// The whole file, only when the path names a regular file (a device or a
// pipe would never end).
std::optional<QByteArray> readRegularFile(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

// Writes through a temporary file beside the target that is renamed over it
// once complete, so a failure leaves any earlier file whole. A target that
// exists but is not a regular file is refused. Empty on success, else why.
QString writeAudio(const QString& target, const QByteArray& data)
{
    const QFileInfo info(target);
    if (info.exists() && !info.isFile())
        return QStringLiteral("not a regular file");
    if (!QDir().mkpath(info.absolutePath()))
        return QStringLiteral("the folder %1 could not be created").arg(info.absolutePath());
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    file.write(data);
    if (!file.commit())
        return file.errorString();
    return {};
}

}  // namespace

QString MCPHandler::resolveOutputPath(const std::optional<QString>& path, const QString& ext)
{
    if (!path || path->isEmpty()) {
        return QDir(QDir::tempPath())
            .filePath(QStringLiteral("wendle-speech-%1.%2").arg(QUuid::createUuid().toString(QUuid::WithoutBraces), ext));
    }
    const QString expanded = expandHome(*path);
    const QFileInfo info(expanded);
    const QString suffix = info.fileName().contains(u'.') ? info.suffix() : QString();
    const QString absolute = info.absoluteFilePath();
    if (suffix.toLower() == ext)
        return absolute;
    if (suffix.isEmpty())
        return absolute + u'.' + ext;
    return absolute.left(absolute.size() - suffix.size()) + ext;
}

QJsonObject MCPHandler::initializeResult(const QJsonObject& params) const
{
    const QJsonValue version = params.value(QStringLiteral("protocolVersion"));
    return QJsonObject{
        {QStringLiteral("protocolVersion"), version.isString() ? version.toString() : QStringLiteral("2025-06-18")},
        {QStringLiteral("capabilities"), QJsonObject{{QStringLiteral("tools"), QJsonObject{}}}},
        {QStringLiteral("serverInfo"),
         QJsonObject{{QStringLiteral("name"), QStringLiteral("Wendle")}, {QStringLiteral("version"), m_appVersion()}}},
    };
}

QCoro::Task<APIResponse> MCPHandler::handle(APIRequest request)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        co_return answer(rpcError(QJsonValue::Null, -32700, QStringLiteral("Parse error: body is not valid JSON.")));
    const QJsonObject message = document.object();
    const QJsonValue methodValue = message.value(QStringLiteral("method"));
    const QString method = methodValue.isString() ? methodValue.toString() : QString();
    const QJsonValue paramsValue = message.value(QStringLiteral("params"));
    const QJsonObject params = paramsValue.isObject() ? paramsValue.toObject() : QJsonObject{};
    const QJsonValue id = message.value(QStringLiteral("id"));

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
        QCoro::Task<QJsonObject> call = handleToolCall(id, params);
        const QJsonObject result = co_await call;
        co_return answer(result);
    }
    co_return answer(rpcError(id, -32601, QStringLiteral("Method not found: ") + method));
}

QCoro::Task<QJsonObject> MCPHandler::handleToolCall(QJsonValue id, QJsonObject params)
{
    const QJsonValue nameValue = params.value(QStringLiteral("name"));
    if (!nameValue.isString())
        co_return rpcError(id, -32602, QStringLiteral("tools/call requires a 'name'."));
    const QString name = nameValue.toString();
    const QJsonValue argsValue = params.value(QStringLiteral("arguments"));
    const QJsonObject args = argsValue.isObject() ? argsValue.toObject() : QJsonObject{};

    if (name == QLatin1String("transcribe")) {
        QCoro::Task<QJsonObject> tool = transcribeTool(id, args);
        co_return co_await tool;
    }
    if (name == QLatin1String("speak")) {
        QCoro::Task<QJsonObject> tool = speakTool(id, args);
        co_return co_await tool;
    }
    if (name == QLatin1String("stop")) {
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

QCoro::Task<QJsonObject> MCPHandler::transcribeTool(QJsonValue id, QJsonObject args)
{
    const std::optional<QString> pathArgument = stringArgument(args, QStringLiteral("path"));
    if (!pathArgument || pathArgument->isEmpty())
        co_return toolError(id, QStringLiteral("The 'path' argument is required (a path to an audio file on disk)."));
    const QString path = expandHome(*pathArgument);
    QFuture<OffThreadResult<std::optional<QByteArray>>> reading = runOffThread([path] { return readRegularFile(path); });
    OffThreadResult<std::optional<QByteArray>> read = co_await reading;
    const std::optional<QByteArray> bytes = read.take();
    if (!bytes)
        co_return toolError(id, QStringLiteral("Couldn't read an audio file at %1.").arg(path));

    const std::optional<QString> language = stringArgument(args, QStringLiteral("language"));
    const QJsonValue correctValue = args.value(QStringLiteral("correct"));
    const bool correct = correctValue.isBool() && correctValue.toBool();
    APICatalog* catalog = m_services.catalog;
    QFuture<OffThreadResult<std::vector<float>>> decoding =
        runOffThread([catalog, data = *bytes, name = QFileInfo(path).fileName()] {
            return catalog->decodeAudio(data, name);
        });
    OffThreadResult<std::vector<float>> decoded = co_await decoding;
    std::optional<QString> failure;
    QString text;
    try {
        std::vector<float> samples = decoded.take();
        QCoro::Task<QString> recognition = m_services.transcription->transcribe(std::move(samples), language, correct);
        text = co_await recognition;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure)
        co_return toolError(id, QStringLiteral("Transcription failed: ") + *failure);
    co_return toolResult(id, text);
}

QCoro::Task<QJsonObject> MCPHandler::speakTool(QJsonValue id, QJsonObject args)
{
    const std::optional<QString> text = stringArgument(args, QStringLiteral("text"));
    if (!text || text->trimmed().isEmpty())
        co_return toolError(id, QStringLiteral("The 'text' argument is required."));
    const QString output = stringArgument(args, QStringLiteral("output")).value_or(QStringLiteral("play")).toLower();
    if (output != QLatin1String("play") && output != QLatin1String("file") && output != QLatin1String("both"))
        co_return toolError(id, QStringLiteral("'output' must be \"play\", \"file\", or \"both\"."));

    const std::optional<QString> voiceArgument = stringArgument(args, QStringLiteral("voice"));
    QStringList lines;
    if (output != QLatin1String("play")) {
        const QJsonValue speedValue = args.value(QStringLiteral("speed"));
        const double speed = speedValue.isDouble() ? speedValue.toDouble() : 1.0;
        SpeechSynthesisCore core(*m_services.speech, *m_services.catalog);
        QCoro::Task<SpeechSynthesisCore::Outcome> synthesis =
            core.synthesize(*text, voiceArgument, stringArgument(args, QStringLiteral("format")), speed);
        SpeechSynthesisCore::Outcome outcome = co_await synthesis;
        if (const auto* failure = std::get_if<SpeechSynthesisCore::Failure>(&outcome))
            co_return toolError(id, failure->message());
        SynthesizedAudio audio = std::get<SynthesizedAudio>(std::move(outcome));
        const QString target = resolveOutputPath(stringArgument(args, QStringLiteral("path")),
                                                 SpeechSynthesisCore::fileExtension(audio.contentType));
        QFuture<OffThreadResult<QString>> writing = runOffThread([target, data = audio.data] {
            return writeAudio(target, data);
        });
        OffThreadResult<QString> written = co_await writing;
        const QString writeError = written.take();
        if (!writeError.isEmpty())
            co_return toolError(id, QStringLiteral("Couldn't write audio to %1: %2").arg(target, writeError));
        lines << QStringLiteral("Saved audio to ") + target;
        if (output == QLatin1String("file"))
            co_return toolResult(id, lines.join(u' '));
    }

    std::optional<TTSVoice> voice;
    if (voiceArgument && !voiceArgument->isEmpty()) {
        QCoro::Task<QList<TTSVoice>> listing = m_services.catalog->voices();
        const QList<TTSVoice> voices = co_await listing;
        voice = VoiceResolver::resolve(*voiceArgument, voices);
    }
    QCoro::Task<void> playing = m_services.player->play(*text, voice);
    co_await playing;
    QString line = QStringLiteral("Speaking %1 characters aloud").arg(perceivedCharacters(*text));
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
    if (voices.isEmpty())
        co_return toolResult(id, QStringLiteral("No TTS voices available. Configure a provider in Wendle Settings."));
    QStringList lines;
    for (const TTSVoice& voice : voices) {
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
