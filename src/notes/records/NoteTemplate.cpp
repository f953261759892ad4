/*
 * Keeps one table row per NoteTemplate, holding its raw value, label, symbol and system prompt,
 * and answers every lookup from that table. rowOf indexes the rows by the enumerator's integer
 * value, so the rows must stay in the enum's declaration order with one row for each enumerator.
 * Adding a template means adding a row and extending all() together with its array size of 8 in
 * the header. fromRawValue scans the rows in order. NoteTemplateError pairs a kind with the text
 * shown to the user, carried as the runtime_error message.
 */
#include "notes/records/NoteTemplate.h"

namespace NoteTemplates {
namespace {

// All four text fields point at string literals, which is what lets the table be constexpr.
struct Row {
    NoteTemplate value;
    const char* rawValue;
    const char* label;
    const char* emoji;
    const char* prompt;
};

// Labels, symbols and prompt texts are shown and sent exactly as written here.
constexpr Row rows[] = {
    {NoteTemplate::professionalEmail, "professionalEmail", "Pro Email", "\u2709\uFE0F",
     "Convert the following spoken notes into a professional email. Include an appropriate subject line on its own "
     "line prefixed with \"Subject: \", then a greeting, body paragraphs, and sign-off. Keep the tone formal but "
     "friendly. Preserve all facts and intent from the original. Output only the email, nothing else."},
    {NoteTemplate::casualMessage, "casualMessage", "Casual Msg", "\U0001F4AC",
     "Convert the following spoken notes into a casual, friendly message. Keep it short and conversational \u2014 "
     "like a text or Slack DM. Use natural language, contractions, and a warm tone. Preserve all facts and intent "
     "from the original. Output only the message, nothing else."},
    {NoteTemplate::meetingNotes, "meetingNotes", "Meeting Notes", "\U0001F4CB",
     "Convert the following spoken notes into structured meeting notes. Use bullet points grouped under clear "
     "headings: Key Decisions, Action Items, Discussion Topics, and Follow-ups. Omit any section that has no items. "
     "Use short phrases, not full sentences. Preserve all facts from the original. Output only the meeting notes, "
     "nothing else."},
    {NoteTemplate::bulletSummary, "bulletSummary", "Bullets", "\U0001F4DD",
     "Convert the following spoken notes into a concise bullet-point summary. Each bullet should be a clear, "
     "standalone point. Remove filler, repetition, and hedging \u2014 keep only the substance. Preserve all facts and "
     "intent from the original. Output only the bullet points, nothing else."},
    {NoteTemplate::todoList, "todoList", "To-Do", "\u2611\uFE0F",
     "Extract all actionable tasks from the following spoken notes. Format each as a checkbox item: \"\u2610 Task "
     "description\". If a person is mentioned as responsible, include their name. Order by implied priority or "
     "mention order. Output only the to-do list, nothing else."},
    {NoteTemplate::blogPost, "blogPost", "Blog Post", "\U0001F4F0",
     "Expand the following spoken notes into a blog post draft. Include a compelling headline, an engaging "
     "introduction, well-structured body sections with subheadings, and a conclusion. Write in a clear, informative "
     "tone. Preserve all facts and intent from the original. Output only the blog post, nothing else."},
    {NoteTemplate::socialPost, "socialPost", "Social", "\U0001F4E3",
     "Convert the following spoken notes into a social media post. Make it punchy, engaging, and shareable. Keep it "
     "concise \u2014 suitable for Twitter/X or LinkedIn. Use a hook to grab attention. Preserve the core message from "
     "the original. Output only the post, nothing else."},
    {NoteTemplate::reply, "reply", "Reply", "\u21A9\uFE0F",
     "Draft a reply based on the following spoken notes. The notes describe what the user wants to say in response "
     "to someone. Write a polished reply that matches the appropriate tone (formal if the context is professional, "
     "casual if personal). Preserve all facts and intent from the original. Output only the reply, nothing else."},
};

const Row& rowOf(NoteTemplate value)
{
    return rows[static_cast<int>(value)];
}

}  // namespace

const std::array<NoteTemplate, 8>& all()
{
    // Built once on the first call, in the same order as the enum and the rows.
    static const std::array<NoteTemplate, 8> values{
        NoteTemplate::professionalEmail, NoteTemplate::casualMessage, NoteTemplate::meetingNotes,
        NoteTemplate::bulletSummary,     NoteTemplate::todoList,      NoteTemplate::blogPost,
        NoteTemplate::socialPost,        NoteTemplate::reply};
    return values;
}

QString rawValue(NoteTemplate value)
{
    // Latin-1 is enough here because raw values are plain case names. Labels, symbols and prompts
    // are read as UTF-8 because they contain non-ASCII characters such as dashes and emoji.
    return QString::fromLatin1(rowOf(value).rawValue);
}

std::optional<NoteTemplate> fromRawValue(const QString& raw)
{
    for (const Row& row : rows) {
        if (raw == QLatin1String(row.rawValue))
            return row.value;
    }
    // An unknown or empty string gives no template.
    return std::nullopt;
}

QString label(NoteTemplate value)
{
    return QString::fromUtf8(rowOf(value).label);
}

QString emoji(NoteTemplate value)
{
    return QString::fromUtf8(rowOf(value).emoji);
}

QString systemPrompt(NoteTemplate value)
{
    return QString::fromUtf8(rowOf(value).prompt);
}

}  // namespace NoteTemplates

NoteTemplateError NoteTemplateError::transformFailed(const QString& detail)
{
    // For example, detail "LLM returned empty response" gives "Transform failed: LLM returned
    // empty response".
    return {Kind::transformFailed, QStringLiteral("Transform failed: ") + detail};
}

NoteTemplateError NoteTemplateError::noAPIKey()
{
    // The text is stored through toStdString as UTF-8 and read back by userText from the same
    // bytes, so the arrow character survives.
    return {Kind::noAPIKey,
            QStringLiteral("No API key configured. Set up an AI provider in Settings \u2192 AI & Summaries.")};
}

NoteTemplateError NoteTemplateError::emptyText()
{
    return {Kind::emptyText, QStringLiteral("Note is empty. Add some text before transforming.")};
}
