/*
 * Checks how MarkdownReportBlock splits report Markdown into text and table blocks, and checks its
 * cells and columnCount helpers. A parameterized suite feeds each case's Markdown to Block::parse
 * and compares the whole block list. Each case pins where a table starts and where it stops. A
 * table needs a header line with at least one cell, followed by a separator line that has the same
 * cell count, contains a pipe and has no tab. Text blocks keep their text untrimmed, and input
 * made only of whitespace yields no block at all.
 */
#include "research/records/MarkdownReportBlock.h"

#include <gtest/gtest.h>

namespace {

using Block = MarkdownReportBlock;

struct ParseCase {
    const char* name;
    QString markdown;
    QList<Block> expected;
};

class MarkdownReportParse : public testing::TestWithParam<ParseCase> {};

// Comparing whole lists means that an extra, missing or reordered block fails the case, not just a
// wrong cell.
TEST_P(MarkdownReportParse, CutsTextAndTables)
{
    EXPECT_EQ(Block::parse(GetParam().markdown), GetParam().expected);
}

// The last argument names each generated test after the case's name field, so a failure reports it
// as, for example, Cases/MarkdownReportParse/TableWithoutRows.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkdownReportParse,
    testing::Values(
        ParseCase{"EmptyReportHasNoBlocks", "", {}},
        ParseCase{"BlankLinesHaveNoBlocks", "\n  \n\n", {}},
        ParseCase{"PlainTextIsOneUntrimmedBlock", "\n# Title\nBody  \n", {Block::makeText("\n# Title\nBody  \n")}},
        ParseCase{"TableWithoutRows", "Intro\n| a | b |\n|---|:--:|",
                  {Block::makeText("Intro"), Block::makeTable({"a", "b"}, {})}},
        ParseCase{"OuterPipesAreOptional", "a | b\n--- | :-:\n1 | 2",
                  {Block::makeTable({"a", "b"}, {{"1", "2"}})}},
        ParseCase{"SeparatorWithOtherCellCountIsText", "| a | b |\n|---|\n|---|---|",
                  {Block::makeText("| a | b |\n|---|\n|---|---|")}},
        ParseCase{"SeparatorThenBecomesHeaderOfItsOwn", "| a | b |\n| - |\n| - |\n| x |",
                  {Block::makeText("| a | b |"), Block::makeTable({"-"}, {{"x"}})}},
        ParseCase{"TabInsideSeparatorIsNoSeparator", "| a |\n|-\t|", {Block::makeText("| a |\n|-\t|")}},
        ParseCase{"DashesWithoutPipeAreNoSeparator", "a\n---", {Block::makeText("a\n---")}},
        ParseCase{"WiderRowKeepsItsCells", "|a|b|\n|-|-|\n|1|2|3|\n|4|",
                  {Block::makeTable({"a", "b"}, {{"1", "2", "3"}, {"4"}})}},
        ParseCase{"EmptyMiddleCellStays", "|a|b|c|\n|-|-|-|\n|1||3|",
                  {Block::makeTable({"a", "b", "c"}, {{"1", "", "3"}})}},
        ParseCase{"TwoPipesAloneLeaveOneEmptyCell", "|a|\n|-|\n||", {Block::makeTable({"a"}, {{""}})}},
        ParseCase{"SinglePipeHeaderStartsNoTable", "|\n|-|", {Block::makeText("|\n|-|")}},
        ParseCase{"BlankLineEndsTheTable", "|a|\n|-|\n|1|\n\nAfter",
                  {Block::makeTable({"a"}, {{"1"}}), Block::makeText("\nAfter")}},
        ParseCase{"ProseWithPipeJoinsTheTable", "|a|\n|-|\n|1|\nsee x | y\nEnd",
                  {Block::makeTable({"a"}, {{"1"}, {"see x", "y"}}), Block::makeText("End")}},
        ParseCase{"TwoTablesInARow", "|a|\n|-|\nplain\n|b|\n|-|",
                  {Block::makeTable({"a"}, {}), Block::makeText("plain"), Block::makeTable({"b"}, {})}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(MarkdownReportBlock, CellsDropOneEmptyPieceAtEachEndOnly)
{
    // Splitting "||a||" at the pipes gives five pieces, two of them empty at each end. Dropping
    // only the outermost piece on each side leaves one empty cell on either side of a.
    EXPECT_EQ(Block::cells("||a||"), (QStringList{"", "a", ""}));
    // A backslash does not escape the pipe here: the text splits at it and the backslash stays in
    // the first cell. The leading tab and the spaces are trimmed from each cell.
    EXPECT_EQ(Block::cells(" \t| x \\| y |"), (QStringList{"x \\", "y"}));
    // A lone pipe splits into two empty pieces, and both are dropped, so there are no cells.
    EXPECT_EQ(Block::cells("|"), QStringList{});
}

TEST(MarkdownReportBlock, ColumnCountIsTheWidestRow)
{
    EXPECT_EQ(Block::makeTable({"a", "b"}, {}).columnCount(), 2);
    // The header has one cell and the widest row has three, so the count is 3. The empty second
    // row does not lower it.
    EXPECT_EQ(Block::makeTable({"a"}, {{"1", "2", "3"}, {}}).columnCount(), 3);
}

}  // namespace
