#include "meetings/ui/MeetingTexts.h"

#include <gtest/gtest.h>

#include <limits>

using namespace MeetingTexts;

TEST(MeetingTexts, ElapsedAndTimestampTexts)
{
    const std::pair<qint64, const char*> elapsed[] = {
        {0, "0:00"}, {59, "0:59"}, {3599, "59:59"}, {3600, "1:00:00"}, {36000, "10:00:00"}, {3725, "1:02:05"},
    };
    for (const auto& [seconds, text] : elapsed)
        EXPECT_EQ(formatElapsed(seconds), QString::fromLatin1(text)) << seconds;

    const QDateTime start(QDate(2025, 3, 4), QTime(14, 7, 0));
    EXPECT_EQ(elapsedSeconds(std::nullopt, start), 0);
    EXPECT_EQ(elapsedSeconds(start, start.addMSecs(61'900)), 61);
    EXPECT_EQ(elapsedSeconds(start.addSecs(10), start), 0) << "a start in the future reads 0";

    const std::pair<double, const char*> stamps[] = {
        {59.99, "0:59"}, {60, "1:00"}, {3600, "60:00"}, {3725.9, "62:05"}, {0, "0:00"},
        {std::numeric_limits<double>::infinity(), "0:00"}, {1e300, "153333333333333333:20"},
    };
    for (const auto& [seconds, text] : stamps)
        EXPECT_EQ(formatTimestamp(seconds), QString::fromLatin1(text)) << seconds;
}

TEST(MeetingTexts, SpeakerBadges)
{
    struct Case {
        QString id;
        SpeakerBadge badge;
    };
    const Case cases[] = {
        {"S1", {"Speaker 1", 0, false}},
        {"S9", {"Speaker 9", 0, false}},
        {"SPEAKER_01", {"Speaker 2", 1, false}},
        {"Guest 7", {"Speaker 8", 7, false}},
        {"Host", {"Speaker 1", 0, false}},
        {"SPEAKER_UNKNOWN", {"?", 0, true}},
        // Outside the colour table or at the counting limit: the id itself.
        {"S0", {"S0", 0, false}},
        {"9223372036854775807", {"9223372036854775807", 0, false}},
        // Beyond the 64-bit range, or not ASCII digits: number 0.
        {"99999999999999999999", {"Speaker 1", 0, false}},
        {QString::fromUtf8("S\u0663"), {"Speaker 1", 0, false}},
    };
    for (const Case& c : cases) {
        const SpeakerBadge badge = speakerBadge(c.id);
        EXPECT_EQ(badge.label, c.badge.label) << c.id.toStdString();
        EXPECT_EQ(badge.colorIndex, c.badge.colorIndex) << c.id.toStdString();
        EXPECT_EQ(badge.unknown, c.badge.unknown) << c.id.toStdString();
    }
    EXPECT_EQ(speakerIndex("S0"), -1);
    EXPECT_EQ(speakerIndex("SP7"), 7);
}

TEST(MeetingTexts, ProcessingLinesAndPercent)
{
    EXPECT_EQ(processingLine({ProcessingStep::Transcribing{3, 10}}), "Transcribing... (3/10 chunks)");
    EXPECT_EQ(processingLine({ProcessingStep::Diarizing{}}), "Identifying speakers...");
    EXPECT_EQ(processingLine({ProcessingStep::Summarizing{}}), "Generating summary...");
    EXPECT_EQ(percentText(0.456), "45%");
    EXPECT_EQ(percentText(0.99), "99%");
    EXPECT_EQ(percentText(std::numeric_limits<double>::quiet_NaN()), "0%");
}

TEST(MeetingTexts, ClipboardAndSpokenSummaries)
{
    MeetingSummary summary{"Ship it", {"A", "B"}, {}, {"Release"}, {}};
    EXPECT_EQ(clipboardSummary(summary), "Ship it\n\nKey Decisions:\n  - A\n  - B\n\nDiscussion Topics:\n  - Release");
    EXPECT_EQ(clipboardSummary({"Only", {}, {"Do"}, {}, {}}), "Only\n\n\nAction Items:\n  - Do")
        << "without key decisions two empty lines lead to the first heading";
    EXPECT_EQ(clipboardSummary({"Gist", {}, {}, {}, {}}), "Gist\n");

    EXPECT_EQ(spokenSummary({"Gist", {}, {"Ana writes tests", "Bo ships"}, {}, {}}),
              "Gist\n\nAction items. Ana writes tests. Bo ships");
    EXPECT_EQ(spokenSummary({"Gist", {}, {}, {}, {}}), "Gist");
    EXPECT_EQ(spokenSummary(summary), "Ship it\n\nKey decisions. A. B\n\nDiscussion topics. Release");
}

TEST(MeetingTexts, MarkdownForSpeech)
{
    const std::pair<const char*, const char*> lines[] = {
        {"## Decisions", "Decisions"},
        {"- **Bold** word", "Bold word"},
        {"---", ""},
        {"snake_case_name", "snakecasename"},
        {"-5 degrees", "5 degrees"},
        {"Issue #4 stays", "Issue #4 stays"},
        {"> *quoted*  \t", "quoted"},
        {"", ""},
    };
    for (const auto& [line, spoken] : lines)
        EXPECT_EQ(stripMarkdownForSpeech(QString::fromLatin1(line)), QString::fromLatin1(spoken)) << line;
    EXPECT_EQ(stripMarkdownForSpeech("# T\n\n> one\n"), "T\n\none\n");
}

TEST(MeetingTexts, HeadingRewrite)
{
    EXPECT_EQ(rewriteHeading("# Weekly sync\n\n> gist\n", "Budget review"), "# Budget review\n\n> gist\n");
    EXPECT_EQ(rewriteHeading("no line break", "Budget review"), "no line break");
    EXPECT_EQ(rewriteHeading("\nrest", "T"), "# T\nrest");
}

TEST(MeetingTexts, SafeJoinKeepsEveryPathInsideTheFolder)
{
    const QString base = "/data/Wendle";
    struct Case {
        const char* relative;
        std::optional<QString> joined;
        std::optional<QString> stored;  // the stricter rule for stored paths
    };
    const Case cases[] = {
        {"Meetings/a/summary.md", "/data/Wendle/Meetings/a/summary.md", "/data/Wendle/Meetings/a/summary.md"},
        {"/etc/passwd", std::nullopt, std::nullopt},
        {"../outside.md", std::nullopt, std::nullopt},
        {"Meetings/../../Wendle2/x.md", std::nullopt, std::nullopt},
        {"Meetings/a/../a/summary.md", "/data/Wendle/Meetings/a/summary.md", std::nullopt},
        {"weekly.md", "/data/Wendle/weekly.md", "/data/Wendle/weekly.md"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(safeJoin(base, c.relative), c.joined) << c.relative;
        EXPECT_EQ(outputFile(base, c.relative), c.stored) << c.relative;
    }
    EXPECT_EQ(safeJoin("/data/Wendle/", "x.md"), "/data/Wendle/x.md");
}

TEST(MeetingTexts, NewMeetingTitle)
{
    EXPECT_EQ(newMeetingTitle(QDateTime(QDate(2025, 3, 4), QTime(14, 7))), "Meeting - Mar 4, 2025 2:07 PM");
    EXPECT_EQ(newMeetingTitle(QDateTime(QDate(2025, 12, 24), QTime(9, 30))), "Meeting - Dec 24, 2025 9:30 AM");
}
