#pragma once

#include "tts/records/TTSWordSpan.h"

#include <QByteArray>

#include <optional>
#include <variant>

// One element of a provider's output: the next piece of encoded audio, the
// stretch of text now being spoken, or the end with the length when known.
struct TTSAudioChunk {
    QByteArray bytes;
};

struct TTSFinished {
    std::optional<double> totalSeconds;
};

using TTSEvent = std::variant<TTSAudioChunk, TTSWordSpan, TTSFinished>;
