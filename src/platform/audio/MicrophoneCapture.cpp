#include "platform/audio/MicrophoneCapture.h"

#include "platform/permissions/MicrophoneProbe.h"

#include <QAudioSource>
#include <QMediaDevices>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>

namespace audio {
namespace {

// The sound server answers a local question in milliseconds; a server that
// takes longer than this is as good as none.
constexpr std::chrono::milliseconds kDefaultInputAnswerTime{1500};

std::optional<MonoResampler::SampleFormat> resamplerFormat(QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::UInt8: return MonoResampler::SampleFormat::uint8;
    case QAudioFormat::Int16: return MonoResampler::SampleFormat::int16;
    case QAudioFormat::Int32: return MonoResampler::SampleFormat::int32;
    case QAudioFormat::Float: return MonoResampler::SampleFormat::float32;
    default: return std::nullopt;
    }
}

// PulseAudio lists what each output plays as an input too; recording it would
// take the computer's own sound for the user's voice.
bool isOutputMonitor(const QAudioDevice& input)
{
    return input.id().endsWith(".monitor");
}

}  // namespace

MicrophoneCapture::MicrophoneCapture(QObject* parent) : QObject(parent), devices_(std::make_unique<QMediaDevices>())
{
    connect(devices_.get(), &QMediaDevices::audioInputsChanged, this, &MicrophoneCapture::devicesChanged);
}

MicrophoneCapture::~MicrophoneCapture()
{
    close();
}

MicrophoneCapture::OpenResult MicrophoneCapture::open(const QAudioDevice& input)
{
    close();
    device_ = input.isNull() ? defaultInput() : input;
    if (device_.isNull()) {
        lastError_ = QStringLiteral("no input device");
        return OpenResult::noDevice;
    }
    QAudioFormat format = device_.preferredFormat();
    if (format.sampleRate() <= 0 || format.channelCount() <= 0) {
        lastError_ = QStringLiteral("the input reports no sample rate");
        return OpenResult::noDevice;
    }
    // Float avoids a conversion step when the server offers it.
    QAudioFormat floatFormat = format;
    floatFormat.setSampleFormat(QAudioFormat::Float);
    if (device_.isFormatSupported(floatFormat))
        format = floatFormat;
    const auto sampleFormat = resamplerFormat(format.sampleFormat());
    if (!sampleFormat) {
        lastError_ = QStringLiteral("unsupported sample format");
        return OpenResult::unsupportedFormat;
    }
    resampler_ = std::make_unique<MonoResampler>(format.sampleRate(), format.channelCount(), *sampleFormat);
    if (!resampler_->isValid()) {
        resampler_.reset();
        lastError_ = QStringLiteral("no converter for %1 Hz, %2 channels")
                         .arg(format.sampleRate())
                         .arg(format.channelCount());
        return OpenResult::unsupportedFormat;
    }
    source_ = std::make_unique<QAudioSource>(device_, format);
    // About 85 ms per block at 48 kHz, as a 4096-frame tap gives.
    source_->setBufferSize(format.bytesForFrames(4096));
    connect(source_.get(), &QAudioSource::stateChanged, this, [this](QAudio::State state) {
        if (state == QAudio::StoppedState && source_ && source_->error() != QAudio::NoError) {
            lastError_ = QStringLiteral("audio input error %1").arg(int(source_->error()));
            emit failed(lastError_);
        }
    });
    io_ = source_->start();
    if (!io_ || source_->error() != QAudio::NoError) {
        lastError_ = QStringLiteral("the input could not be started (error %1)").arg(int(source_->error()));
        close();
        return OpenResult::deviceError;
    }
    connect(io_, &QIODevice::readyRead, this, &MicrophoneCapture::readAvailable);
    return OpenResult::opened;
}

void MicrophoneCapture::close()
{
    if (source_) {
        source_->disconnect(this);
        if (io_)
            io_->disconnect(this);
        source_->stop();
    }
    io_ = nullptr;
    source_.reset();
    resampler_.reset();
    pending_.clear();
}

bool MicrophoneCapture::isOpen() const
{
    return source_ != nullptr;
}

QString MicrophoneCapture::deviceDescription() const
{
    return device_.description();
}

QAudioDevice MicrophoneCapture::nextInput(const QAudioDevice& failing) const
{
    for (const QAudioDevice& input : QMediaDevices::audioInputs()) {
        if (input.id() != failing.id() && !isOutputMonitor(input))
            return input;
    }
    return {};
}

QAudioDevice MicrophoneCapture::defaultInput()
{
    // Qt's PulseAudio backend takes the first listed microphone for the
    // default one (it compares each input with the default output's name),
    // so the server itself is asked; Qt's choice stands when it cannot say.
    if (const std::optional<std::string> name = MicrophoneProbe::defaultSourceName(kDefaultInputAnswerTime)) {
        const QByteArray id = QByteArray::fromStdString(*name);
        for (const QAudioDevice& input : QMediaDevices::audioInputs()) {
            if (input.id() == id)
                return input;
        }
    }
    return QMediaDevices::defaultAudioInput();
}

QAudioFormat MicrophoneCapture::format() const
{
    return source_ ? source_->format() : QAudioFormat();
}

void MicrophoneCapture::readAvailable()
{
    if (!io_ || !resampler_)
        return;
    pending_ += io_->readAll();
    const QAudioFormat fmt = source_->format();
    const int frameBytes = fmt.bytesPerFrame();
    const int frames = frameBytes > 0 ? int(pending_.size() / frameBytes) : 0;
    if (frames == 0)
        return;
    // Level over the mix of all channels, as the waveform shows what is heard.
    const int channels = fmt.channelCount();
    float peak = 0;
    double sumSquares = 0;
    for (int f = 0; f < frames; ++f) {
        float mixed = 0;
        for (int c = 0; c < channels; ++c)
            mixed += fmt.normalizedSampleValue(pending_.constData() + f * frameBytes + c * fmt.bytesPerSample());
        mixed /= float(channels);
        peak = std::max(peak, std::abs(mixed));
        sumSquares += double(mixed) * mixed;
    }
    std::vector<float> samples;
    samples.reserve(size_t(frames) * MonoResampler::kTargetRate / size_t(fmt.sampleRate()) + 16);
    resampler_->convert(pending_.constData(), frames, samples);
    pending_.remove(0, qsizetype(frames) * frameBytes);
    emit samplesReady(samples, peak, float(std::sqrt(sumSquares / frames)));
}

}  // namespace audio
