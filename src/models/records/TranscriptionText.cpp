/*
 * Strips recogniser markup from transcribed text and measures audio loudness. Two regexes, each
 * built once in a function-local static, do the stripping, and the segment check reuses
 * cleanTranscription so a segment counts as empty by exactly the same rule as a whole text.
 */
#include "models/records/TranscriptionText.h"

#include <QRegularExpression>

#include <cmath>

namespace {

const QRegularExpression& specialTokenPattern()
{
    // Matches "<|", then any run of non-pipe characters, then "|>".
    static const QRegularExpression pattern(QStringLiteral(R"(<\|[^|]*\|>)"));
    return pattern;
}

const QRegularExpression& bracketTagPattern()
{
    // Unicode properties let \w match non-ASCII letters; only word characters fit inside, so a tag
    // with a space in it is kept.
    static const QRegularExpression pattern(QStringLiteral(R"(\[\w+\])"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

QString withoutTokensAndTags(QString text)
{
    text.remove(specialTokenPattern());
    text.remove(bracketTagPattern());
    return text;
}

}  // namespace

namespace TranscriptionText {

QString cleanTranscription(const QString& text) { return withoutTokensAndTags(text).trimmed(); }

bool hasEmptyIntermediateSegments(const QStringList& rawSegmentTexts)
{
    // With zero or one segment the loop never runs and the answer is false; the last segment is
    // only ever tested as the follower.
    for (qsizetype i = 0; i + 1 < rawSegmentTexts.size(); ++i) {
        if (cleanTranscription(rawSegmentTexts[i]).isEmpty() && !cleanTranscription(rawSegmentTexts[i + 1]).isEmpty())
            return true;
    }
    return false;
}

float rootMeanSquare(const std::vector<float>& samples)
{
    if (samples.empty())
        return 0.0f;
    // Summed in double: a float sum over minutes of audio drifts enough to move
    // a clip across the silence threshold.
    double sum = 0.0;
    for (float s : samples)
        sum += double(s) * double(s);
    return static_cast<float>(std::sqrt(sum / double(samples.size())));
}

}  // namespace TranscriptionText
