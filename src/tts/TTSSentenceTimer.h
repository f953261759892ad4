#pragma once

#include "tts/records/TTSWordSpan.h"

#include <QList>
#include <QString>

#include <optional>

// Estimates when each sentence of a text is heard, for audio without word
// timings: the sentences share the total length in proportion to their
// character counts. Span positions are UTF-16 offsets into the given text,
// like the system voice's word spans.
class TTSSentenceTimer {
public:
    TTSSentenceTimer(const QString& text, double totalSeconds);

    const QList<TTSWordSpan>& spans() const { return m_spans; }
    // The first span that ends after `seconds`, else the last; none without spans.
    std::optional<TTSWordSpan> currentSpan(double seconds) const;

private:
    QList<TTSWordSpan> m_spans;
};
