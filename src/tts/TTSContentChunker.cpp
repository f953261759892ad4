/*
 * Measures and splits text for synthesis requests with Qt's Unicode boundary finder.
 * characterCount counts grapheme clusters, sentences splits at sentence boundaries, and chunks
 * packs those sentences greedily into pieces within a limit.
 */
#include "tts/TTSContentChunker.h"

#include <QTextBoundaryFinder>

namespace TTSContentChunker {

int characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // Each boundary after position 0 closes one cluster, and the finder returns -1 after the last
    // one; an empty text counts 0.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QStringList sentences(const QString& text)
{
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Sentence, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        const QString sentence = text.mid(start, end - start).trimmed();
        if (!sentence.isEmpty())
            result.append(sentence);
        start = end;
    }
    return result;
}

QStringList chunks(const QString& text, int limit)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    if (characterCount(trimmed) <= limit)
        return {trimmed};

    QStringList result;
    QString current;
    int currentLength = 0;
    // Greedy packing, e.g. with limit 10 and sentences "Hi." (3), "Yes." (4) and "Goodbye now."
    // (12): "Hi. Yes." takes 3 + 1 + 4 = 8 characters, then the 12-character sentence flushes it
    // and becomes a chunk of its own.
    for (const QString& sentence : sentences(trimmed)) {
        const int length = characterCount(sentence);
        if (length > limit) {
            if (!current.isEmpty())
                result.append(current);
            current.clear();
            currentLength = 0;
            result.append(sentence);
        } else if (current.isEmpty()) {
            current = sentence;
            currentLength = length;
        } else if (currentLength + 1 + length <= limit) {
            current += u' ' + sentence;
            currentLength += 1 + length;
        } else {
            result.append(current);
            current = sentence;
            currentLength = length;
        }
    }
    if (!current.isEmpty())
        result.append(current);
    return result;
}

}  // namespace TTSContentChunker
