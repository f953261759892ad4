/*
 * Flattens the segments of all results in order, and logs the figures of the segment with the
 * highest noSpeechProb.
 */
#include "models/WhisperSegments.h"

#include "base/WendleLog.h"

#include <algorithm>

QList<WhisperSegment> segmentsLoggingConfidence(const QList<WhisperResult>& results)
{
    QList<WhisperSegment> segments;
    for (const WhisperResult& result : results)
        segments.append(result.segments);
    if (!segments.isEmpty()) {
        // On ties the first such segment wins; the avgLogProb logged is that segment's, not the
        // lowest overall.
        const auto worst = std::max_element(segments.cbegin(), segments.cend(), [](const auto& a, const auto& b) {
            return a.noSpeechProb < b.noSpeechProb;
        });
        WendleLog::log(QStringLiteral("Whisper confidence — noSpeechProb=%1 avgLogProb=%2 segments=%3")
                           .arg(worst->noSpeechProb, 0, 'f', 3)
                           .arg(worst->avgLogProb, 0, 'f', 3)
                           .arg(segments.size()));
    }
    return segments;
}
