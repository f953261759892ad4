/*
 * Exports text as one audio file. transcode chooses the written format and path, encodes or copies
 * into a hidden temporary file beside the output, and renames it into place. TTSExportJob drives
 * an export: the system voice writes one WAV and transcodes on a worker thread; a cloud voice
 * synthesises its chunks one after another, each stream's ended signal starting the next request,
 * then transcodes all chunk files on a worker thread. A QFutureWatcher brings the result back, and
 * cleanUp cancels the stream and deletes the chunk files.
 */
#include "tts/export/TTSExporter.h"

#include "base/WendleLog.h"
#include "tts/TTSContentChunker.h"
#include "tts/TTSTempFileCleanup.h"
#include "tts/export/AudioEncoder.h"
#include "tts/export/SystemSpeechRenderer.h"
#include "tts/providers/TTSEngineRegistry.h"
#include "tts/records/TTSProviderError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QtConcurrent>

#include <cstdio>

namespace {

// QtConcurrent wraps exceptions it does not know; the caller wants the original.
std::exception_ptr unwrapped(std::exception_ptr error)
{
    // Rethrows only to inspect the type: a QUnhandledException holding an inner exception yields
    // that inner one; anything else is returned unchanged.
    try {
        std::rethrow_exception(error);
    } catch (const QUnhandledException& wrapped) {
        if (wrapped.exception())
            return wrapped.exception();
    } catch (...) {
    }
    return error;
}

bool isMP3(const QString& path)
{
    return QFileInfo(path).suffix().compare(QStringLiteral("mp3"), Qt::CaseInsensitive) == 0;
}

// "<name>.m4a" beside the destination, or "<name> 2.m4a" and on when taken.
QString freeM4APath(const QString& destination)
{
    const QFileInfo info(destination);
    const QString base = info.absolutePath() + u'/' + info.completeBaseName();
    QString candidate = base + QStringLiteral(".m4a");
    // Counting starts at 2: with "Talk.m4a" taken the result is "Talk 2.m4a", then "Talk 3.m4a".
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = base + QStringLiteral(" %1.m4a").arg(n);
    return candidate;
}

void replace(const QString& from, const QString& to)
{
    // The partial file sits in the destination's directory, so the rename needs no
    // cross-filesystem copy; on failure the partial file is removed and the destination is left as
    // it was.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        QFile::remove(from);
        throw AudioConversionError(("cannot move the finished file to " + to).toStdString());
    }
}

}  // namespace

namespace TTSExporter {

int requestLimit(TTSProviderID provider)
{
    switch (provider) {
    case TTSProviderID::system: return 4000;
    case TTSProviderID::elevenLabs: return 5000;
    case TTSProviderID::deepgram: return 2000;
    case TTSProviderID::groq: return 1200;
    case TTSProviderID::cartesia: return 5000;
    }
    // Reached only for a value outside the listed providers.
    return 5000;
}

QString transcode(const QStringList& sources, const QString& destination, TTSAudioFormat format)
{
    if (sources.isEmpty())
        throw AudioConversionError("nothing to convert");
    // For an MP3 request from "a.mp3" and "b.wav", not every source is MP3, so an M4A is encoded
    // under a free "<name>.m4a" instead.
    const bool allMP3 = std::all_of(sources.begin(), sources.end(), isMP3);
    TTSAudioFormat written = format;
    QString output = destination;
    if (format == TTSAudioFormat::mp3 && !allMP3) {
        written = TTSAudioFormat::m4a;
        output = freeM4APath(destination);
    }
    const QFileInfo info(output);
    // A hidden name with a fresh UUID keeps concurrent exports apart and keeps the final rename
    // within one directory.
    const QString partial = info.absolutePath() + QStringLiteral("/.wendle-export-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + u'.' + TTSAudioFormats::rawValue(written);
    // One MP3 source is copied byte for byte; several MP3 sources are decoded and re-encoded into
    // one.
    if (written == TTSAudioFormat::mp3 && sources.size() == 1) {
        if (!QFile::copy(sources.first(), partial)) {
            QFile::remove(partial);
            throw AudioConversionError(("cannot write " + output).toStdString());
        }
    } else {
        AudioEncoder::encode(sources, partial, written);
    }
    replace(partial, output);
    return output;
}

}  // namespace TTSExporter

TTSExportJob::TTSExportJob(TTSEngineRegistry& registry, QObject* parent) : QObject(parent), m_registry(registry) {}

TTSExportJob::~TTSExportJob()
{
    // Destruction cancels a running export, so its worker is waited for and its temporary files
    // are removed.
    cancel();
}

void TTSExportJob::start(const QString& text, const TTSVoice& voice, double speed, TTSAudioFormat format,
                         const QString& destination)
{
    // A new start first ends any export still running, discarding its files.
    cancel();
    m_running = true;
    m_voice = voice;
    m_speed = speed;
    m_format = format;
    m_destination = destination;
    m_files.clear();
    if (voice.provider == TTSProviderID::system) {
        const QString wav = TTSTempFileCleanup::newPath(TTSTempFileCleanup::exportPrefix, QStringLiteral("wav"));
        m_files << wav;
        // The worker gets everything by value and never touches the job object.
        watch(QtConcurrent::run([text, voice, speed, format, destination, wav] {
            SystemSpeechRenderer::writeWav(text, voice.id, speed, wav);
            return TTSExporter::transcode({wav}, destination, format);
        }));
        return;
    }
    const auto provider = m_registry.provider(voice.provider);
    if (!provider) {
        fail(std::make_exception_ptr(TTSProviderError::missingAPIKey(voice.provider)));
        return;
    }
    // Asks which format the provider delivers for an MP3 request; the chunk files take that
    // extension.
    m_chunkFormat = provider->outputFormat(TTSRequest{QString(), voice, speed, TTSAudioFormat::mp3});
    m_chunks = TTSContentChunker::chunks(text, TTSExporter::requestLimit(voice.provider));
    m_nextChunk = 0;
    nextChunk();
}

void TTSExportJob::nextChunk()
{
    if (m_nextChunk >= m_chunks.size()) {
        encode();
        return;
    }
    // done counts finished chunks: before the first of three requests, progress is 0 of 3.
    emit progress(m_nextChunk, int(m_chunks.size()));
    const auto provider = m_registry.provider(m_voice.provider);
    auto file = std::make_shared<QFile>(
        TTSTempFileCleanup::newPath(TTSTempFileCleanup::exportPrefix, TTSAudioFormats::rawValue(m_chunkFormat)));
    // The path is listed before opening, so cleanUp removes it even when opening fails.
    m_files << file->fileName();
    if (!TTSTempFileCleanup::openForWriting(*file)) {
        fail(std::make_exception_ptr(AudioConversionError(("cannot create " + file->fileName()).toStdString())));
        return;
    }
    m_stream = provider->synthesize(TTSRequest{m_chunks[m_nextChunk], m_voice, m_speed, m_chunkFormat});
    // The raw pointer names this request; each handler compares it with m_stream, so signals from
    // a stream that was replaced, reset or cancelled are ignored.
    TTSEventStream* raw = m_stream.get();
    // The handlers share the file, keeping it open across the stream's events.
    connect(raw, &TTSEventStream::event, this, [this, file, raw](const TTSEvent& event) {
        const auto* chunk = std::get_if<TTSAudioChunk>(&event);
        if (!chunk || m_stream.get() != raw)
            return;
        if (file->write(chunk->bytes) != chunk->bytes.size()) {
            m_stream->cancel();
            fail(std::make_exception_ptr(AudioConversionError(("cannot write " + file->fileName()).toStdString())));
        }
    });
    connect(raw, &TTSEventStream::failed, this, [this, raw](std::exception_ptr error) {
        if (m_stream.get() == raw)
            fail(error);
    });
    connect(raw, &TTSEventStream::ended, this, [this, file, raw] {
        if (m_stream.get() != raw)
            return;
        const bool flushed = file->flush();
        file->close();
        if (!flushed || file->error() != QFileDevice::NoError) {
            fail(std::make_exception_ptr(AudioConversionError(("cannot write " + file->fileName()).toStdString())));
            return;
        }
        // Chunks are requested strictly one after another; the next starts only from this handler.
        ++m_nextChunk;
        nextChunk();
    });
}

void TTSExportJob::encode()
{
    emit progress(int(m_chunks.size()), int(m_chunks.size()));
    // Dropping the stream before encoding makes any late signal of the last request fail the
    // identity checks.
    m_stream.reset();
    const QStringList sources = m_files;
    const QString destination = m_destination;
    const TTSAudioFormat format = m_format;
    // Copies paths and settings so the worker reads nothing of the job.
    watch(QtConcurrent::run([sources, destination, format] {
        return TTSExporter::transcode(sources, destination, format);
    }));
}

void TTSExportJob::watch(QFuture<QString> encoding)
{
    // A fresh watcher replaces any earlier one; result() rethrows the worker's exception, which is
    // unwrapped before fail.
    m_watcher = std::make_unique<QFutureWatcher<QString>>();
    connect(m_watcher.get(), &QFutureWatcher<QString>::finished, this, [this] {
        try {
            const QString written = m_watcher->result();
            cleanUp();
            emit finished(written);
        } catch (...) {
            fail(unwrapped(std::current_exception()));
        }
    });
    m_watcher->setFuture(encoding);
}

void TTSExportJob::fail(std::exception_ptr error)
{
    // The reason only feeds the log; listeners receive the exception itself.
    QString reason = QStringLiteral("unknown error");
    try {
        std::rethrow_exception(error);
    } catch (const TTSProviderError& providerError) {
        reason = providerError.errorDescription();
    } catch (const std::exception& other) {
        reason = QString::fromUtf8(other.what());
    } catch (...) {
    }
    WendleLog::log(QStringLiteral("TTS.export: failed for ") + m_destination + QStringLiteral(": ") + reason);
    cleanUp();
    emit failed(error);
}

void TTSExportJob::cancel()
{
    if (!m_running)
        return;
    // Disconnecting keeps the finished handler from running; waiting makes sure the worker is done
    // with the temporary files before they are deleted.
    if (m_watcher) {
        m_watcher->disconnect(this);
        m_watcher->waitForFinished();
    }
    cleanUp();
}

void TTSExportJob::cleanUp()
{
    // m_stream is cleared before cancel, so any event arriving during or after the cancel fails
    // the handlers' identity check.
    if (auto stream = std::exchange(m_stream, nullptr))
        stream->cancel();
    for (const QString& path : std::as_const(m_files))
        QFile::remove(path);
    m_files.clear();
    m_running = false;
}
