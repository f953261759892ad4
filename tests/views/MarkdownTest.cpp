/*
 * Tests the markdown renderer that turns text into styled runs. renderMarkdown takes the source
 * and a flag to drop the leading title and quote. It returns a Rendered whose runs carry size,
 * weight, italic, monospace, colour role and link; plainText joins their text and toHtml produces
 * escaped rich text. The tables check block rendering through the plain text, then pick one run by
 * its text and compare its style. The last tests check which links may be opened and how the HTML
 * is escaped.
 */
#include "views/SelectableMarkdown.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace {

using SelectableMarkdown::ColorRole;
using SelectableMarkdown::renderMarkdown;
using MarkdownRun = SelectableMarkdown::Run;

// Twenty-four copies of the character 0x2500, the text every thematic break renders to.
const QString rule = QString(24, QChar(0x2500));

TEST(Markdown, DocumentsRenderToTheirText)
{
    struct Case {
        const char* name;
        QString markdown;
        bool skipTitleAndQuotes;
        QString expected;
    };
    // The cases pin the line rules. Numbered items take one to three digits, a full stop or
    // parenthesis and a blank, and render as the number, a full stop and two spaces. A rule needs
    // three or more of one mark, though a leading hyphen and blank make a bullet instead. Headings
    // need one to six hashes and a blank. An unclosed fence keeps all later lines verbatim, and a
    // carriage return before the newline stops a line being a rule.
    const Case cases[] = {
        {"empty document", "", false, ""},
        {"blank lines only", "\n  \n\t\n", false, ""},
        {"title and gist skipped", "# Title\n\n> Gist\n\n## Notes", true, "Notes"},
        {"title and gist kept", "# Title\n\n> Gist\n\n## Notes", false, "Title\n\nGist\n\n\nNotes"},
        {"blank line and heading each add an empty line", "Para\n\n## Head", false, "Para\n\n\nHead"},
        {"numbered item with parenthesis", "3) Third", false, "3.  Third"},
        {"numbered item with full stop", "12. Twelfth", false, "12.  Twelfth"},
        {"four digits make a paragraph", "1234. Nope", false, "1234. Nope"},
        {"no blank after the number makes a paragraph", "1.Nope", false, "1.Nope"},
        {"rules of each mark", "---\n***\n_____", false, rule + "\n\n" + rule + "\n\n" + rule},
        {"two hyphens are a paragraph", "--", false, "--"},
        {"mixed marks are a paragraph", "-*-", false, "-*-"},
        {"spaced hyphens are a bullet", "- - -", false, "\u2022  - -"},
        {"indented bullet renders like a plain one", "  - item", false, "\u2022  item"},
        {"star bullet", "* item", false, "\u2022  item"},
        {"unclosed fence turns the rest into code", "```\n  # not heading\n\n- not item", false,
         "  # not heading\n\n- not item"},
        {"closed fence with language", "```swift\nlet x = 1\n```\nafter", false, "let x = 1\nafter"},
        {"trailing blank lines dropped", "Text\n\n\n", false, "Text"},
        {"hash without blank is a paragraph", "#hashtag", false, "#hashtag"},
        {"seven hashes are a paragraph", "####### deep", false, "####### deep"},
        {"heading keeps trailing hashes", "## Head ##", false, "Head ##"},
        {"heading skips all blanks", "###    Spaced", false, "Spaced"},
        {"carriage return keeps a rule a paragraph", "---\r\nx", false, "---\r\nx"},
        {"quote marker needs its blank", ">tight", false, ">tight"},
        {"paragraph lines are trimmed", "  \u00a0spaced\t ", false, "spaced"},
        {"heading after content on the first line", "Intro\n# Big", false, "Intro\n\nBig"},
    };
    // SCOPED_TRACE names the failing case, since all cases share one expectation.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(renderMarkdown(c.markdown, c.skipTitleAndQuotes).plainText(), c.expected);
    }
}

// The run holding `text`, for checking its style.
MarkdownRun runWith(const SelectableMarkdown::Rendered& rendered, const QString& text)
{
    // Returns the first run containing the text, not one equal to it. With no match it reports a
    // failure and returns an empty run, so the checks that follow fail rather than crash.
    for (const MarkdownRun& run : rendered.runs) {
        if (run.text.contains(text))
            return run;
    }
    ADD_FAILURE() << "no run holds " << text.toStdString();
    return {};
}

// Expected values for the five run fields that expectStyle compares.
struct Style {
    qreal size;
    int weight;
    bool italic;
    bool monospaced;
    ColorRole color;
};

void expectStyle(const MarkdownRun& run, const Style& style)
{
    EXPECT_EQ(run.pointSize, style.size);
    EXPECT_EQ(run.weight, style.weight);
    EXPECT_EQ(run.italic, style.italic);
    EXPECT_EQ(run.monospaced, style.monospaced);
    EXPECT_EQ(run.color, style.color);
}

// Sizes step from 18 to 15 to 13 across heading levels, with levels three to six alike. Quotes are
// italic, code blocks are 12-point monospace keeping their indentation, and rules use the border
// colour.
TEST(Markdown, LineKindsGetTheirStyles)
{
    struct Case {
        QString markdown;
        QString text;
        Style style;
    };
    const Case cases[] = {
        {"# One", "One", {18, 700, false, false, ColorRole::heading}},
        {"## Two", "Two", {15, 600, false, false, ColorRole::heading}},
        {"### Three", "Three", {13, 600, false, false, ColorRole::textSecondary}},
        {"###### Six", "Six", {13, 600, false, false, ColorRole::textSecondary}},
        {"> said", "said", {13, 400, true, false, ColorRole::textSecondary}},
        {"```\n    code()\n```", "    code()", {12, 400, false, true, ColorRole::textSecondary}},
        {"***", rule, {13, 400, false, false, ColorRole::border}},
        {"- item", "\u2022  item", {13, 400, false, false, ColorRole::textPrimary}},
        {"7. item", "7.  item", {13, 400, false, false, ColorRole::textPrimary}},
        {"plain words", "plain words", {13, 400, false, false, ColorRole::textPrimary}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markdown.toStdString());
        expectStyle(runWith(renderMarkdown(c.markdown, false), c.text), c.style);
    }
}

// Markers are stripped from styled text, and a code span inside bold loses monospace. Underscores
// inside words and spaced stars stay literal, and escaped stars lose their backslash. An unclosed
// marker or a bracket with no address stays as written.
TEST(Markdown, InlineStylesInsideParagraphsAndItems)
{
    struct Case {
        QString markdown;
        QString text;
        Style style;
        QString link;
    };
    const Case cases[] = {
        {"a **bold** b", "bold", {13, 600, false, false, ColorRole::textPrimary}, {}},
        {"a *soft* b", "soft", {13, 400, true, false, ColorRole::textPrimary}, {}},
        {"a _soft_ b", "soft", {13, 400, true, false, ColorRole::textPrimary}, {}},
        {"a __bold__ b", "bold", {13, 600, false, false, ColorRole::textPrimary}, {}},
        {"a `code` b", "code", {13, 400, false, true, ColorRole::textPrimary}, {}},
        {"a ***both*** b", "both", {13, 600, true, false, ColorRole::textPrimary}, {}},
        {"a **`strong code`** b", "strong code", {13, 600, false, false, ColorRole::textPrimary}, {}},
        {"- item with **bold**", "bold", {13, 600, false, false, ColorRole::textPrimary}, {}},
        {"2. item with *soft*", "soft", {13, 400, true, false, ColorRole::textPrimary}, {}},
        {"see [the site](https://example.com/a_b) now", "the site", {13, 400, false, false, ColorRole::link},
         "https://example.com/a_b"},
        {"see [**bold link**](https://example.com)", "bold link", {13, 600, false, false, ColorRole::link},
         "https://example.com"},
        {"mail <mailto:someone@example.com>", "mailto:someone@example.com", {13, 400, false, false, ColorRole::link},
         "mailto:someone@example.com"},
        {"snake_case_words stay", "snake_case_words stay", {13, 400, false, false, ColorRole::textPrimary}, {}},
        {"2 * 3 * 4", "2 * 3 * 4", {13, 400, false, false, ColorRole::textPrimary}, {}},
        {"an \\*escaped\\* star", "an *escaped* star", {13, 400, false, false, ColorRole::textPrimary}, {}},
        {"unclosed **bold", "unclosed **bold", {13, 400, false, false, ColorRole::textPrimary}, {}},
        {"[not a link] here", "[not a link] here", {13, 400, false, false, ColorRole::textPrimary}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markdown.toStdString());
        const SelectableMarkdown::Rendered rendered = renderMarkdown(c.markdown, false);
        const MarkdownRun run = runWith(rendered, c.text);
        // An exact match proves the run is cut at the markers rather than spanning the surrounding
        // words.
        EXPECT_EQ(run.text, c.text) << "the styled run is exactly the marked text";
        expectStyle(run, c.style);
        EXPECT_EQ(run.link, c.link);
    }
}

// Nested emphasis leaves only the words, and a double-backtick span may hold a single backtick.
TEST(Markdown, PlainTextOfInlineMarkup)
{
    EXPECT_EQ(renderMarkdown("one **two** *three* `four` [five](https://x.org)", false).plainText(),
              "one two three four five");
    EXPECT_EQ(renderMarkdown("*a **b** c*", false).plainText(), "a b c");
    EXPECT_EQ(renderMarkdown("``a ` b``", false).plainText(), "a ` b");
}

// Only http and https open, with the scheme matched regardless of case; other schemes, relative
// paths and empty addresses do not.
TEST(Markdown, OnlyWebLinksAreOpened)
{
    struct Case {
        const char* url;
        bool opens;
    };
    const Case cases[] = {
        {"https://example.com", true}, {"HTTP://EXAMPLE.COM", true},  {"http://127.0.0.1:8080/x", true},
        {"mailto:a@b.c", false},       {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
        {"relative/path", false},      {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SelectableMarkdown::isOpenableLink(QUrl(c.url)), c.opens) << c.url;
}

// Markup in the source is escaped rather than passed through. The colour given to toHtml is
// written on the heading, and an ampersand in a link address is escaped inside href.
TEST(Markdown, RichTextEscapesAndColoursRuns)
{
    const SelectableMarkdown::Rendered rendered = renderMarkdown("## <b>Head</b>\n[x](https://a.b/?q=1&r=2)", false);
    const QString html = rendered.toHtml(QColor(255, 0, 0), false);
    EXPECT_TRUE(html.contains("&lt;b&gt;Head&lt;/b&gt;"));
    EXPECT_FALSE(html.contains("<b>"));
    EXPECT_TRUE(html.contains("color: #ff0000")) << "headings take the given colour";
    EXPECT_TRUE(html.contains("href=\"https://a.b/?q=1&amp;r=2\""));
}

}  // namespace
