#pragma once

#include <QList>
#include <QString>

// Inline Markdown of one line: emphasis, strong emphasis, code spans, links
// and autolinks, backslash escapes. Block structure is the caller's business.
namespace MarkdownInline {

struct Span {
    QString text;
    bool emphasized = false;
    bool strong = false;
    bool code = false;
    QString link;  // the destination; empty when the span is no link

    bool hasIntent() const { return emphasized || strong || code; }
    bool sameStyle(const Span& other) const
    {
        return emphasized == other.emphasized && strong == other.strong && code == other.code && link == other.link;
    }
};

// The line as styled spans; white space is kept as written.
QList<Span> parse(const QString& text);

}  // namespace MarkdownInline
