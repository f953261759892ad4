/*
 * Exercises MeetingEntry's JSON decoding and encoding, starting from one minimal record and
 * changing one key at a time. decodeWith removes or replaces a key, and parse turns literal JSON
 * text into a value. Further checks cover the export-folder choice, summary Markdown, and the
 * diarized-transcript and chunk round trips.
 */
#include "base/records/JsonValues.h"
#include "meetings/records/MeetingEntry.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Holds the fields the decoder requires, since removing language or audioFilePath fails to decode.
// It has no stage key, so the decoded stage takes its default.
const char* kMinimal = R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","title":"Standup","date":700000000.5,
  "duration":61.5,"status":{"type":"completed"},"processingProgress":1,
  "audioFilePath":"file:///home/u/audio.wav","language":"en","consentAcknowledgedAt":700000000.5})";

QJsonObject minimal()
{
    return QJsonDocument::fromJson(kMinimal).object();
}

// Passing QJsonValue::Undefined removes the key, which is how the tests express a missing field.
// Any other value replaces the key.
wendle::Decoded<MeetingEntry> decodeWith(const char* key, const QJsonValue& value)
{
    QJsonObject o = minimal();
    if (value.isUndefined())
        o.remove(QLatin1String(key));
    else
        o.insert(QLatin1String(key), value);
    return MeetingEntry::fromJson(o);
}

// Wraps the text in an array because QJsonDocument only parses an object or an array at top level.
// This lets scalars and objects go through the same path.
QJsonValue parse(const char* text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

TEST(MeetingEntry, MinimalRecordDecodesWithRecordingStageAndEncodesOnlyWhatIsSet)
{
    const auto m = MeetingEntry::fromJson(minimal());
    ASSERT_TRUE(m) << m.error().toStdString();
    EXPECT_EQ(m.value().stage, MeetingStage::Recording);
    EXPECT_FALSE(m.value().speakerCount);
    const QJsonObject o = m.value().toJson();
    // Optional fields left unset must be absent from the encoding, not written as null. Stage is
    // always written.
    for (const char* absent : {"summary", "summaryRating", "summaryError", "summaryUserError", "failureUserError",
                               "diarizationUserError", "speakerCount", "transcriptFilePath"})
        EXPECT_FALSE(o.contains(QLatin1String(absent))) << absent;
    EXPECT_EQ(o.value("stage").toString(), QStringLiteral("recording"));
    // Decoding the re-encoded object gives the same entry back.
    EXPECT_EQ(MeetingEntry::fromJson(o).value(), m.value());
}

TEST(MeetingEntry, FullRecordRoundTrips)
{
    MeetingEntry m = MeetingEntry::fromJson(minimal()).value();
    // Sets every optional field to a non-default value, so the round trip covers each field the
    // encoder writes.
    m.status = MeetingStatus{MeetingStatus::Processing{ProcessingStep{ProcessingStep::Transcribing{3, 8}}}};
    m.transcriptFilePath = QUrl::fromLocalFile(QStringLiteral("/tmp/a b/transcript.txt"));
    m.speakerCount = 2;
    m.summary = MeetingSummary{QStringLiteral("gist"), {QStringLiteral("d")}, {}, {QStringLiteral("t")}, {}};
    m.summaryRating = SummaryRating::ThumbsDown;
    m.showFeedbackPrompt = true;
    // A complete stored user error. The malformed cases below show that title and message alone
    // are rejected.
    m.failureUserError = QJsonObject{{"title", "T"}, {"message", "M"}, {"telemetryCode", "c"}, {"action", QJsonObject{{"retry", QJsonObject()}}}};
    m.stage = MeetingStage::Diarized;
    const auto back = MeetingEntry::fromJson(m.toJson());
    ASSERT_TRUE(back) << back.error().toStdString();
    EXPECT_EQ(back.value(), m);
}

TEST(MeetingEntry, LenientReadingsOfStatusStepAndStage)
{
    // An unknown status type decodes to Failed with the text "Unknown status: paused", not to an
    // error.
    const auto unknownStatus = decodeWith("status", parse(R"({"type":"paused"})"));
    ASSERT_TRUE(unknownStatus);
    EXPECT_EQ(unknownStatus.value().status, MeetingStatus{MeetingStatus::Failed{QStringLiteral("Unknown status: paused")}});

    // An unknown processing step falls back to Summarizing.
    const auto unknownStep = decodeWith("status", parse(R"({"type":"processing","step":{"type":"exporting"}})"));
    ASSERT_TRUE(unknownStep);
    EXPECT_EQ(unknownStep.value().status,
              MeetingStatus{MeetingStatus::Processing{ProcessingStep{ProcessingStep::Summarizing{}}}});

    // An unknown stage falls back to Recording.
    const auto unknownStage = decodeWith("stage", QStringLiteral("archived"));
    ASSERT_TRUE(unknownStage);
    EXPECT_EQ(unknownStage.value().stage, MeetingStage::Recording);

    // A null speakerCount reads the same as an absent one.
    const auto nullCount = decodeWith("speakerCount", QJsonValue::Null);
    ASSERT_TRUE(nullCount);
    EXPECT_FALSE(nullCount.value().speakerCount);
}

TEST(MeetingEntry, MalformedRecordsFailToDecode)
{
    // Each case must fail: failed with no text, processing with no step, a transcribing step with
    // only a chunk, an unknown rating, a missing language or audio path, a string speaker count, a
    // summary lacking one of its fields, and a user error with only title and message.
    const std::pair<const char*, QJsonValue> cases[] = {
        {"status", parse(R"({"type":"failed"})")},
        {"status", parse(R"({"type":"processing"})")},
        {"status", parse(R"({"type":"processing","step":{"type":"transcribing","chunk":1}})")},
        {"summaryRating", QStringLiteral("meh")},
        {"language", QJsonValue::Undefined},
        {"audioFilePath", QJsonValue::Undefined},
        {"speakerCount", QStringLiteral("two")},
        {"summary", parse(R"({"oneLiner":"x","keyDecisions":[],"actionItems":[],"discussionTopics":[]})")},
        {"failureUserError", parse(R"({"title":"t","message":"m"})")},
    };
    for (const auto& [key, value] : cases)
        EXPECT_FALSE(decodeWith(key, value)) << key << " " << QJsonDocument(QJsonArray{value}).toJson().toStdString();
}

// A stored folder name is used when it is one plain path part. An invalid stored name, such as
// "a/b", empty or "..", gives nothing and does not fall back to the summary path. Only without a
// stored name is the folder taken from a "Meetings/<folder>/..." summary path, so
// "Meetings/f/summary.md" gives "f", while "standup.md" and "Meetings/" give nothing.
TEST(MeetingEntry, ExportFolderPrefersAValidStoredName)
{
    struct Case {
        std::optional<QString> folderName;
        std::optional<QString> summaryPath;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {QStringLiteral("standup-2024-05-02"), std::nullopt, QStringLiteral("standup-2024-05-02")},
        {QStringLiteral("a/b"), QStringLiteral("Meetings/f/summary.md"), std::nullopt},
        {QString(), QStringLiteral("Meetings/f/summary.md"), std::nullopt},
        {QStringLiteral(".."), std::nullopt, std::nullopt},
        {std::nullopt, QStringLiteral("Meetings/f/summary.md"), QStringLiteral("f")},
        {std::nullopt, QStringLiteral("standup.md"), std::nullopt},
        {std::nullopt, QStringLiteral("Meetings/"), std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        MeetingEntry m;
        m.exportFolderName = c.folderName;
        m.summaryFilePath = c.summaryPath;
        EXPECT_EQ(m.exportFolder(), c.expected) << c.folderName.value_or("-").toStdString();
    }
}

TEST(MeetingSummary, MarkdownHasTitleGistAndNonEmptySections)
{
    // An empty summary still yields the title heading and an empty quote line.
    const MeetingSummary empty{QString(), {}, {}, {}, {}};
    EXPECT_EQ(empty.toMarkdown(QStringLiteral("T")), QStringLiteral("# T\n\n> \n"));
    const MeetingSummary some{QStringLiteral("We agreed."), {}, {QStringLiteral("Ship it"), QStringLiteral("Test it")},
                              {QStringLiteral("Plans")}, {}};
    // The empty key-decisions list is left out entirely. The Action Items and Discussion Topics
    // sections each list their items as "- " lines.
    EXPECT_EQ(some.toMarkdown(QStringLiteral("Weekly")),
              QStringLiteral("# Weekly\n\n> We agreed.\n\n## Action Items\n- Ship it\n- Test it\n\n## Discussion Topics\n- Plans\n"));
    EXPECT_EQ(MeetingSummary::fromJson(some.toJson()).value(), some);
}

TEST(MeetingWorkingFiles, ChunksAndDiarizedTranscriptRoundTrip)
{
    const DiarizedTranscript t{{DiarizedSegment{QStringLiteral("SPEAKER_0"), 0, 1.5, QStringLiteral("hi")}}, 1};
    EXPECT_EQ(DiarizedTranscript::fromJson(t.toJson()).value(), t);
    // A segment without its text field makes the whole transcript fail to decode.
    EXPECT_FALSE(DiarizedTranscript::fromJson(parse(R"({"segments":[{"speakerId":"S","startTime":0,"endTime":1}],"speakerCount":1})")));
    const TimestampedChunk c{1, 2.5, QStringLiteral("x")};
    EXPECT_EQ(TimestampedChunk::fromJson(c.toJson()).value(), c);
}

}  // namespace
