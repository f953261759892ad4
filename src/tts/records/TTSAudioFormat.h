#pragma once

#include <QString>

#include <optional>

// Output formats of synthesised audio.
enum class TTSAudioFormat {
    mp3,
    wav,
    m4a,
};

namespace TTSAudioFormats {

QString rawValue(TTSAudioFormat format);
std::optional<TTSAudioFormat> fromRawValue(const QString& rawValue);

}  // namespace TTSAudioFormats
