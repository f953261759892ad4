#pragma once

#include <QString>

#include <optional>

// The length in seconds of a WAV file, from its header: the data chunk's
// size over the format's byte rate. Nothing for a file that is missing or not
// a WAV. Used at launch to give a recording cut off by a crash its length.
std::optional<double> wavDurationSeconds(const QString& path);
