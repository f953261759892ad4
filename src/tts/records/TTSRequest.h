#pragma once

#include "tts/records/TTSAudioFormat.h"
#include "tts/records/TTSVoice.h"

#include <QString>

// One synthesis request. Equality takes every field, the whole voice included.
struct TTSRequest {
    QString text;
    TTSVoice voice;
    double speed = 1.0;
    TTSAudioFormat format = TTSAudioFormat::mp3;

    bool operator==(const TTSRequest&) const = default;

    // provider:voiceId:format:speed:text, unescaped; hashed, never parsed back.
    QString cacheKey() const;
};

// The shortest decimal that reads back as the same double, always with a
// digit after the point: 1.0, 1.25, 0.75.
QString formatSpeed(double speed);
