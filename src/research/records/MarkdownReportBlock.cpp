/*
 * Splits report Markdown into text and table blocks in one pass over its lines. A line that
 * contains "|" and is followed by a separator row with the same cell count starts a table, and its
 * body rows continue while lines contain "|". Lines outside tables collect in a pending list. That
 * list is flushed as one text block whenever a table starts and again at the end, and runs that
 * are only white space are dropped. cells and isSeparatorRow serve both the table test and the
 * reading of rows.
 */
#include "research/records/MarkdownReportBlock.h"

namespace {

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Unlike QString::trimmed, only spaces and tabs are stripped, so other white space at a cell's
// edge survives.
QString trimSpacesAndTabs(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceOrTab(text[begin]))
        ++begin;
    while (end > begin && isSpaceOrTab(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

bool startsTable(const QStringList& lines, qsizetype i)
{
    // A table needs a following line. A header "| a | b |" over "|---|---|" gives two cells each
    // and starts a table, while "|---|" under that header does not.
    if (i + 1 >= lines.size() || !lines[i].contains(u'|') || !MarkdownReportBlock::isSeparatorRow(lines[i + 1]))
        return false;
    const QStringList header = MarkdownReportBlock::cells(lines[i]);
    return !header.isEmpty() && MarkdownReportBlock::cells(lines[i + 1]).size() == header.size();
}

void flushText(QStringList& pending, QList<MarkdownReportBlock>& blocks)
{
    const QString joined = pending.join(u'\n');
    pending.clear();
    // A run of blank lines between two tables therefore produces no block.
    if (!joined.trimmed().isEmpty())
        blocks.append(MarkdownReportBlock::makeText(joined));
}

}  // namespace

MarkdownReportBlock MarkdownReportBlock::makeText(QString markdown)
{
    MarkdownReportBlock block;
    block.kind = Kind::text;
    block.text = std::move(markdown);
    return block;
}

MarkdownReportBlock MarkdownReportBlock::makeTable(QStringList header, QList<QStringList> rows)
{
    MarkdownReportBlock block;
    block.kind = Kind::table;
    block.header = std::move(header);
    block.rows = std::move(rows);
    return block;
}

QList<MarkdownReportBlock> MarkdownReportBlock::parse(const QString& markdown)
{
    const QStringList lines = markdown.split(u'\n');
    QList<MarkdownReportBlock> blocks;
    QStringList pending;
    qsizetype i = 0;
    while (i < lines.size()) {
        if (!startsTable(lines, i)) {
            pending.append(lines[i]);
            ++i;
            continue;
        }
        flushText(pending, blocks);
        QStringList header = cells(lines[i]);
        QList<QStringList> rows;
        // Skips the header and separator. The body ends at the first line without "|", and that
        // line is read as text again.
        i += 2;
        while (i < lines.size() && lines[i].contains(u'|')) {
            rows.append(cells(lines[i]));
            ++i;
        }
        blocks.append(makeTable(std::move(header), std::move(rows)));
    }
    flushText(pending, blocks);
    return blocks;
}

QStringList MarkdownReportBlock::cells(const QString& line)
{
    QStringList pieces = line.split(u'|');
    for (QString& piece : pieces)
        piece = trimSpacesAndTabs(piece);
    // Example: "| a | b |" splits to "", "a", "b", "" and keeps "a", "b", while "a | b" keeps both
    // pieces as they are.
    if (!pieces.isEmpty() && pieces.first().isEmpty())
        pieces.removeFirst();
    if (!pieces.isEmpty() && pieces.last().isEmpty())
        pieces.removeLast();
    return pieces;
}

bool MarkdownReportBlock::isSeparatorRow(const QString& line)
{
    const QString trimmed = trimSpacesAndTabs(line);
    if (!trimmed.contains(u'-') || !trimmed.contains(u'|'))
        return false;
    for (const QChar c : trimmed) {
        if (c != u'|' && c != u'-' && c != u':' && c != u' ')
            return false;
    }
    return true;
}

qsizetype MarkdownReportBlock::columnCount() const
{
    qsizetype count = header.size();
    for (const QStringList& row : rows)
        count = std::max(count, row.size());
    return count;
}
