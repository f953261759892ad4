#pragma once

#include "platform/audio/MonoResampler.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QObject>

#include <memory>
#include <vector>

class QAudioSource;
class QIODevice;
class QMediaDevices;

// The default microphone through Qt Multimedia (PulseAudio or PipeWire),
// delivered as 16 kHz mono float blocks on the thread that owns it.
namespace audio {

class MicrophoneCapture : public QObject {
    Q_OBJECT
public:
    enum class OpenResult { opened, noDevice, unsupportedFormat, deviceError };

    explicit MicrophoneCapture(QObject* parent = nullptr);
    ~MicrophoneCapture() override;

    // Opens the input (the current default one when none is given) and
    // starts capturing.
    OpenResult open(const QAudioDevice& input = {});
    void close();
    bool isOpen() const;
    QString deviceDescription() const;
    // The input the user chose as the default.
    static QAudioDevice defaultInput();
    // The input opened last (also after it closed).
    QAudioDevice device() const { return device_; }
    // Another microphone to fall back on when `failing` stalls or fails;
    // never the monitor of an output, none when there is no other microphone.
    QAudioDevice nextInput(const QAudioDevice& failing) const;
    QAudioFormat format() const;
    // The audio system's last error text, for logs and user messages.
    QString lastErrorText() const { return lastError_; }

signals:
    // Converted samples of one block, with the block's peak and RMS over all
    // channels mixed.
    void samplesReady(const std::vector<float>& samples, float peak, float rms);
    // The device stopped delivering (unplugged, server gone).
    void failed(const QString& reason);
    // The set of inputs or the default input changed.
    void devicesChanged();

private:
    void readAvailable();

    std::unique_ptr<QMediaDevices> devices_;
    std::unique_ptr<QAudioSource> source_;
    std::unique_ptr<MonoResampler> resampler_;
    QIODevice* io_ = nullptr;
    QAudioDevice device_;
    QByteArray pending_;
    QString lastError_;
};

}  // namespace audio
