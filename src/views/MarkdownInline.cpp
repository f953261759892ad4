/*
 * Parses one line of inline Markdown into styled spans in three passes. scan splits the text into
 * nodes: plain text, code spans, runs of * or _, and brackets. A link is resolved as soon as a
 * closing bracket with a valid tail is met, with emphasis inside the link settled then.
 * processEmphasis pairs the delimiter runs that are left and raises the emphasis or strong count
 * of every node between a pair. spans merges neighbouring nodes of equal style and drops empty
 * ones. The parser holds a reference to the input, which parse keeps alive by running a temporary
 * parser.
 */
#include "views/MarkdownInline.h"

#include <map>
#include <optional>
#include <vector>

namespace MarkdownInline {
namespace {

// One piece of the line as the scanner finds it. Delimiter runs (* and _) keep
// how many of their characters are still unmatched; what is left of them at
// the end is literal text.
struct Node {
    enum class Kind { text, code, delimiter } kind = Kind::text;
    QString text;
    QChar delimiter;
    // The unmatched characters left in a delimiter run; originalCount keeps the run's length for
    // the rule of three.
    int count = 0;
    int originalCount = 0;
    bool canOpen = false;
    bool canClose = false;
    bool removed = false;  // no longer on the delimiter stack
    bool bracket = false;  // an opening "[" that may still start a link
    // Nesting counters; spans only asks whether they are above zero.
    int emphasis = 0;
    int strong = 0;
    // Null for no link, which appendText checks so link text is never merged with plain text.
    QString link;
};

Node makeNode(Node::Kind kind, const QString& text = {})
{
    Node node;
    node.kind = kind;
    node.text = text;
    return node;
}

// Symbols count as punctuation too, so "$" or "+" affect flanking as "." does.
bool isPunctuation(QChar c) { return c.isPunct() || c.isSymbol(); }
bool isSpace(QChar c) { return c.isSpace(); }

// Only ASCII punctuation can be escaped; a backslash before anything else stays literal through
// the default branch of scan.
bool isEscapable(QChar c) { return c.unicode() < 128 && isPunctuation(c); }

class Parser {
public:
    explicit Parser(const QString& text)
        : m_text(text)
    {
    }

    QList<Span> run()
    {
        scan();
        processEmphasis(-1, int(m_nodes.size()));
        return spans();
    }

private:
    // Out of range it gives a null QChar, which matches no delimiter, so look-ahead past either
    // end needs no bounds check.
    QChar at(qsizetype i) const { return i >= 0 && i < m_text.size() ? m_text[i] : QChar(); }

    void appendText(const QString& text)
    {
        // Never merges into a bracket node or a link node, so a bracket can later be cleared alone
        // and a link keeps exactly its own text.
        if (!m_nodes.empty() && m_nodes.back().kind == Node::Kind::text && !m_nodes.back().bracket &&
            m_nodes.back().link.isNull())
            m_nodes.back().text += text;
        else
            m_nodes.push_back(makeNode(Node::Kind::text, text));
    }

    void scan()
    {
        qsizetype i = 0;
        while (i < m_text.size()) {
            const QChar c = m_text[i];
            if (c == u'\\' && isEscapable(at(i + 1))) {
                appendText(at(i + 1));
                i += 2;
            } else if (c == u'`') {
                i = scanCode(i);
            } else if (c == u'*' || c == u'_') {
                i = scanDelimiterRun(i);
            } else if (c == u'[') {
                // Remembers which node the bracket is, and that it may still open a link.
                m_brackets.push_back({int(m_nodes.size()), true});
                Node bracket = makeNode(Node::Kind::text, QStringLiteral("["));
                bracket.bracket = true;
                m_nodes.push_back(bracket);
                ++i;
            } else if (c == u']') {
                i = scanLinkEnd(i);
            } else if (c == u'<') {
                i = scanAutolink(i);
            } else {
                appendText(c);
                ++i;
            }
        }
    }

    qsizetype scanCode(qsizetype start)
    {
        qsizetype open = start;
        while (at(open) == u'`')
            ++open;
        const qsizetype ticks = open - start;
        for (qsizetype i = open; i < m_text.size();) {
            if (m_text[i] != u'`') {
                ++i;
                continue;
            }
            qsizetype end = i;
            while (at(end) == u'`')
                ++end;
            // Only a closing run of the same length ends the span; in "``a`b``" the single tick is
            // content and the span is "a`b".
            if (end - i == ticks) {
                QString content = m_text.mid(open, i - open);
                // One space is stripped from each end only when both ends have one and the content
                // is not all spaces: "`` `a` ``" gives "`a`".
                if (content.size() >= 2 && content.front() == u' ' && content.back() == u' ' &&
                    !content.trimmed().isEmpty())
                    content = content.mid(1, content.size() - 2);
                m_nodes.push_back(makeNode(Node::Kind::code, content));
                return end;
            }
            i = end;
        }
        // Without a closer the backticks are literal and scanning resumes right after them, so the
        // rest is parsed as usual.
        appendText(m_text.mid(start, ticks));
        return open;
    }

    qsizetype scanDelimiterRun(qsizetype start)
    {
        const QChar c = m_text[start];
        qsizetype end = start;
        while (at(end) == c)
            ++end;
        // The line's start and end count as spaces.
        const QChar before = start > 0 ? m_text[start - 1] : QChar(u' ');
        const QChar after = end < m_text.size() ? m_text[end] : QChar(u' ');
        const bool leftFlanking =
            !isSpace(after) && (!isPunctuation(after) || isSpace(before) || isPunctuation(before));
        const bool rightFlanking =
            !isSpace(before) && (!isPunctuation(before) || isSpace(after) || isPunctuation(after));
        Node node = makeNode(Node::Kind::delimiter);
        node.delimiter = c;
        node.count = node.originalCount = int(end - start);
        if (c == u'*') {
            node.canOpen = leftFlanking;
            node.canClose = rightFlanking;
        } else {
            // Underscores inside a word open or close nothing: in "snake_case" the run is both
            // left- and right-flanking with letters on both sides, so canOpen and canClose are
            // both false.
            node.canOpen = leftFlanking && (!rightFlanking || isPunctuation(before));
            node.canClose = rightFlanking && (!leftFlanking || isPunctuation(after));
        }
        m_nodes.push_back(node);
        return end;
    }

    // "](destination)" or "](destination "title")" after an open bracket.
    std::optional<std::pair<QString, qsizetype>> linkTail(qsizetype close) const
    {
        qsizetype i = close + 1;
        if (at(i) != u'(')
            return std::nullopt;
        ++i;
        while (at(i) == u' ')
            ++i;
        QString destination;
        if (at(i) == u'<') {
            const qsizetype end = m_text.indexOf(u'>', i + 1);
            if (end < 0)
                return std::nullopt;
            destination = m_text.mid(i + 1, end - i - 1);
            i = end + 1;
        } else {
            int depth = 0;
            // Nested parentheses are kept: for "](x(y))" the depth goes 0, 1, 0, and the
            // destination is "x(y)" with the second ")" closing the tail.
            while (i < m_text.size() && !isSpace(m_text[i])) {
                if (m_text[i] == u'(')
                    ++depth;
                if (m_text[i] == u')' && depth-- == 0)
                    break;
                destination += m_text[i];
                ++i;
            }
        }
        while (at(i) == u' ')
            ++i;
        // A quoted title is skipped, not kept; an unterminated quote means no link.
        if (at(i) == u'"' || at(i) == u'\'') {
            const qsizetype end = m_text.indexOf(m_text[i], i + 1);
            if (end < 0)
                return std::nullopt;
            i = end + 1;
            while (at(i) == u' ')
                ++i;
        }
        if (at(i) != u')')
            return std::nullopt;
        // The destination and the index just past the closing parenthesis, where scanning resumes.
        return std::make_pair(destination, i + 1);
    }

    qsizetype scanLinkEnd(qsizetype close)
    {
        // A "]" with no open bracket stays literal.
        if (m_brackets.empty()) {
            appendText(QStringLiteral("]"));
            return close + 1;
        }
        const Bracket opener = m_brackets.back();
        m_brackets.pop_back();
        // The opener is popped even when inactive or without a valid tail, so each "[" pairs with
        // at most one "]".
        const auto tail = opener.active ? linkTail(close) : std::nullopt;
        if (!tail) {
            appendText(QStringLiteral("]"));
            return close + 1;
        }
        // The bracket becomes nothing; what lies between is the link's text,
        // with its own emphasis resolved inside it.
        m_nodes[opener.node].text.clear();
        // Emphasis inside the link is paired now, and the pass then marks every delimiter there
        // removed, so none can pair across the link's edge later.
        processEmphasis(opener.node, int(m_nodes.size()));
        for (std::size_t n = opener.node + 1; n < m_nodes.size(); ++n)
            m_nodes[n].link = tail->first;
        for (Bracket& earlier : m_brackets)
            earlier.active = false;  // no links inside links
        m_nodes.push_back(makeNode(Node::Kind::text));  // keeps later text out of the link
        return tail->second;
    }

    qsizetype scanAutolink(qsizetype start)
    {
        const qsizetype end = m_text.indexOf(u'>', start + 1);
        const QString inner = end > start ? m_text.mid(start + 1, end - start - 1) : QString();
        const qsizetype colon = inner.indexOf(u':');
        bool valid = colon >= 2 && colon <= 32 && inner.front().isLetter();
        for (qsizetype k = 0; valid && k < inner.size(); ++k)
            valid = !isSpace(inner[k]) && inner[k] != u'<';
        for (qsizetype k = 0; valid && k < colon; ++k)
            valid = inner[k].isLetterOrNumber() || inner[k] == u'+' || inner[k] == u'.' || inner[k] == u'-';
        if (!valid) {
            appendText(QStringLiteral("<"));
            return start + 1;
        }
        Node node = makeNode(Node::Kind::text, inner);
        node.link = inner;
        m_nodes.push_back(node);
        // An empty node after the link, so following text starts its own node.
        m_nodes.push_back(makeNode(Node::Kind::text));
        return end + 1;
    }

    // Matches delimiter runs strictly between the nodes `bottom` and `top`.
    void processEmphasis(int bottom, int top)
    {
        // Keyed by delimiter, original length modulo 3 and whether the closer can open; remembers
        // where a failed search stopped so later closers of the same kind do not scan that far
        // back again.
        std::map<std::tuple<QChar, int, bool>, int> openersBottom;
        for (int closer = bottom + 1; closer < top; ++closer) {
            Node& c = m_nodes[closer];
            if (c.kind != Node::Kind::delimiter || c.removed || !c.canClose || c.count == 0)
                continue;
            while (c.count > 0) {
                const auto key = std::make_tuple(c.delimiter, c.originalCount % 3, c.canOpen);
                const int floor = openersBottom.count(key) ? std::max(openersBottom[key], bottom) : bottom;
                int opener = -1;
                for (int k = closer - 1; k > floor; --k) {
                    const Node& o = m_nodes[k];
                    if (o.kind != Node::Kind::delimiter || o.removed || o.count == 0 || !o.canOpen ||
                        o.delimiter != c.delimiter)
                        continue;
                    // The rule of three: in "*foo**bar*" the middle "**" can both open and close,
                    // and 1 + 2 is a multiple of 3, so neither "*" pairs with it; the outer "*"
                    // pair matches and the "**" stays literal inside the emphasis.
                    const bool oddMatch = (o.canClose || c.canOpen) &&
                                          (o.originalCount + c.originalCount) % 3 == 0 &&
                                          !(o.originalCount % 3 == 0 && c.originalCount % 3 == 0);
                    if (!oddMatch) {
                        opener = k;
                        break;
                    }
                }
                // With no opener, a closer that cannot open is dropped; one that can open stays
                // for a later closer.
                if (opener < 0) {
                    openersBottom[key] = closer - 1;
                    if (!c.canOpen)
                        c.removed = true;
                    break;
                }
                Node& o = m_nodes[opener];
                // Two characters from each side give strong, otherwise one gives emphasis;
                // "***a***" matches twice, making "a" strong and then also emphasized.
                const int used = (o.count >= 2 && c.count >= 2) ? 2 : 1;
                // Delimiter runs between the pair are marked removed, so none pairs across it;
                // their leftover characters print as literal text.
                for (int k = opener + 1; k < closer; ++k) {
                    (used == 2 ? m_nodes[k].strong : m_nodes[k].emphasis) += 1;
                    if (m_nodes[k].kind == Node::Kind::delimiter)
                        m_nodes[k].removed = true;
                }
                o.count -= used;
                c.count -= used;
                // An exhausted opener leaves the stack; the closer goes on while it still has
                // characters.
                if (o.count == 0)
                    o.removed = true;
            }
        }
        // Every delimiter in range ends up removed, so the whole-line pass after a link leaves the
        // link's runs alone.
        for (int k = bottom + 1; k < top; ++k) {
            if (m_nodes[k].kind == Node::Kind::delimiter)
                m_nodes[k].removed = true;
        }
    }

    QList<Span> spans() const
    {
        QList<Span> result;
        for (const Node& node : m_nodes) {
            Span span;
            // A delimiter prints its unmatched characters: "**a*" gives a literal "*" and then an
            // emphasized "a".
            span.text = node.kind == Node::Kind::delimiter ? QString(node.count, node.delimiter) : node.text;
            span.emphasized = node.emphasis > 0;
            span.strong = node.strong > 0;
            span.code = node.kind == Node::Kind::code;
            span.link = node.link;
            // Empty texts drop consumed delimiters, cleared brackets and the empty separator
            // nodes.
            if (span.text.isEmpty())
                continue;
            if (!result.isEmpty() && result.back().sameStyle(span))
                result.back().text += span.text;
            else
                result.append(span);
        }
        return result;
    }

    struct Bracket {
        int node;
        bool active;
    };

    const QString& m_text;
    std::vector<Node> m_nodes;
    std::vector<Bracket> m_brackets;
};

}  // namespace

QList<Span> parse(const QString& text) { return Parser(text).run(); }

}  // namespace MarkdownInline
