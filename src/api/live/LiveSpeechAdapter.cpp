/*
 * Turns text into audio for the API through the app's speech engines. The system voice renders on
 * a worker thread through SystemSpeechRenderer. When streamed WAV is asked of the system voice,
 * the shared eSpeak engine writes straight into an APIBodyStream instead. Other engines emit event
 * streams, which collectAudio gathers into one buffer. When such an engine's native format differs
 * from a requested WAV or M4A, convert transcodes it through temporary files; a request for MP3
 * keeps whatever the engine made.
 */
#include "api/live/LiveAPIServices.h"

#include "base/Paths.h"
#include "cloud/SignalLatch.h"
#include "models/OffThreadResult.h"
#include "tts/TTSEventStream.h"
#include "tts/export/SystemSpeechRenderer.h"
#include "tts/export/TTSExporter.h"
#include "tts/providers/EspeakEngine.h"
#include "tts/providers/TTSEngineRegistry.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QPromise>
#include <QUuid>

namespace {

// In the app's private runtime folder, which no other user can enter.
QString temporaryFile(const QString& extension)
{
    // A fresh UUID for each file keeps concurrent conversions from colliding on one path.
    return QDir(Paths::privateRuntimeDirectory())
        .filePath(QStringLiteral("wendle-api-tts-%1.%2").arg(QUuid::createUuid().toString(QUuid::WithoutBraces), extension));
}

// The engine's stream to its end: every audio chunk in arrival order.
QCoro::Task<QByteArray> collectAudio(std::shared_ptr<TTSEventStream> stream)
{
    QByteArray audio;
    bool done = false;
    std::exception_ptr error;
    SignalLatch latch;
    // All three connections use the latch as their context, so they are dropped when the latch, a
    // local of this coroutine, is destroyed. Their captured references therefore never outlive the
    // locals they point to.
    QObject::connect(stream.get(), &TTSEventStream::event, &latch, [&audio](const TTSEvent& event) {
        if (const auto* chunk = std::get_if<TTSAudioChunk>(&event))
            audio += chunk->bytes;
    });
    QObject::connect(stream.get(), &TTSEventStream::ended, &latch, [&done, &latch] {
        done = true;
        latch.fire();
    });
    QObject::connect(stream.get(), &TTSEventStream::failed, &latch, [&done, &error, &latch](std::exception_ptr failure) {
        error = failure;
        done = true;
        latch.fire();
    });
    // Only ended or failed fire the latch, and both set done first.
    while (!done)
        co_await latch.fired();
    // A failure rethrows the engine's exception to the awaiting caller, and any chunks gathered so
    // far are dropped.
    if (error)
        std::rethrow_exception(error);
    co_return audio;
}

// Native audio converted to WAV or M4A through two temporary files, both
// removed whatever happens.
QByteArray convert(const QByteArray& native, TTSAudioFormat nativeFormat, TTSAudioFormat target)
{
    const QString input = temporaryFile(TTSAudioFormats::rawValue(nativeFormat));
    const QString output = temporaryFile(target == TTSAudioFormat::m4a ? QStringLiteral("m4a") : QStringLiteral("wav"));
    // Declared before any file is written, so its destructor removes the paths on every exit,
    // thrown errors included.
    struct Cleanup {
        QStringList paths;
        ~Cleanup()
        {
            for (const QString& path : paths)
                QFile::remove(path);
        }
    } cleanup{{input, output}};
    QFile file(input);
    // A short write counts as a failure, just as a failed open does.
    if (!file.open(QIODevice::WriteOnly) || file.write(native) != native.size())
        throw APIServiceError(("Couldn't write audio: " + file.errorString()).toStdString());
    // Closed so the bytes are flushed before the transcoder reads the file.
    file.close();
    const QString written = TTSExporter::transcode({input}, output, target);
    // The path the transcoder actually wrote is added to the cleanup as well, in case it differs
    // from the one asked for.
    cleanup.paths << written;
    QFile result(written);
    if (!result.open(QIODevice::ReadOnly))
        throw APIServiceError(result.errorString().toStdString());
    return result.readAll();
}

// Starts the system voice rendering `text` as WAV into `stream`, the header
// first. Resolves true at the first audio, false when the rendering ended
// without any; the stream ends when the rendering does.
QFuture<bool> streamSystemWav(const QString& text, const QString& voiceId, double speed,
                              std::shared_ptr<APIBodyStream> stream)
{
    // Settled once. At the first batch of samples it resolves with whether the WAV header was
    // written. If no samples ever come, it resolves false when the rendering ends.
    auto started = std::make_shared<QPromise<bool>>();
    started->start();
    QFuture<bool> startedFuture = started->future();
    auto begun = std::make_shared<bool>(false);  // touched on the engine's worker only
    // The first call writes the header ahead of any samples. After that, each batch is written as
    // raw bytes, and the write's result goes back to the engine.
    EspeakEngine::Sink sink{[stream, started, begun](std::span<const qint16> samples) {
                                if (!*begun) {
                                    *begun = true;
                                    const bool headed = stream->write(SystemSpeechRenderer::wavHeader(std::nullopt));
                                    started->addResult(headed);
                                    started->finish();
                                    // If the header could not be written, false goes back to the
                                    // engine and no samples are written.
                                    if (!headed)
                                        return false;
                                }
                                return stream->write(QByteArray(reinterpret_cast<const char*>(samples.data()),
                                                                qsizetype(samples.size_bytes())));
                            },
                            {}};
    QFuture<bool> rendering = EspeakEngine::shared().synthesize(text, voiceId, speed, std::move(sink));
    // At the end, the stream finishes when the rendering was whole and fails otherwise.
    rendering.then([stream, started, begun](bool whole) {
        if (!*begun) {
            started->addResult(false);
            started->finish();
        }
        if (whole)
            stream->finish();
        else
            stream->fail();
    });
    return startedFuture;
}

}  // namespace

QCoro::Task<SynthesizedAudio> LiveSpeechAdapter::synthesizeStreamed(QString text, TTSVoice voice, double speed,
                                                                    TTSAudioFormat format)
{
    // Anything other than the system voice in WAV is rendered whole, so the caller gets data
    // rather than a stream.
    if (voice.provider != TTSProviderID::system || format != TTSAudioFormat::wav) {
        QCoro::Task<SynthesizedAudio> whole = synthesize(std::move(text), std::move(voice), speed, format);
        SynthesizedAudio audio = co_await whole;
        co_return audio;
    }
    auto stream = std::make_shared<APIBodyStream>();
    QFuture<bool> starting = streamSystemWav(text, voice.id, speed, stream);
    const bool started = co_await starting;
    // If the rendering ended without any audio, the stream is cancelled and NoAudioProducedError
    // is thrown to the caller.
    if (!started) {
        stream->cancel();
        throw NoAudioProducedError();
    }
    SynthesizedAudio result;
    result.contentType = mediaType(TTSAudioFormat::wav);
    // Only the stream is set; the audio arrives through it after this returns.
    result.stream = stream;
    co_return result;
}

QString LiveSpeechAdapter::mediaType(TTSAudioFormat format)
{
    switch (format) {
    case TTSAudioFormat::mp3: return QStringLiteral("audio/mpeg");
    case TTSAudioFormat::wav: return QStringLiteral("audio/wav");
    case TTSAudioFormat::m4a: return QStringLiteral("audio/mp4");
    }
    // Reached only for a value outside the three named formats, and gives an empty media type.
    return {};
}

QCoro::Task<SynthesizedAudio> LiveSpeechAdapter::synthesize(QString text, TTSVoice voice, double speed,
                                                            TTSAudioFormat format)
{
    if (voice.provider == TTSProviderID::system) {
        // The system renderer runs on a worker thread, and its result carries both the bytes and
        // their media type.
        QFuture<OffThreadResult<SystemSpeechRenderer::Rendered>> rendering =
            runOffThread([text, id = voice.id, speed, format] {
                return SystemSpeechRenderer::render(text, id, speed, format);
            });
        OffThreadResult<SystemSpeechRenderer::Rendered> rendered = co_await rendering;
        SystemSpeechRenderer::Rendered audio = rendered.take();
        SynthesizedAudio result;
        result.data = audio.data;
        result.contentType = audio.contentType;
        co_return result;
    }

    const std::shared_ptr<TTSProvider> engine = m_registry.provider(voice.provider);
    if (!engine) {
        // A provider the registry does not hold is reported by its display name, followed by "is
        // not set up."
        throw APIServiceError(QStringLiteral("%1 is not set up.").arg(TTSProviderIDs::displayName(voice.provider))
                                  .toStdString());
    }
    const TTSRequest request{text, voice, speed, format};
    // The native format is read before synthesis so the bytes can be labelled or converted
    // afterwards.
    const TTSAudioFormat native = engine->outputFormat(request);
    QCoro::Task<QByteArray> collecting = collectAudio(engine->synthesize(request));
    const QByteArray audio = co_await collecting;
    // MP3 asked of an engine that makes something else: its own bytes, as
    // they are, under their own media type.
    SynthesizedAudio result;
    if (native == format || format == TTSAudioFormat::mp3) {
        result.data = audio;
        result.contentType = mediaType(native);
        co_return result;
    }
    // WAV or M4A asked of an engine that makes another format, such as M4A from an MP3 engine, is
    // converted on a worker thread, since convert writes and transcodes files.
    QFuture<OffThreadResult<QByteArray>> converting = runOffThread([audio, native, format] {
        return convert(audio, native, format);
    });
    OffThreadResult<QByteArray> converted = co_await converting;
    result.data = converted.take();
    result.contentType = mediaType(format);
    co_return result;
}
