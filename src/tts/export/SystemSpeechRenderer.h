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

// 16-bit mono WAV at the voice's own rate (22,050 Hz). Throws
// NoAudioProducedError when nothing was spoken, or a write failure; a
// failed file is removed.
void writeWav(const QString& text, const QString& voiceId, double speed, const QString& path);

// WAV, or M4A for an m4a request (MP3 is rendered as WAV). Temporary files
// ("wendle-tts-") are removed on every way out.
Rendered render(const QString& text, const QString& voiceId, double speed, TTSAudioFormat format);

}  // namespace SystemSpeechRenderer
