/*
 * Speaks text with eSpeak into a WAV file, streaming 16-bit samples to disk behind a placeholder
 * header and rewriting the header with the final size once synthesis ends. render wraps this with
 * temporary files, an optional M4A conversion and a read back into memory.
 */
#include "tts/export/SystemSpeechRenderer.h"

#include "tts/TTSTempFileCleanup.h"
#include "tts/export/AudioEncoder.h"
#include "tts/providers/EspeakEngine.h"

#include <QFile>
#include <QtEndian>

#include <atomic>

namespace {

// Standard 44-byte PCM layout: a 16-byte "fmt " chunk with format 1 (PCM), one channel, eSpeak's
// rate, byte rate rate×2, block align 2 and 16 bits per sample.
QByteArray wavHeaderFor(quint32 dataBytes, quint32 riffBytes)
{
    QByteArray header;
    const auto u32 = [&header](quint32 v) {
        v = qToLittleEndian(v);
        header.append(reinterpret_cast<const char*>(&v), 4);
    };
    const auto u16 = [&header](quint16 v) {
        v = qToLittleEndian(v);
        header.append(reinterpret_cast<const char*>(&v), 2);
    };
    header.append("RIFF");
    u32(riffBytes);
    header.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(EspeakEngine::sampleRate);
    u32(EspeakEngine::sampleRate * 2);
    u16(2);
    u16(16);
    header.append("data");
    u32(dataBytes);
    return header;
}


}  // namespace

namespace SystemSpeechRenderer {

QByteArray wavHeader(std::optional<quint32> dataBytes)
{
    if (!dataBytes)
        return wavHeaderFor(0xFFFF'FFFFu, 0xFFFF'FFFFu);
    // The RIFF size counts everything after its own 8 bytes: 36 header bytes plus the data, so
    // 1000 data bytes give 1036.
    return wavHeaderFor(*dataBytes, 36 + *dataBytes);
}

void writeWav(const QString& text, const QString& voiceId, double speed, const QString& path)
{
    // eSpeak answers blank text with a moment of silence, which is no speech.
    if (text.trimmed().isEmpty())
        throw NoAudioProducedError();
    QFile file(path);
    if (!TTSTempFileCleanup::openForWriting(file))
        throw std::runtime_error(("cannot create " + path + ": " + file.errorString()).toStdString());
    // Reserves the 44 header bytes; the real sizes are written over them after synthesis.
    file.write(wavHeader(0));
    qint64 dataBytes = 0;
    std::atomic<bool> writeFailed{false};
    // Each block of samples is appended as it arrives; a short write is remembered and answered
    // with false.
    EspeakEngine::Sink sink{[&](std::span<const qint16> samples) {
                                const auto bytes = qint64(samples.size_bytes());
                                if (file.write(reinterpret_cast<const char*>(samples.data()), bytes) != bytes) {
                                    writeFailed = true;
                                    return false;
                                }
                                dataBytes += bytes;
                                return true;
                            },
                            {}};
    EspeakEngine::shared().synthesize(text, voiceId, speed, sink).waitForFinished();
    // The header is patched only when every sample was written, and a header write of other than
    // 44 bytes counts as failure.
    const bool patched = !writeFailed && file.seek(0) && file.write(wavHeader(quint32(dataBytes))) == 44;
    const bool flushed = patched && file.flush();
    const QString reason = file.errorString();
    file.close();
    // A failed patch, flush or close removes the file, so no truncated WAV is left behind.
    if (!flushed || file.error() != QFileDevice::NoError) {
        QFile::remove(path);
        throw std::runtime_error(("cannot write " + path + ": " + reason).toStdString());
    }
    // A complete file with no samples is removed too and reported as no speech.
    if (dataBytes == 0) {
        QFile::remove(path);
        throw NoAudioProducedError();
    }
}

Rendered render(const QString& text, const QString& voiceId, double speed, TTSAudioFormat format)
{
    const QString wav = TTSTempFileCleanup::newPath(TTSTempFileCleanup::playbackPrefix, QStringLiteral("wav"));
    const QString m4a = TTSTempFileCleanup::newPath(TTSTempFileCleanup::playbackPrefix, QStringLiteral("m4a"));
    // Both temporary paths are removed when render leaves, by return or by exception; the M4A one
    // may never have been created.
    struct Cleanup {
        QStringList paths;
        ~Cleanup()
        {
            for (const QString& path : paths)
                QFile::remove(path);
        }
    } cleanup{{wav, m4a}};
    writeWav(text, voiceId, speed, wav);
    const bool asM4A = format == TTSAudioFormat::m4a;
    if (asM4A)
        AudioEncoder::encode({wav}, m4a, TTSAudioFormat::m4a);
    QFile file(asM4A ? m4a : wav);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot read " + file.fileName() + ": " + file.errorString()).toStdString());
    Rendered rendered{file.readAll(), asM4A ? QStringLiteral("audio/mp4") : QStringLiteral("audio/wav")};
    // Anything no larger than a WAV header carries no audio.
    if (rendered.data.size() <= 44)
        throw NoAudioProducedError();
    return rendered;
}

}  // namespace SystemSpeechRenderer
