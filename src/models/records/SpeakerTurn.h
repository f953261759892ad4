#pragma once

#include <QString>

// One stretch of one speaker in a diarized recording. Speaker ids are "S"
// followed by the diarizer's speaker index plus one, never renumbered.
struct SpeakerTurn {
    QString speakerId;
    double startTime = 0.0;  // seconds from the start of the recording
    double endTime = 0.0;

    friend bool operator==(const SpeakerTurn&, const SpeakerTurn&) = default;
};
