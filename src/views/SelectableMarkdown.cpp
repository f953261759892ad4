/*
 * Turns a line-based subset of Markdown into a list of styled runs, then into plain text or HTML
 * for a text view. renderMarkdown splits the input on line feeds, sorts each trimmed line into one
 * kind (fence, code, quote, heading, rule, bullet, numbered item, paragraph or blank), and hands
 * text with a style to Builder. Builder merges neighbouring runs of equal style, and finish drops
 * the trailing line feeds. Rendered::toHtml maps each run's colour role to a colour and wraps the
 * run in a styled span, plus an anchor for links.
 */
#include "views/SelectableMarkdown.h"

#include "views/MarkdownInline.h"
#include "overlay/WendleColors.h"

#include <QRegularExpression>
#include <QUrl>

#include <optional>

namespace SelectableMarkdown {
namespace {

constexpr qreal baseSize = 13;

bool isHorizontalSpace(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

// Trims only tabs and space separators from both ends, so "\t  ## Title  " gives "## Title". A
// line of spaces only gives an empty string.
QString trimHorizontal(const QString& line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && isHorizontalSpace(line[start]))
        ++start;
    while (end > start && isHorizontalSpace(line[end - 1]))
        --end;
    return line.mid(start, end - start);
}

struct Heading {
    int level;
    QString text;
};

// Counts the leading '#' marks: one to six, then a space, make a heading, and any further spaces
// are skipped. "### Notes" gives level 3 with text "Notes". "#Notes", "#######", and "# " (no text
// left) give nothing.
std::optional<Heading> parseHeading(const QString& line)
{
    int level = 0;
    while (level < line.size() && line[level] == u'#')
        ++level;
    if (level == 0 || level > 6 || level >= line.size() || line[level] != u' ')
        return std::nullopt;
    qsizetype start = level;
    while (start < line.size() && line[start] == u' ')
        ++start;
    const QString text = line.mid(start);
    if (text.isEmpty())
        return std::nullopt;
    return Heading{level, text};
}

// The whole trimmed line must be a single mark repeated at least three times. "---" and "*****"
// match; "- - -" and "-*-" do not.
bool isHorizontalRule(const QString& line)
{
    if (line.size() < 3)
        return false;
    for (QChar mark : {u'-', u'*', u'_'}) {
        if (line.count(mark) == line.size())
            return true;
    }
    return false;
}

struct OrderedItem {
    QString number;
    QString text;
};

// Up to three digits, then '.' or ')', then whitespace. "12) Buy milk" gives number "12" and text
// "Buy milk". "1234. x" fails because the pattern is anchored at the start. The number is kept as
// written; the marker later always shows '.'.
std::optional<OrderedItem> orderedListItem(const QString& line)
{
    static const QRegularExpression marker(QStringLiteral("^(\\d{1,3})[.)]\\s+"));
    const QRegularExpressionMatch match = marker.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return OrderedItem{match.captured(1), line.mid(match.capturedEnd())};
}

// Collects runs in order. An append whose style matches the last run (sameStyle compares
// everything but text) extends that run instead of adding one.
class Builder {
public:
    bool isEmpty() const { return m_runs.isEmpty(); }

    void append(const QString& text, Run style)
    {
        style.text = text;
        if (!m_runs.isEmpty() && m_runs.back().sameStyle(style))
            m_runs.back().text += text;
        else
            m_runs.append(style);
    }

    // A line feed takes the style of what it ends.
    void newline() { append(QStringLiteral("\n"), m_runs.isEmpty() ? Run{} : m_runs.back()); }

    // Inline styling applies only when span.hasIntent(). Code is monospaced, strong is weight 600
    // and never monospaced, and emphasis is italic. The link and its colour role are set for every
    // span. The point size stays at the Run default.
    void appendInline(const QString& text)
    {
        for (const MarkdownInline::Span& span : MarkdownInline::parse(text)) {
            Run run;
            if (span.hasIntent()) {
                run.monospaced = span.code;
                if (span.strong) {
                    run.weight = 600;
                    run.monospaced = false;
                }
                run.italic = span.emphasized;
            }
            run.link = span.link;
            run.color = span.link.isEmpty() ? ColorRole::textPrimary : ColorRole::link;
            append(span.text, run);
        }
    }

    // Removes line feeds from the end, dropping runs this empties. For example, runs "Hi\n" and
    // "\n" become a single run "Hi", so the block ends at its last visible text.
    QList<Run> finish()
    {
        while (!m_runs.isEmpty() && m_runs.back().text.endsWith(u'\n')) {
            m_runs.back().text.chop(1);
            if (m_runs.back().text.isEmpty())
                m_runs.removeLast();
        }
        return m_runs;
    }

private:
    QList<Run> m_runs;
};

Run style(qreal size, int weight, ColorRole color, bool italic = false, bool monospaced = false)
{
    Run run;
    run.pointSize = size;
    run.weight = weight;
    run.color = color;
    run.italic = italic;
    run.monospaced = monospaced;
    return run;
}

// Level 1 is 18pt bold and level 2 is 15pt semibold, both in the heading colour. Levels 3 to 6 are
// body size in secondary text colour.
Run headingStyle(int level)
{
    if (level == 1)
        return style(18, 700, ColorRole::heading);
    if (level == 2)
        return style(15, 600, ColorRole::heading);
    return style(13, 600, ColorRole::textSecondary);
}

}  // namespace

// An opaque colour becomes "#rrggbb". A translucent one becomes rgba with alpha as a fraction, so
// alpha 128 of 255 is written as about 0.502.
QString cssColor(const QColor& color)
{
    if (color.alpha() == 255)
        return color.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alphaF());
}

// Tests run in branch order, so a line inside a fence is always code, and "---" is a rule before
// any bullet test. Blank lines each add one line feed, except before any output.
Rendered renderMarkdown(const QString& markdown, bool skipTitleAndQuotes)
{
    Builder out;
    bool inCode = false;
    for (const QString& line : markdown.split(u'\n')) {
        const QString trimmed = trimHorizontal(line);
        // Anything after the backticks is ignored. A fence that is never closed turns the rest of
        // the document into code.
        if (trimmed.startsWith(QLatin1String("```"))) {
            inCode = !inCode;
        } else if (inCode) {
            // Code keeps the untrimmed line, so its indentation survives.
            out.append(line + u'\n', style(12, 400, ColorRole::textSecondary, false, true));
        } else if (trimmed.startsWith(QLatin1String("> "))) {
            if (!skipTitleAndQuotes)
                out.append(trimmed.mid(2) + u'\n', style(baseSize, 400, ColorRole::textSecondary, true));
        } else if (const auto heading = parseHeading(trimmed)) {
            if (heading->level == 1 && skipTitleAndQuotes)
                continue;
            // newline repeats the last run's style, so it merges into that run and leaves one
            // empty line before the heading.
            if (!out.isEmpty())
                out.newline();
            out.append(heading->text + u'\n', headingStyle(heading->level));
        } else if (isHorizontalRule(trimmed)) {
            if (!out.isEmpty())
                out.newline();
            // Twenty-four copies of the character 0x2500, in the border colour.
            out.append(QString(24, QChar(0x2500)) + u'\n', style(baseSize, 400, ColorRole::border));
        } else if (trimmed.startsWith(QLatin1String("- ")) || trimmed.startsWith(QLatin1String("* "))) {
            out.append(QStringLiteral("\u2022  "), Run{});
            out.appendInline(trimmed.mid(2));
            out.append(QStringLiteral("\n"), Run{});
        } else if (const auto item = orderedListItem(trimmed)) {
            // The item's own number is shown, followed by ".  ", in default style.
            out.append(item->number + QStringLiteral(".  "), Run{});
            out.appendInline(item->text);
            out.append(QStringLiteral("\n"), Run{});
        } else if (!trimmed.isEmpty()) {
            out.appendInline(trimmed);
            out.append(QStringLiteral("\n"), Run{});
        } else if (!out.isEmpty()) {
            out.newline();
        }
    }
    return Rendered{out.finish()};
}

QString Rendered::plainText() const
{
    QString text;
    for (const Run& run : runs)
        text += run.text;
    return text;
}

// Writes one span per run with inline CSS. pre-wrap keeps code indentation and the two spaces
// after list markers. The link role maps to an invalid colour, so no color is written and the
// view's link colour applies.
QString Rendered::toHtml(const QColor& headingColor, bool dark) const
{
    const auto colorOf = [&](ColorRole role) -> QColor {
        switch (role) {
        case ColorRole::heading: return headingColor;
        case ColorRole::textPrimary: return WendleColors::color(WendleColors::Name::textPrimary, dark);
        case ColorRole::textSecondary: return WendleColors::color(WendleColors::Name::textSecondary, dark);
        case ColorRole::border: return WendleColors::color(WendleColors::Name::border, dark);
        case ColorRole::link: return {};
        }
        return {};
    };
    QString html = QStringLiteral("<div style=\"white-space: pre-wrap;\">");
    for (const Run& run : runs) {
        QString css = QStringLiteral("font-size: %1pt; font-weight: %2;").arg(run.pointSize).arg(run.weight);
        if (run.italic)
            css += QStringLiteral(" font-style: italic;");
        if (run.monospaced)
            css += QStringLiteral(" font-family: monospace;");
        const QColor color = colorOf(run.color);
        if (color.isValid())
            css += QStringLiteral(" color: %1;").arg(cssColor(color));
        // Escapes first, then inserts the line breaks, so the inserted tags are not escaped
        // themselves.
        QString text = run.text.toHtmlEscaped();
        text.replace(u'\n', QStringLiteral("<br/>"));
        QString span = QStringLiteral("<span style=\"%1\">%2</span>").arg(css, text);
        // The address is escaped as well, so a quote inside it cannot end the href attribute.
        if (!run.link.isEmpty())
            span = QStringLiteral("<a href=\"%1\">%2</a>").arg(run.link.toHtmlEscaped(), span);
        html += span;
    }
    return html + QStringLiteral("</div>");
}

bool isOpenableLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

}  // namespace SelectableMarkdown
