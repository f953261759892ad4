#pragma once

#include <QColor>
#include <QList>
#include <QString>

class QUrl;

// Markdown summaries and reports as one block of selectable styled text. Only
// a line-based subset is understood: headings, bullet and numbered items,
// rules, quote lines, fenced code, blank lines and paragraphs; inside items
// and paragraphs emphasis, strong emphasis, code and links are styled.
namespace SelectableMarkdown {

// Which colour a run is drawn in; `heading` is the caller's primary colour
// and `link` leaves the run to the text view's link colour.
enum class ColorRole { heading, textPrimary, textSecondary, border, link };

struct Run {
    QString text;
    qreal pointSize = 13;
    int weight = 400;  // CSS weights: 400 regular, 600 semibold, 700 bold
    bool italic = false;
    bool monospaced = false;
    ColorRole color = ColorRole::textPrimary;
    QString link;

    bool sameStyle(const Run& other) const
    {
        return pointSize == other.pointSize && weight == other.weight && italic == other.italic &&
               monospaced == other.monospaced && color == other.color && link == other.link;
    }
};

struct Rendered {
    QList<Run> runs;
    QString plainText() const;
    // Rich text for a text view; `dark` picks the palette's dark values.
    QString toHtml(const QColor& headingColor, bool dark) const;
};

// Level-1 headings and quote lines are left out with skipTitleAndQuotes,
// for documents whose own title and gist the screen shows elsewhere.
Rendered renderMarkdown(const QString& markdown, bool skipTitleAndQuotes);

// A colour as CSS, keeping its alpha.
QString cssColor(const QColor& color);

// Only web addresses are followed when the user clicks a link.
bool isOpenableLink(const QUrl& url);

}  // namespace SelectableMarkdown
