/*
 * Holds the fixed prompt texts for meeting summaries. Each function joins its lines with line
 * feeds, and their trailing line feeds are arranged so that buildPrompt and the consolidation
 * request can concatenate the parts directly. opening, one of the two model blocks, and guidelines
 * are followed by the transcript. consolidation and consolidationEnd wrap the merged partial
 * summaries. The field names listed in guidelines and consolidation are the same ones that
 * decodeOrFixSummary reads.
 */
#include "meetings/SummaryPrompts.h"

#include <QStringList>

namespace SummaryPrompts {
namespace {

// Joins the parts with line feeds and adds none after the last part. An empty part produces a
// blank line. For example, {"a", "", "b"} gives "a\n\nb", and a trailing "" gives a final line
// feed.
QString lines(std::initializer_list<const char*> parts)
{
    QStringList list;
    for (const char* part : parts)
        list.append(QString::fromUtf8(part));
    return list.join(QLatin1Char('\n'));
}

}  // namespace

QString opening()
{
    // The trailing empty part together with the appended line feed ends the text with a blank
    // line, so the model block that follows starts on a line of its own.
    return lines({
               "Summarize this meeting transcript as a JSON object. Be concise — the summary must be much shorter "
               "than the transcript.",
               "",
               "RULES:",
               "- NO repetition across sections. Each fact appears in exactly ONE section.",
               "- PRESERVE SPECIFICS. Always keep numbers, dates, deadlines, dollar amounts, proper nouns (people, "
               "products, tools, companies), and pithy quoted phrases. A bullet without specifics is usually too "
               "abstract — rewrite it or drop it.",
               "- Prefer concrete verbs over abstract nouns.",
               "- Merge related items per person/topic into one bullet rather than splitting them.",
               "- Use short phrases, not full sentences, for list items — but never at the cost of a specific.",
               "- Omit sections with no items (use empty array []).",
               "- Match length to meeting length: a 2-minute meeting needs only a few bullets total.",
               "- Do NOT change, embellish, or infer facts. Summarize only what was actually said. Never invent "
               "names, numbers, or dates that weren't stated in the transcript.",
               "",
           })
        + QLatin1Char('\n');
}

QString smallModelBlock()
{
    // This block has no trailing line feed. The two empty parts at the start of guidelines()
    // supply the blank line after it. The block gives no concrete example bullets, because the
    // header notes that small models copy examples into their answers.
    return lines({
        "BULLET QUALITY:",
        "- A bad bullet says only WHAT topic was discussed (\"discussed pricing\", \"talked about hiring\").",
        "- A good bullet captures the SPECIFIC outcome: the actual number, date, name, or decision that was stated. "
        "If the transcript didn't state a specific, drop the bullet rather than invent one.",
        "- CRITICAL: every name, number, date, and dollar amount in your output must come from the transcript below. "
        "Do NOT carry over examples, placeholders, or specifics from these instructions.",
    });
}

QString largeModelBlock()
{
    // These example bullets are shown only to large models. The padding inside each line aligns
    // the GOOD column and is part of the prompt text. Like the small block, this one ends without
    // a line feed.
    return lines({
        "GOOD vs BAD bullets:",
        "- BAD: \"Discussed pricing\"          GOOD: \"Raise Pro tier from $12 → $18/mo, effective Jan 1\"",
        "- BAD: \"Talked about hiring\"        GOOD: \"Open 2 backend roles in Q1; Nadia owns the JD\"",
        "- BAD: \"Reviewed product roadmap\"   GOOD: \"Cut iOS app from Q1 roadmap; refocus on web\"",
        "- BAD: \"Aligned on next steps\"      GOOD: \"Ship v0.7 by Nov 15; Omar blocks on design review\"",
    });
}

QString guidelines()
{
    // The five field names listed here must match the members that decodeOrFixSummary reads.
    // Renaming one on only one side would leave that section empty or filled with placeholders.
    // The text ends with "Transcript:" and a line feed, so the transcript starts on the next line.
    return lines({
               "",
               "",
               "SECTION GUIDELINES:",
               "- \"keyDecisions\": Only explicit agreements or choices. NOT a recap of what was discussed.",
               "- \"actionItems\": Who does what. Combine related tasks per person. For attribution:",
               "  - Use the person's name if you can infer it from the transcript.",
               "  - Use \"You\" for tasks assigned to the person who is recording the meeting (the mic owner / "
               "first-person perspective).",
               "  - For others whose names are unclear, use \"Person 1\", \"Person 2\", etc. consistently (same   "
               "person = same label). NEVER use \"Unspecified team\" or \"Unspecified staff member\".",
               "- \"discussionTopics\": What was talked about. Brief phrases only.",
               "- \"followUps\": Only future-dated items not already in actionItems.",
               "",
               "JSON fields:",
               "- \"oneLiner\": string, one sentence",
               "- \"keyDecisions\": string array",
               "- \"actionItems\": string array",
               "- \"discussionTopics\": string array, brief phrases",
               "- \"followUps\": string array",
               "",
               "Respond with ONLY the JSON object.",
               "",
               "Transcript:",
           })
        + QLatin1Char('\n');
}

QString consolidation()
{
    // Tells the model about the " | " separator that mergeSummaries puts between the partial
    // one-liners. The text ends with the BEGIN marker and a line feed. The merged JSON goes after
    // it, then consolidationEnd, which opens with its own line feed.
    return lines({
               "You are consolidating multiple partial summaries of the same meeting into one final summary.",
               "Each partial covers a different segment of the same meeting.",
               "",
               "Produce a single coherent JSON object with these fields:",
               "- \"oneLiner\": ONE concise sentence summarizing the ENTIRE meeting (not just one segment). The "
               "input may include multiple candidate one-liners separated by \" | \" — pick the best framing or "
               "write a new one that covers everything.",
               "- \"keyDecisions\": deduplicated, in chronological order. Drop near-duplicates that say the same "
               "thing.",
               "- \"actionItems\": deduplicated and merged per person. If the same person has related tasks across "
               "segments, combine them into one bullet.",
               "- \"discussionTopics\": deduplicated, brief phrases.",
               "- \"followUps\": deduplicated, future-dated items only.",
               "",
               "Rules:",
               "- Do NOT invent facts. Only use what's in the partials below.",
               "- Empty arrays [] for sections with no content.",
               "- Respond with ONLY the JSON object, no other text.",
               "",
               "--- BEGIN PARTIAL SUMMARIES ---",
           })
        + QLatin1Char('\n');
}

}  // namespace SummaryPrompts
