#include "transcribe/TranscriptSplitting.h"

#include <QTextBoundaryFinder>

#include <vector>

namespace {

// UTF-16 offsets of every grapheme boundary of `text`, from 0 to its length.
std::vector<qsizetype> graphemeBoundaries(const QString& text)
{
    std::vector<qsizetype> boundaries{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1)
        boundaries.push_back(finder.position());
    return boundaries;
}

QString trimSpacesAndTabs(const QString& piece)
{
    qsizetype begin = 0;
    qsizetype end = piece.size();
    auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && isBlank(piece[begin]))
        ++begin;
    while (end > begin && isBlank(piece[end - 1]))
        --end;
    return piece.mid(begin, end - begin);
}

bool endsSentence(QChar c)
{
    return c == u'.' || c == u'!' || c == u'?';
}

}  // namespace

QStringList splitTranscriptForAnalysis(const QString& text, qsizetype maxChars)
{
    if (maxChars < 1)
        maxChars = 1;
    const std::vector<qsizetype> boundaries = graphemeBoundaries(text);
    const auto characterCount = static_cast<qsizetype>(boundaries.size()) - 1;
    if (characterCount <= maxChars)
        return {text};

    QStringList pieces;
    qsizetype start = 0;  // index into `boundaries` of the rest's first character
    while (characterCount - start > maxChars) {
        const qsizetype windowEnd = start + maxChars;
        qsizetype cut = windowEnd;
        for (qsizetype i = windowEnd; i > start; --i) {
            // The character ending at boundary i is a sentence end when its
            // cluster is a single ".", "!" or "?".
            const qsizetype from = boundaries[i - 1];
            if (boundaries[i] - from == 1 && endsSentence(text[from])) {
                cut = i;
                break;
            }
        }
        pieces.append(trimSpacesAndTabs(text.mid(boundaries[start], boundaries[cut] - boundaries[start])));
        start = cut;
    }
    pieces.append(text.mid(boundaries[start]));
    return pieces;
}
