#pragma once

#include "models/records/SpeakerTurn.h"

#include <QList>

namespace SpeakerTurns {

// Joins runs of consecutive turns of one speaker. The joined turn ends where
// the later of the two ends, so a short turn never cuts off the audio of a
// longer one before it.
QList<SpeakerTurn> mergeConsecutive(const QList<SpeakerTurn>& turns);

}  // namespace SpeakerTurns
