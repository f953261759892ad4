#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A research report cut into runs of Markdown text and pipe tables, since the
// app's Markdown view renders text line by line and draws no tables.
struct MarkdownReportBlock {
    enum class Kind { text, table };

    Kind kind = Kind::text;
    QString text;                // kind text: the block's Markdown, untrimmed
    QStringList header;          // kind table
    QList<QStringList> rows;     // kind table; rows may differ in length

    static MarkdownReportBlock makeText(QString markdown);
    static MarkdownReportBlock makeTable(QStringList header, QList<QStringList> rows);

    // Cuts a report into blocks; never fails.
    static QList<MarkdownReportBlock> parse(const QString& markdown);
    // The cells of one table line: split at every "|", each trimmed of spaces
    // and tabs, at most one empty cell dropped at each end.
    static QStringList cells(const QString& line);
    // A table's separator row: only "|", "-", ":" and spaces once trimmed,
    // with at least one "-" and one "|".
    static bool isSeparatorRow(const QString& line);

    // The widest of the header and the rows.
    qsizetype columnCount() const;

    bool operator==(const MarkdownReportBlock&) const = default;
};
