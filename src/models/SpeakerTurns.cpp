/*
 * Collapses consecutive turns of one speaker, keeping the first start; for example, A 0–2, A
 * 1–1.5, B 2–3 gives A 0–2, B 2–3.
 */
#include "models/SpeakerTurns.h"

#include <algorithm>

namespace SpeakerTurns {

QList<SpeakerTurn> mergeConsecutive(const QList<SpeakerTurn>& turns)
{
    QList<SpeakerTurn> merged;
    for (const SpeakerTurn& turn : turns) {
        if (!merged.isEmpty() && merged.last().speakerId == turn.speakerId)
            merged.last().endTime = std::max(merged.last().endTime, turn.endTime);
        else
            merged.append(turn);
    }
    return merged;
}

}  // namespace SpeakerTurns
