/*
 * Maps each audio format to its lower-case text name and back. The reverse lookup tries every
 * format through rawValue, so both directions share one table.
 */
#include "tts/records/TTSAudioFormat.h"

namespace TTSAudioFormats {

QString rawValue(TTSAudioFormat format)
{
    switch (format) {
    case TTSAudioFormat::mp3: return QStringLiteral("mp3");
    case TTSAudioFormat::wav: return QStringLiteral("wav");
    case TTSAudioFormat::m4a: return QStringLiteral("m4a");
    }
    return {};
}

std::optional<TTSAudioFormat> fromRawValue(const QString& text)
{
    for (const TTSAudioFormat format : {TTSAudioFormat::mp3, TTSAudioFormat::wav, TTSAudioFormat::m4a}) {
        if (rawValue(format) == text)
            return format;
    }
    // Unknown or differently cased text, e.g. "MP3", gives nothing.
    return std::nullopt;
}

}  // namespace TTSAudioFormats
