/*
 * Table-driven checks of the transcript cleaner, the empty-segment detector, the root-mean-square
 * level measure, merging of speaker turns, and the user text carried by model errors. Each test
 * feeds rows of input and expected output through a static helper and reports the failing input
 * with the assertion.
 */
#include "models/ModelError.h"
#include "models/ModelManaging.h"
#include "models/SpeakerTurns.h"
#include "models/records/TranscriptionText.h"

#include <gtest/gtest.h>

namespace {

// Only the two ends are trimmed, so removing "<|en|>" from " one <|en|> two " leaves the two inner
// spaces. A bracket with spaces inside is kept, and so is "<|a|b|>", which has a bar inside.
TEST(TranscriptionText, CleanRemovesSpecialTokensAndTagsThenTrims)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"<|startoftranscript|> Hello there.<|endoftext|>", "Hello there."},
        {"[BLANK_AUDIO]", ""},
        {" one <|en|> two ", "one  two"},
        {"[Music] and [not a tag] stays", "and [not a tag] stays"},
        {"<|a|b|> kept", "<|a|b|> kept"},
        {"\n\t text \n", "text"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TranscriptionText::cleanTranscription(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// Only a non-empty segment after an empty one is flagged. Empty segments at the end are not
// flagged, as the trailing "[BLANK_AUDIO]", " " row shows, while a leading empty segment followed
// by "a" is.
TEST(TranscriptionText, EmptyIntermediateSegmentsNeedTextAfterAnEmptyOne)
{
    struct Case {
        QStringList segments;
        bool flagged;
    } cases[] = {
        {{}, false},
        {{"a", "b"}, false},
        {{"a", "[BLANK_AUDIO]", " "}, false},
        {{"", "a"}, true},
        {{"a", "[BLANK_AUDIO]", "b"}, true},
        {{"a", "<|endoftext|>", " c"}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TranscriptionText::hasEmptyIntermediateSegments(c.segments), c.flagged) << c.segments.join('|').toStdString();
}

TEST(TranscriptionText, RootMeanSquareSitsOnTheSilenceThreshold)
{
    EXPECT_EQ(TranscriptionText::rootMeanSquare({}), 0.0f);
    // The RMS of a constant signal c is |c|, so these two rows place the threshold above 0.0019
    // and at or below 0.002.
    const std::vector<float> below(16000, 0.0019f);
    const std::vector<float> at(16000, 0.002f);
    EXPECT_LT(TranscriptionText::rootMeanSquare(below), TranscriptionText::kSilenceThreshold);
    EXPECT_FALSE(TranscriptionText::rootMeanSquare(at) < TranscriptionText::kSilenceThreshold);
    // Ten minutes of a constant level must measure as that level.
    const std::vector<float> long_(16000 * 600, 0.002f);
    EXPECT_FALSE(TranscriptionText::rootMeanSquare(long_) < TranscriptionText::kSilenceThreshold);
    // The squares are 0.36 and 0.64, their mean is 0.5, so the expected value is sqrt(0.5).
    EXPECT_FLOAT_EQ(TranscriptionText::rootMeanSquare({0.6f, -0.8f}), std::sqrt(0.5f));
}

// A merged run starts at the first turn's start and ends at the largest end in the run. The nested
// row keeps 10 rather than 4, and the last row shows that a gap from 2 to 8 between same-speaker
// turns is still bridged.
TEST(SpeakerTurns, MergesRunsOfOneSpeakerWithoutShrinkingATurn)
{
    using T = SpeakerTurn;
    struct Case {
        QList<T> in;
        QList<T> out;
    } cases[] = {
        {{}, {}},
        {{{"S1", 0, 2}, {"S1", 2, 5}, {"S2", 5, 6}, {"S1", 6, 7}}, {{"S1", 0, 5}, {"S2", 5, 6}, {"S1", 6, 7}}},
        // A later turn nested inside an earlier one keeps the earlier end.
        {{{"S1", 0, 10}, {"S1", 2, 4}}, {{"S1", 0, 10}}},
        {{{"S2", 1, 2}, {"S2", 8, 9}}, {{"S2", 1, 9}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpeakerTurns::mergeConsecutive(c.in), c.out);
}

// what() must return the same text as userText(), so errors thrown and caught as std::exception
// still show the user wording.
TEST(ModelError, CarriesTheUserText)
{
    struct Case {
        ModelError::Kind kind;
        const char* text;
    } cases[] = {
        {ModelError::Kind::unknownModel, "Unknown model"},
        {ModelError::Kind::noModelLoaded, "No model is currently loaded"},
        {ModelError::Kind::downloadFailed, "Failed to download model"},
        {ModelError::Kind::downloadInProgress, "This model is already downloading"},
    };
    for (const Case& c : cases) {
        const ModelError error(c.kind);
        EXPECT_EQ(error.userText(), c.text);
        EXPECT_STREQ(error.what(), c.text);
    }
    // Only a fragment is checked here, not the full text for this kind.
    EXPECT_TRUE(ModelError(ModelError::Kind::toolkitUnavailable).userText().contains("not yet available on Linux"));
}

}  // namespace
