#include "tts/providers/SystemVoiceProvider.h"

#include "base/WendleLog.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QElapsedTimer>
#include <QLocale>
#include <QMediaDevices>
#include <QMutex>
#include <QtConcurrent>

#include <algorithm>
#include <stdexcept>

namespace {

constexpr int bytesPerSecond = EspeakEngine::sampleRate * 2;

// What eSpeak's worker hands to the main thread.
struct Synthesised {
    QMutex lock;
    QByteArray pcm;
    QList<EspeakEngine::Word> words;
    bool done = false;
    std::atomic<bool> cancelled{false};
};

qint64 byteOffset(int milliseconds)
{
    return qint64(milliseconds) * bytesPerSecond / 1000 / 2 * 2;
}

}  // namespace

struct SystemVoiceProvider::Utterance {
    std::shared_ptr<TTSEventStream> stream;
    std::shared_ptr<Synthesised> synthesised = std::make_shared<Synthesised>();
    QAudioSink* sink = nullptr;   // the provider's
    QIODevice* device = nullptr;  // owned by the sink
    qint64 written = 0;
    qsizetype releasedWords = 0;
    std::optional<qint64> feedLimit;  // set while pausing
    QElapsedTimer atLimitSince;       // since feeding reached feedLimit
    bool paused = false;
};

SystemVoiceProvider& SystemVoiceProvider::shared()
{
    static SystemVoiceProvider* provider = new SystemVoiceProvider(qApp);
    return *provider;
}

SystemVoiceProvider::SystemVoiceProvider(QObject* parent) : QObject(parent), m_device(QMediaDevices::defaultAudioOutput())
{
    m_pump.setInterval(15);
    connect(&m_pump, &QTimer::timeout, this, &SystemVoiceProvider::pump);
}

SystemVoiceProvider::~SystemVoiceProvider()
{
    stop();
}

namespace {

// eSpeak's voices, listed once per process.
QFuture<QList<TTSVoice>> listedVoices()
{
    static QFuture<QList<TTSVoice>> listed = EspeakEngine::shared().voices();
    return listed;
}

}  // namespace

QFuture<QList<TTSVoice>> SystemVoiceProvider::voices()
{
    return listedVoices();
}

TTSVoice SystemVoiceProvider::staticDefaultVoice()
{
    // The list made once per process: after the first listing this waits for
    // nothing, not even for speech the engine is rendering meanwhile.
    return EspeakEngine::defaultVoice(listedVoices().result(), QLocale::system().name());
}

QAudioSink& SystemVoiceProvider::outputSink()
{
    if (!m_sink || m_sinkDevice != m_device) {
        QAudioFormat format;
        format.setSampleRate(EspeakEngine::sampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        m_sink = std::make_unique<QAudioSink>(m_device, format);
        m_sink->setBufferSize(bytesPerSecond / 5);
        m_sinkDevice = m_device;
    }
    return *m_sink;
}

bool SystemVoiceProvider::isPaused() const
{
    return m_current && m_current->paused;
}

std::shared_ptr<TTSEventStream> SystemVoiceProvider::synthesize(const TTSRequest& request)
{
    stop();
    auto utterance = std::make_unique<Utterance>();
    auto stream = std::make_shared<TTSEventStream>();
    utterance->stream = stream;

    utterance->sink = &outputSink();
    utterance->device = utterance->sink->start();
    // Without an output nothing is ever played, so the speech could never
    // reach its end: it fails at once instead.
    if (!utterance->device) {
        const QAudio::Error reason = utterance->sink->error();
        utterance->sink->stop();
        WendleLog::log(QStringLiteral("TTS.system: no audio output (sink error %1)").arg(int(reason)));
        stream->fail(std::make_exception_ptr(std::runtime_error("no audio output is available")));
        return stream;
    }

    std::weak_ptr<Synthesised> weak = utterance->synthesised;
    EspeakEngine::Sink sink{
        [weak](std::span<const qint16> samples) {
            const auto shared = weak.lock();
            if (!shared || shared->cancelled)
                return false;
            QMutexLocker locker(&shared->lock);
            shared->pcm.append(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size_bytes()));
            return true;
        },
        [weak](const EspeakEngine::Word& word) {
            const auto shared = weak.lock();
            if (!shared || shared->cancelled)
                return false;
            QMutexLocker locker(&shared->lock);
            shared->words.append(word);
            return true;
        }};
    const auto synthesised = utterance->synthesised;
    EspeakEngine::shared()
        .synthesize(request.text, request.voice.id, request.speed, sink)
        .then([synthesised](bool) {
            QMutexLocker locker(&synthesised->lock);
            synthesised->done = true;
        });

    // The consumer giving up stops the speech, unless newer speech replaced it.
    TTSEventStream* raw = stream.get();
    connect(raw, &TTSEventStream::cancelRequested, this, [this, raw] {
        if (m_current && m_current->stream.get() == raw)
            stop();
    });
    m_current = std::move(utterance);
    m_pump.start();
    return stream;
}

void SystemVoiceProvider::stop()
{
    if (!m_current)
        return;
    auto utterance = std::move(m_current);
    utterance->synthesised->cancelled = true;
    utterance->sink->stop();
    utterance->stream->end();
    m_pump.stop();
}

void SystemVoiceProvider::pause()
{
    if (!m_current || m_current->feedLimit || m_current->paused)
        return;
    Utterance& utterance = *m_current;
    QMutexLocker locker(&utterance.synthesised->lock);
    // Play on to the next word's start, so speech holds at a word boundary.
    qint64 limit = utterance.written;
    for (const EspeakEngine::Word& word : std::as_const(utterance.synthesised->words)) {
        const qint64 at = byteOffset(word.audioMilliseconds);
        if (at >= utterance.written) {
            limit = at;
            break;
        }
    }
    utterance.feedLimit = limit;
}

void SystemVoiceProvider::resume()
{
    if (!m_current)
        return;
    m_current->feedLimit.reset();
    if (m_current->paused) {
        m_current->paused = false;
        QAudioSink& sink = *m_current->sink;
        // The sound server's word that the buffer ran empty may come just
        // after the pause and turn the suspended sink idle while its stream
        // stays held, which resume() would leave so. Its buffer is empty
        // then: a new stream goes on where it stopped.
        if (sink.state() == QAudio::SuspendedState) {
            sink.resume();
        } else {
            sink.stop();
            m_current->device = sink.start();
        }
    }
}

void SystemVoiceProvider::release(Utterance& utterance, qint64 playedBytes, bool all)
{
    QList<EspeakEngine::Word> words;
    {
        QMutexLocker locker(&utterance.synthesised->lock);
        words = utterance.synthesised->words;
    }
    while (utterance.releasedWords < words.size()) {
        const EspeakEngine::Word& word = words[utterance.releasedWords];
        if (!all && byteOffset(word.audioMilliseconds) > playedBytes)
            break;
        const double start = word.audioMilliseconds / 1000.0;
        utterance.stream->push(TTSWordSpan{word.startUtf16, word.endUtf16, start, start + 0.25});
        ++utterance.releasedWords;
    }
}

void SystemVoiceProvider::pump()
{
    if (!m_current)
        return;
    Utterance& utterance = *m_current;
    QAudioSink& sink = *utterance.sink;
    if (utterance.paused)
        return;

    QByteArray chunk;
    bool done = false;
    qint64 total = 0;
    {
        QMutexLocker locker(&utterance.synthesised->lock);
        const QByteArray& pcm = utterance.synthesised->pcm;
        total = pcm.size();
        done = utterance.synthesised->done;
        qint64 end = total;
        if (utterance.feedLimit)
            end = std::min(end, *utterance.feedLimit);
        const qint64 room = std::min<qint64>(sink.bytesFree(), end - utterance.written);
        if (room > 0)
            chunk = pcm.mid(utterance.written, room);
    }
    if (!chunk.isEmpty() && utterance.device)
        utterance.written += utterance.device->write(chunk);

    const qint64 buffered = std::max<qint64>(sink.bufferSize() - sink.bytesFree(), 0);
    const qint64 played = std::max<qint64>(utterance.written - buffered, 0);
    release(utterance, played, false);

    const bool drained = played >= utterance.written;
    const bool atLimit = utterance.feedLimit && utterance.written >= *utterance.feedLimit;
    if (!atLimit)
        utterance.atLimitSince.invalidate();
    else if (!utterance.atLimitSince.isValid())
        utterance.atLimitSince.start();
    // The sink's free space is its own estimate; once the buffer's length has
    // passed since the last byte went in, what was fed has been heard.
    if (atLimit && (drained || utterance.atLimitSince.elapsed() > 400)) {
        utterance.feedLimit.reset();
        utterance.paused = true;
        sink.suspend();
        return;
    }
    if (done && utterance.written >= total && drained)
        finishCurrent();
}

void SystemVoiceProvider::finishCurrent()
{
    auto utterance = std::move(m_current);
    m_pump.stop();
    release(*utterance, 0, true);
    qint64 total = 0;
    {
        QMutexLocker locker(&utterance->synthesised->lock);
        total = utterance->synthesised->pcm.size();
    }
    utterance->stream->push(TTSFinished{double(total) / bytesPerSecond});
    utterance->stream->end();
    utterance->sink->stop();
}
