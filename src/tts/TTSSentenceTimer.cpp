/*
 * Builds one time span per sentence by sharing the total duration out in proportion to character
 * counts, then finds the span that covers a playback time.
 */
#include "tts/TTSSentenceTimer.h"

#include "tts/TTSContentChunker.h"

#include <algorithm>

TTSSentenceTimer::TTSSentenceTimer(const QString& text, double totalSeconds)
{
    // Written as a negation so that a NaN total also leaves no spans.
    if (!(totalSeconds > 0))
        return;
    const QString trimmed = text.trimmed();
    const int divisor = std::max(TTSContentChunker::characterCount(trimmed), 1);
    qsizetype cursor = 0;
    double elapsed = 0;
    for (const QString& sentence : TTSContentChunker::sentences(trimmed)) {
        const qsizetype lo = text.indexOf(sentence, cursor);
        if (lo < 0)
            continue;
        const qsizetype hi = lo + sentence.size();
        // E.g. "Hi. Bye now." over 6 s has 12 characters: "Hi." gets 6 × 3 / 12 = 1.5 s and "Bye
        // now." gets 4 s. The space between them belongs to no sentence, so the last span ends at
        // 5.5 s.
        const double share = totalSeconds * std::max(TTSContentChunker::characterCount(sentence), 1) / divisor;
        m_spans.append(TTSWordSpan{int(lo), int(hi), elapsed, elapsed + share});
        elapsed += share;
        cursor = hi;
    }
}

std::optional<TTSWordSpan> TTSSentenceTimer::currentSpan(double seconds) const
{
    if (m_spans.isEmpty())
        return std::nullopt;
    const auto it = std::find_if(m_spans.begin(), m_spans.end(),
                                 [seconds](const TTSWordSpan& span) { return span.endSeconds > seconds; });
    return it == m_spans.end() ? m_spans.last() : *it;
}
