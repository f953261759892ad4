#pragma once

#include "base/Paths.h"
#include "tts/TTSProvider.h"

#include <QDir>
#include <QtConcurrent>

#include <exception>

// A cloud back end that answers every request with the same audio, sent in
// pieces; it can fail after the first piece, like a body cut mid-way, or keep
// one answer open after its audio until the test ends it.
class ScriptedProvider : public TTSProvider {
public:
    ScriptedProvider(TTSProviderID id, QByteArray audio, TTSAudioFormat container)
        : m_id(id), m_audio(std::move(audio)), m_container(container)
    {
    }

    TTSProviderID id() const override { return m_id; }
    QFuture<QList<TTSVoice>> voices() override { return QtFuture::makeReadyFuture(listedVoices); }
    TTSAudioFormat outputFormat(const TTSRequest&) const override { return m_container; }
    std::shared_ptr<TTSEventStream> synthesize(const TTSRequest& request) override
    {
        ++requests;
        lastRequest = request;
        auto stream = std::make_shared<TTSEventStream>();
        const qsizetype piece = std::max<qsizetype>(m_audio.size() / 4, 1);
        for (qsizetype at = 0; at < m_audio.size(); at += piece) {
            stream->push(TTSAudioChunk{m_audio.mid(at, piece)});
            if (failAfterFirstPiece || requests == failOnRequest) {
                stream->fail(failure);
                return stream;
            }
        }
        if (requests == holdRequest) {
            held = stream;
            return stream;
        }
        stream->push(TTSFinished{totalSeconds});
        stream->end();
        return stream;
    }

    // Ends the answer kept open.
    void release()
    {
        if (const auto stream = std::exchange(held, nullptr)) {
            stream->push(TTSFinished{totalSeconds});
            stream->end();
        }
    }

    QList<TTSVoice> listedVoices;
    int requests = 0;
    TTSRequest lastRequest;
    bool failAfterFirstPiece = false;
    int failOnRequest = 0;  // the request (counted from 1) cut after its first piece
    std::exception_ptr failure;
    std::optional<double> totalSeconds;
    int holdRequest = 0;  // the request (counted from 1) kept open after its audio
    std::shared_ptr<TTSEventStream> held;

private:
    TTSProviderID m_id;
    QByteArray m_audio;
    TTSAudioFormat m_container;
};

// A mono 16-bit WAV file of a tone.
inline QByteArray toneWav(double seconds, int rate = 22050)
{
    const qint32 frames = qint32(seconds * rate);
    QByteArray pcm;
    pcm.reserve(frames * 2);
    for (qint32 i = 0; i < frames; ++i) {
        const qint16 sample = qint16(8000 * std::sin(2 * M_PI * 440 * i / rate));
        pcm.append(reinterpret_cast<const char*>(&sample), 2);
    }
    QByteArray wav;
    const auto u32 = [&wav](quint32 v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&wav](quint16 v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
    wav.append("RIFF");
    u32(36 + pcm.size());
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(pcm.size());
    return wav + pcm;
}

// The speech files of a prefix in the app's private runtime folder.
inline QFileInfoList privateSpeechFiles(const QString& prefix)
{
    return QDir(Paths::privateRuntimeDirectory()).entryInfoList({prefix + u'*'}, QDir::Files | QDir::Hidden);
}

// Whether no one but the file's owner may read or write it.
inline bool ownerOnly(const QFileInfo& file)
{
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
        | QFileDevice::WriteOther;
    return (file.permissions() & others) == 0;
}
