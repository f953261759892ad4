// The C interface and the way findings are applied: overlaps, order,
// suggestion kinds and offsets counted in Unicode scalar values.
#include "GrammarTestSupport.h"

#include "textproc/grammar/Finding.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using grammar::Finding;
using grammar::Suggestion;

// Null gives null, as does each of these strings, which all contain malformed UTF-8.
TEST(GrammarInterface, RejectsNullAndInvalidUtf8)
{
    EXPECT_EQ(grammar_correct(nullptr), nullptr);
    for (const char* bad : {"abc\xff", "\xc3", "\xe2\x82", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                            "ok \x80 ok"}) {
        EXPECT_EQ(grammar_correct(bad), nullptr) << bad;
    }
}

// Even empty input returns an allocated string that must be freed. grammar_free_string must also
// accept null.
TEST(GrammarInterface, EmptyAndSpaceComeBackAllocated)
{
    char* empty = grammar_correct("");
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    grammar_free_string(empty);
    EXPECT_EQ(corrected(" "), std::optional<std::string>(" "));
    grammar_free_string(nullptr);
}

TEST(GrammarInterface, KeepsNonAsciiAndCorrectsAfterIt)
{
    // Multi-byte characters before a finding: offsets count scalars, so the
    // fix lands on the right letter.
    EXPECT_EQ(corrected("Caf\xc3\xa9 \xf0\x9f\x98\x80 and i know \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d."),
              std::optional<std::string>("Caf\xc3\xa9 \xf0\x9f\x98\x80 and I know \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d."));
    // A misspelling that no rule covers stays: the spelling check is off.
    EXPECT_EQ(corrected("The recieve button works."), std::optional<std::string>("The recieve button works."));
}

// The expected text is computed on one thread first. Each of the 8 threads then writes only its
// own slot, so the results need no locking.
TEST(GrammarInterface, SafeFromManyThreadsAtOnce)
{
    const char* input = "i think monday works , but a hour is long.then we go";
    const std::optional<std::string> expected = corrected(input);
    ASSERT_TRUE(expected.has_value());
    std::vector<std::optional<std::string>> results(8);
    std::vector<std::thread> threads;
    for (auto& slot : results)
        threads.emplace_back([&slot, input] { slot = corrected(input); });
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, expected);
}

// `name` becomes the test's name suffix, so it must be unique and made only of letters, digits or
// underscores.
struct ApplyCase {
    const char* name;
    std::u32string text;
    std::vector<Finding> findings;
    std::u32string expected;
};

class ApplyTest : public testing::TestWithParam<ApplyCase> {};

TEST_P(ApplyTest, AppliesFirstSuggestionsOfNonOverlappingFindings)
{
    const ApplyCase& c = GetParam();
    // Overlaps are removed before applying, and each remaining finding uses its first suggestion.
    EXPECT_EQ(grammar::applyFindings(c.text, grammar::removeOverlaps(c.findings)), c.expected);
}

// Offsets are half-open scalar indexes into the original text. In "abcdef", {2, 3} is "c". Later
// offsets are not shifted by earlier changes: in "one two three", {8, 13} is still "three" after
// "one" becomes "1". In "end.Then  x", {3, 4} adds a space after "." and {8, 9} removes one of the
// two spaces. The emoji is one scalar, so {2, 3} is "i".
INSTANTIATE_TEST_SUITE_P(Findings, ApplyTest, testing::Values(
    ApplyCase{"NestedKeepsOuter", U"abcdef",
              {{2, 3, {Suggestion::replace(U"X")}}, {1, 5, {Suggestion::replace(U"Y")}}}, U"aYf"},
    ApplyCase{"EqualStartKeepsLonger", U"abcdef",
              {{1, 2, {Suggestion::replace(U"X")}}, {1, 4, {Suggestion::replace(U"Y")}}}, U"aYef"},
    ApplyCase{"EqualSpansKeepFirst", U"abc",
              {{1, 2, {Suggestion::replace(U"X")}}, {1, 2, {Suggestion::replace(U"Y")}}}, U"aXc"},
    ApplyCase{"LaterOneChangesLength", U"one two three",
              {{0, 3, {Suggestion::replace(U"1")}}, {8, 13, {Suggestion::replace(U"three hundred")}}},
              U"1 two three hundred"},
    ApplyCase{"InsertAfterAndRemove", U"end.Then  x",
              {{3, 4, {Suggestion::insertAfter(U" ")}}, {8, 9, {Suggestion::remove()}}}, U"end. Then x"},
    ApplyCase{"NoSuggestionLeavesSpan", U"abc", {{0, 3, {}}}, U"abc"},
    ApplyCase{"FirstOfSeveralSuggestions", U"abc",
              {{1, 2, {Suggestion::replace(U"1"), Suggestion::replace(U"2")}}}, U"a1c"},
    ApplyCase{"ScalarOffsetsAfterEmoji", U"\U0001F600 i",
              {{2, 3, {Suggestion::replace(U"I")}}}, U"\U0001F600 I"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
