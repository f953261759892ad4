#include "transcribe/TranscriptSplitting.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
    const char* name;
    QString text;
    qsizetype maxChars;
    QStringList expected;
};

class TranscriptSplittingTest : public testing::TestWithParam<SplitCase> {};

TEST_P(TranscriptSplittingTest, CutsAtSentenceEndsWithinTheLimit)
{
    const SplitCase& c = GetParam();
    EXPECT_EQ(splitTranscriptForAnalysis(c.text, c.maxChars), c.expected);
}

const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");  // one grapheme

INSTANTIATE_TEST_SUITE_P(
    Cases, TranscriptSplittingTest,
    testing::Values(
        SplitCase{"ShortTextIsTheOnlyPieceUnchanged", "  Hello.  ", 10, {"  Hello.  "}},
        SplitCase{"ExactlyTheLimitIsOnePiece", "abcde", 5, {"abcde"}},
        SplitCase{"CutJustAfterTheLastSentenceEnd", "One. Two! Three", 10, {"One. Two!", " Three"}},
        SplitCase{"NoSentenceEndCutsAtTheWindowEnd", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
        SplitCase{"PiecesAreTrimmedTheLastIsNot", "\tA. B. C. ", 3, {"A.", "B.", "C.", " "}},
        SplitCase{"RestWithinTheLimitIsTheLastPiece", "Ab.Cd.", 3, {"Ab.", "Cd."}},
        SplitCase{"QuestionMarksCount", "Why? Because.", 6, {"Why?", "Becau", "se."}},
        SplitCase{"BlankPieceIsKeptEmpty", "   .x", 2, {"", ".", "x"}},
        SplitCase{"GraphemeClustersCountAsOneCharacter", family + family + family + ".", 2,
                  {family + family, family + "."}},
        SplitCase{"CombiningMarksStayWithTheirLetter", QString::fromUtf8("cafe\u0301. ok"), 5,
                  {QString::fromUtf8("cafe\u0301."), " ok"}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(TranscriptSplitting, EveryPieceFitsAndNothingButBlanksIsLost)
{
    QString text;
    for (int i = 0; i < 500; ++i)
        text += QStringLiteral("Sentence number %1 ends here%2 ").arg(i).arg(i % 3 ? "." : "!");
    const QStringList pieces = splitTranscriptForAnalysis(text, 97);
    ASSERT_GT(pieces.size(), 1);
    QString joined;
    for (const QString& piece : pieces) {
        EXPECT_LE(piece.size(), 97);
        joined += piece;
    }
    auto withoutBlanks = [](QString s) { return s.remove(u' ').remove(u'\t'); };
    EXPECT_EQ(withoutBlanks(joined), withoutBlanks(text));
}

}  // namespace
