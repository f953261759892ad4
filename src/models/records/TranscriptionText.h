#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// Text clean-up and measurements shared by every recognition road (local
// engines and cloud results alike).
namespace TranscriptionText {

// Special tokens such as <|endoftext|> and bracketed tags such as [BLANK_AUDIO]
// removed, then trimmed at both ends; inner spacing is left alone.
QString cleanTranscription(const QString& text);

// Whether an empty segment (after clean-up) is directly followed by one with
// text: a sign that the recogniser dropped speech in between.
bool hasEmptyIntermediateSegments(const QStringList& rawSegmentTexts);

// Root mean square of the samples; 0 for none.
float rootMeanSquare(const std::vector<float>& samples);

// Below this level a clip counts as silence and is not recognised.
inline constexpr float kSilenceThreshold = 0.002f;

}  // namespace TranscriptionText
