#pragma once

#include "tts/records/TTSAudioFormat.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

// The system voice wrote no audio (an empty or unspeakable text).
struct NoAudioProducedError : std::runtime_error {
    NoAudioProducedError() : std::runtime_error("no audio produced") {}
};

// System speech written to files instead of the speakers. Blocking: call off
// the main thread.
namespace SystemSpeechRenderer {

struct Rendered {
    QByteArray data;
    QString contentType;  // "audio/wav" or "audio/mp4"
};

// The 44-byte header of the voice's WAV (16-bit mono, 22,050 Hz) holding
// `dataBytes` of samples; without a size, that of a WAV still being written,
// its sizes all ones, which streaming readers take as "until the end".
QByteArray wavHeader(std::optional<quint32> dataBytes);

// 16-bit mono WAV at the voice's own rate (22,050 Hz). Throws
// NoAudioProducedError when nothing was spoken, or a write failure; a
// failed file is removed. The file (a temporary one) is this user's alone.
void writeWav(const QString& text, const QString& voiceId, double speed, const QString& path);

// WAV, or M4A for an m4a request (MP3 is rendered as WAV). Temporary files
// ("wendle-tts-") are removed on every way out.
Rendered render(const QString& text, const QString& voiceId, double speed, TTSAudioFormat format);

}  // namespace SystemSpeechRenderer
