// The texts the detail view makes of a transcript.
#include "transcribe/ui/TranscriptText.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Builds a segment with a fresh id, the same string in both text fields and an optional speaker,
// so each segment here starts without an edit.
FileTranscriptionSegment segment(double start, double end, const QString& text, std::optional<QString> speaker = {})
{
    return {QUuid::createUuid(), start, end, text, text, std::move(speaker)};
}

// Makes count distinct words joined by single spaces, e.g. words(3) is "w0 w1 w2"; words(0) gives
// an empty string.
QString words(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(QStringLiteral("w%1").arg(i));
    return list.join(QLatin1Char(' '));
}

}  // namespace

TEST(TranscriptText, ParagraphsBreakAfter150WordsOrAPauseOverOneAndAHalfSeconds)
{
    // The cases trace the rule. In the first, 100 + 60 = 160 words pass 150 after the second
    // segment, so the third starts a new paragraph. With 100 + 49 = 149 only the gap decides: 3.0
    // − 2 = 1.0 s joins and 3.6 − 2 = 1.6 s splits. A gap of exactly 1.5 s joins, one segment is
    // never split however long, and an empty text still takes its place.
    const struct {
        const char* name;
        QList<FileTranscriptionSegment> segments;
        QList<int> paragraphSizes;  // segments per paragraph
    } cases[] = {
        {"160 words then a break", {segment(0, 1, words(100)), segment(1.2, 2, words(60)), segment(2.2, 3, words(10))}, {2, 1}},
        {"149 words, short gap", {segment(0, 1, words(100)), segment(1.1, 2, words(49)), segment(3.0, 4, words(5))}, {3}},
        {"149 words, long gap", {segment(0, 1, words(100)), segment(1.1, 2, words(49)), segment(3.6, 4, words(5))}, {2, 1}},
        {"a gap of exactly 1.5 s", {segment(0, 1, QStringLiteral("a")), segment(2.5, 3, QStringLiteral("b"))}, {2}},
        {"one long segment", {segment(0, 100, words(400))}, {1}},
        {"empty texts still count", {segment(0, 1, QString()), segment(1, 2, QStringLiteral("x"))}, {2}},
    };
    // For each case the expected paragraph is rebuilt by taking the next paragraphSizes[p]
    // segments in order and joining their texts with one space, so the empty-text case expects "
    // x" with a leading space.
    for (const auto& c : cases) {
        FileTranscriptionEntry entry;
        entry.segments = c.segments;
        const QStringList paragraphs = TranscriptText::paragraphs(entry);
        ASSERT_EQ(paragraphs.size(), c.paragraphSizes.size()) << c.name;
        qsizetype next = 0;
        for (qsizetype p = 0; p < paragraphs.size(); ++p) {
            QStringList texts;
            for (int i = 0; i < c.paragraphSizes[p]; ++i)
                texts.append(c.segments[next++].text);
            EXPECT_EQ(paragraphs[p], texts.join(QLatin1Char(' '))) << c.name;
        }
    }
}

TEST(TranscriptText, EditedOrEmptyTranscriptIsOneParagraph)
{
    // An entry with no segments still yields one empty paragraph, not an empty list.
    FileTranscriptionEntry entry;
    EXPECT_EQ(TranscriptText::paragraphs(entry), QStringList{QString()});
    // Once editedText is set it replaces the segments entirely, even the 200 words and the 4 s
    // pause that would split them, and its newline does not split it either.
    entry.segments = {segment(0, 1, words(200)), segment(5, 6, QStringLiteral("later"))};
    entry.editedText = QStringLiteral("line one\nline two");
    EXPECT_EQ(TranscriptText::paragraphs(entry), QStringList{"line one\nline two"});
    // An edited text that is present but empty still wins over the segments, giving one empty
    // paragraph rather than the segment text.
    entry.editedText = QString();
    EXPECT_EQ(TranscriptText::paragraphs(entry), QStringList{QString()});
}

TEST(TranscriptText, Timestamps)
{
    // Seconds are truncated, not rounded: 59.9 gives 00:59 and 3725.9 gives 62:05, since 3725 = 62
    // × 60 + 5. Minutes are not carried into hours, and NaN or infinity give a placeholder.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0.4, "00:00"}, {59.9, "00:59"}, {61.0, "01:01"}, {3725.4, "62:05"}, {3725.9, "62:05"},
                 {std::numeric_limits<double>::quiet_NaN(), "--:--"}, {std::numeric_limits<double>::infinity(), "--:--"}};
    for (const auto& c : cases)
        EXPECT_EQ(TranscriptText::formatTimestamp(c.seconds), QLatin1String(c.text)) << c.seconds;
}

TEST(TranscriptText, SpeakerBadgesNeverOverflowAndColoursStayInRange)
{
    // An id of S and digits keeps its number as the label, while SPEAKER_, speaker and SP ids
    // count from zero and get one added, so SPEAKER_00 becomes S1 and speaker 3 becomes S4; S1_2
    // reads its digits as 12. The colour is (number − 1) mod 8: S9 gives 0, S0 gives 7, S12 gives
    // 3, and SP9223372036854775807 gives 9223372036854775807 mod 8 = 7. An id with no number, or
    // with too many digits, falls back to S1 and colour 0.
    const struct {
        const char* id;
        const char* label;
        int colour;
    } cases[] = {
        {"S1", "S1", 0},           {"S2", "S2", 1},
        {"S8", "S8", 7},           {"S9", "S9", 0},
        {"S10", "S10", 1},         {"SPEAKER_00", "S1", 0},
        {"SPEAKER_01", "S2", 1},   {"speaker 3", "S4", 3},
        {"S1_2", "S12", 3},        {"nobody", "S1", 0},
        {"S0", "S0", 7},           {"SP9223372036854775807", "S9223372036854775808", 7},
        {"S123456789012345678901234567890", "S1", 0},
    };
    for (const auto& c : cases) {
        const auto badge = TranscriptText::speakerBadge(QLatin1String(c.id));
        EXPECT_EQ(badge.label, QLatin1String(c.label)) << c.id;
        EXPECT_EQ(badge.colorIndex, c.colour) << c.id;
    }
}

TEST(TranscriptText, ProposedExportNames)
{
    // The expected names swap every occurrence of the source file's suffix in the name, so
    // a.mp3.b.mp3 becomes a.md.b.md; with no path, or a name lacking that suffix, the extension is
    // appended instead.
    const struct {
        const char* fileName;
        const char* path;
        const char* extension;
        const char* proposed;
    } cases[] = {
        {"talk.mp3", "/media/talk.mp3", "txt", "talk.txt"},
        {"talk.mp3", "/media/talk.mp3", "srt", "talk.srt"},
        {"a.mp3.b.mp3", "/media/a.mp3.b.mp3", "md", "a.md.b.md"},
        {"my-video", nullptr, "txt", "my-video.txt"},
        {"renamed", "/media/talk.mp3", "srt", "renamed.srt"},
    };
    for (const auto& c : cases) {
        FileTranscriptionEntry entry;
        entry.fileName = QLatin1String(c.fileName);
        if (c.path)
            entry.filePath = QUrl::fromLocalFile(QLatin1String(c.path));
        EXPECT_EQ(TranscriptText::proposedFileName(entry, QLatin1String(c.extension)), QLatin1String(c.proposed)) << c.fileName;
    }
}

TEST(TranscriptText, CopyAndSubtitleTexts)
{
    // The two segments are out of time order and the first has a speaker; both outputs keep list
    // order and leave the speaker out.
    const QList<FileTranscriptionSegment> segments{segment(3725.9, 3727.25, QStringLiteral("late"), QStringLiteral("S1")),
                                                   segment(0.5, 1.0, QStringLiteral("early"))};
    // The copy uses the minutes-only timestamp, 3725.9 s as [62:05], while the SRT carries hours
    // and milliseconds, 01:02:05,900, and numbers its cues from 1 with a blank line after each.
    EXPECT_EQ(TranscriptText::timestampedCopy(segments), QStringLiteral("[62:05] late\n[00:00] early"));
    EXPECT_EQ(TranscriptText::timestampedCopy({}), QString());
    EXPECT_EQ(TranscriptText::plainSrt(segments),
              QStringLiteral("1\n01:02:05,900 --> 01:02:07,250\nlate\n\n2\n00:00:00,500 --> 00:00:01,000\nearly\n\n"));
    // An empty list gives an empty string from both, with no trailing newline.
    EXPECT_EQ(TranscriptText::plainSrt({}), QString());
}

TEST(TranscriptText, SummaryMarkdownPerProfile)
{
    MediaAnalysis analysis;
    analysis.oneLiner = QStringLiteral("One line.");
    analysis.keyPoints = QStringList{"First"};
    // An empty action item list produces no section under either profile.
    analysis.actionItems = QStringList{};
    analysis.topics = QStringList{"AI"};
    // Empty fields, as a model may send them, read as missing.
    analysis.books = QList<BookMention>{{QStringLiteral("Dune"), QStringLiteral("Herbert")},
                                        {QStringLiteral("Solo"), std::nullopt},
                                        {QStringLiteral("Anon"), QStringLiteral("")}};
    // A role of a single space counts as missing too, so Cy has no dash, and a person's name is
    // bolded only when a role follows.
    analysis.people = QList<PersonMention>{{QStringLiteral("Ada"), QStringLiteral("math")},
                                           {QStringLiteral("Bob"), std::nullopt},
                                           {QStringLiteral("Cy"), QStringLiteral(" ")}};
    analysis.links = QList<LinkMention>{{QStringLiteral("Site"), QStringLiteral("https://x.test")},
                                        {QStringLiteral("Bare"), std::nullopt},
                                        {QStringLiteral("Blank"), QStringLiteral("")}};
    analysis.keyQuotes = QStringList{"Be brave"};

    // General shows only the one-liner and key points; Podcast adds topics, books, people, links
    // and quotes, each section closed by a blank line except the final quotes.
    EXPECT_EQ(TranscriptText::summaryMarkdown(analysis, AnalysisProfile::General),
              QStringLiteral("**One line.**\n\n**Key Points**\n- First\n\n"));
    EXPECT_EQ(TranscriptText::summaryMarkdown(analysis, AnalysisProfile::Podcast),
              QStringLiteral("**One line.**\n\n**Key Points**\n- First\n\n**Topics**\n- AI\n\n"
                             "**Books Mentioned**\n- **Dune** by Herbert\n- **Solo**\n- **Anon**\n\n"
                             "**People Mentioned**\n- **Ada** — math\n- Bob\n- Cy\n\n"
                             "**Links & Resources**\n- Site (https://x.test)\n- Bare\n- Blank\n\n"
                             "**Key Quotes**\n- \"Be brave\"\n"));
}
