/*
 * Splits UTF-16 text into user-perceived characters and classifies each one by its first code
 * point. graphemes returns views into the caller's text, so its results stay valid only while that
 * text lives. graphemeCount, leftGraphemes and the letter tests all build on graphemes or on
 * firstCodePoint.
 */
#include "textproc/TextUnits.h"

#include <QTextBoundaryFinder>

namespace TextUnits {

namespace {

// Text without surrogates, marks or joiners splits into one cluster per
// UTF-16 unit; checking that first keeps the common case cheap.
bool isSimple(QStringView text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // Units below 0x300 pass without further tests; only higher units can trip the checks
        // below.
        if (u < 0x300)
            continue;
        if (c.isSurrogate() || c.isMark() || u == 0x200D || (u >= 0xFE00 && u <= 0xFE0F)
            || (u >= 0x1100 && u <= 0x11FF))
            return false;
    }
    // A CR LF pair forms a single cluster, so its presence also sends the text to the boundary
    // finder.
    return !text.contains(QStringLiteral("\r\n"));
}

}  // namespace

QList<QStringView> graphemes(QStringView text)
{
    QList<QStringView> clusters;
    // Empty text takes this path and yields an empty list.
    if (isSimple(text)) {
        clusters.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i)
            clusters.append(text.mid(i, 1));
        return clusters;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype start = 0;
    // toNextBoundary returns -1 after the last boundary, which ends the loop. Each boundary closes
    // the span since the previous one: "e" plus a combining accent, then "x", gives spans [0,2)
    // and [2,3).
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        clusters.append(text.mid(start, next - start));
        start = next;
    }
    return clusters;
}

qsizetype graphemeCount(QStringView text)
{
    if (isSimple(text))
        return text.size();
    return graphemes(text).size();
}

QString leftGraphemes(const QString& text, qsizetype count)
{
    const QList<QStringView> clusters = graphemes(text);
    // This check comes before the count <= 0 test, so empty text returns itself for any count.
    if (clusters.size() <= count)
        return text;
    if (count <= 0)
        return {};
    const QStringView last = clusters.at(count - 1);
    // The cut falls after the last wanted cluster, at its offset plus its length. With clusters
    // [0,1), [1,3) and [3,4), count 2 cuts at 1+2=3.
    return text.left(last.data() - text.constData() + last.size());
}

char32_t firstCodePoint(QStringView cluster)
{
    // An empty cluster yields 0, which the letter tests report as neither letter nor number.
    if (cluster.isEmpty())
        return 0;
    const QChar first = cluster.at(0);
    if (first.isHighSurrogate() && cluster.size() > 1 && cluster.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(first, cluster.at(1));
    return first.unicode();
}

bool isLetter(QStringView cluster)
{
    return QChar::isLetter(firstCodePoint(cluster));
}

bool isLetterOrNumber(QStringView cluster)
{
    return QChar::isLetterOrNumber(firstCodePoint(cluster));
}

}  // namespace TextUnits
