#pragma once

#include "tts/records/TTSAudioFormat.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

// A failed conversion; the text says which step failed.
struct AudioConversionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Decodes audio files in order and encodes them once, streaming, into one
// file: WAV (44,100 Hz mono 16-bit), M4A (AAC) or MP3 (LAME).
namespace AudioEncoder {

// Receives the seconds of audio written so far; returns false to stop.
using Progress = std::function<bool(double seconds)>;

// Writes `output` whole or throws AudioConversionError; never leaves a
// partial file (the caller picks a temporary name and renames).
void encode(const QStringList& inputs, const QString& output, TTSAudioFormat format, const Progress& progress = {});

// Seconds of the first audio stream of a file, from decoding it whole; 0 when unreadable.
double decodedSeconds(const QString& path);

}  // namespace AudioEncoder
