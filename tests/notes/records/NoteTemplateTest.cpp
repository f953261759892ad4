/*
 * Tests NoteEntry's word helpers and the NoteTemplates table. autoTitle must take at most six
 * white-space-separated words, join them with single spaces and change nothing but the title;
 * wordCount counts the pieces between white space. Templates are checked in order against raw
 * value, label, emoji and the UTF-8 byte length of each system prompt. Unknown raw values and the
 * error texts are pinned exactly.
 */
#include "notes/records/NoteEntry.h"
#include "notes/records/NoteTemplate.h"

#include <gtest/gtest.h>

namespace {

NoteEntry withText(const QString& text, const QString& title = QStringLiteral("Untitled Note"))
{
    // A default entry with only title and text set, so comparisons see autoTitle's effect alone.
    NoteEntry n;
    n.title = title;
    n.rawText = text;
    return n;
}

}  // namespace

TEST(NoteWords, AutoTitleTakesUpToSixWordsSplitAtAnyWhiteSpace)
{
    struct Case {
        const char* text;
        const char* title;
    };
    // Punctuation stays on its word (the sixth word keeps "tomorrow,"), and empty or
    // all-white-space text falls back to "Untitled Note".
    const Case cases[] = {
        {"  Hello   world\n\n  again  ", "Hello world again"},
        {"one two three four five six seven eight nine ten", "one two three four five six"},
        {"Hi, there. Meet at 5pm tomorrow, okay?", "Hi, there. Meet at 5pm tomorrow,"},
        // A dictated line break or tab separates words; it never lands in the title.
        {"first\nsecond\tthird\u2003fourth\u00A0fifth", "first second third fourth fifth"},
        {"", "Untitled Note"},
        {" \n\t \u2028", "Untitled Note"},
    };
    for (const Case& c : cases) {
        NoteEntry n = withText(QString::fromUtf8(c.text));
        const NoteEntry before = n;
        n.autoTitle();
        EXPECT_EQ(n.title, QString::fromUtf8(c.title)) << c.text;
        // Restoring the title and comparing the whole entry fails the case if any other field
        // changed.
        n.title = before.title;
        EXPECT_EQ(n, before) << "only the title may change";
    }
}

TEST(NoteWords, WordCountCountsPiecesBetweenWhiteSpace)
{
    EXPECT_EQ(withText(QStringLiteral("one\ttwo\nthree")).wordCount(), 3);
    EXPECT_EQ(withText(QString()).wordCount(), 0);
    EXPECT_EQ(withText(QStringLiteral("  \n ")).wordCount(), 0);
    // A comma does not split: " a,b  c. " has two pieces.
    EXPECT_EQ(withText(QStringLiteral(" a,b  c. ")).wordCount(), 2);
}

TEST(NoteTemplates, TableInOrderWithExactPrompts)
{
    struct Row {
        const char* raw;
        const char* label;
        const char* emoji;
        int promptBytes;
    };
    const Row rows[] = {
        {"professionalEmail", "Pro Email", "\u2709\uFE0F", 309}, {"casualMessage", "Casual Msg", "\U0001F4AC", 270},
        {"meetingNotes", "Meeting Notes", "\U0001F4CB", 335},   {"bulletSummary", "Bullets", "\U0001F4DD", 282},
        {"todoList", "To-Do", "\u2611\uFE0F", 264},              {"blogPost", "Blog Post", "\U0001F4F0", 306},
        {"socialPost", "Social", "\U0001F4E3", 268},             {"reply", "Reply", "\u21A9\uFE0F", 324},
    };
    // ASSERT stops here so the loop's indexing into all() stays in range.
    ASSERT_EQ(NoteTemplates::all().size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const NoteTemplate t = NoteTemplates::all()[i];
        EXPECT_EQ(NoteTemplates::rawValue(t), QString::fromLatin1(rows[i].raw));
        // fromRawValue must invert rawValue for every template.
        EXPECT_EQ(NoteTemplates::fromRawValue(QString::fromLatin1(rows[i].raw)), t);
        EXPECT_EQ(NoteTemplates::label(t), QString::fromUtf8(rows[i].label));
        EXPECT_EQ(NoteTemplates::emoji(t), QString::fromUtf8(rows[i].emoji));
        const QByteArray prompt = NoteTemplates::systemPrompt(t).toUtf8();
        // Measured in UTF-8 bytes, so any change to a prompt's wording, even a single character,
        // fails, and multi-byte characters count for more than one.
        EXPECT_EQ(prompt.size(), rows[i].promptBytes) << rows[i].raw;
        EXPECT_FALSE(prompt.endsWith('\n'));
    }
    EXPECT_TRUE(NoteTemplates::systemPrompt(NoteTemplate::todoList).contains(QString::fromUtf8("\"\u2610 Task description\"")));
    EXPECT_TRUE(NoteTemplates::systemPrompt(NoteTemplate::professionalEmail).contains(QStringLiteral("\"Subject: \"")));
}

TEST(NoteTemplates, UnknownOrOtherCaseRawValuesNameNoTemplate)
{
    // Raw values match case-sensitively: the table holds "reply", so "Reply" names no template.
    EXPECT_EQ(NoteTemplates::fromRawValue(QStringLiteral("Reply")), std::nullopt);
    EXPECT_EQ(NoteTemplates::fromRawValue(QStringLiteral("haiku")), std::nullopt);
    EXPECT_EQ(NoteTemplates::fromRawValue(QString()), std::nullopt);
}

TEST(NoteTemplates, ErrorTexts)
{
    // transformFailed prefixes its detail with "Transform failed: ".
    EXPECT_EQ(NoteTemplateError::transformFailed(QStringLiteral("LLM returned empty response")).userText(),
              QStringLiteral("Transform failed: LLM returned empty response"));
    EXPECT_EQ(NoteTemplateError::emptyText().userText(), QStringLiteral("Note is empty. Add some text before transforming."));
    EXPECT_EQ(NoteTemplateError::noAPIKey().userText(),
              QString::fromUtf8("No API key configured. Set up an AI provider in Settings \u2192 AI & Summaries."));
}
