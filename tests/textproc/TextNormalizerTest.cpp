/*
 * Tests TextNormalizer::normalize: spoken emails, money, clock times and month days are rewritten,
 * and everything else comes back byte for byte. It also checks the helpers that split tokens into
 * punctuation and core and that group thousands.
 */
#include "textproc/TextNormalizer.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Inputs are UTF-8 literals, and failures print the raw input.
void expectNormalized(std::initializer_list<std::pair<const char*, const char*>> cases)
{
    for (const auto& [input, output] : cases)
        EXPECT_EQ(TextNormalizer::normalize(QString::fromUtf8(input)), QString::fromUtf8(output)) << input;
}

void expectUnchanged(std::initializer_list<const char*> inputs)
{
    for (const char* input : inputs)
        EXPECT_EQ(TextNormalizer::normalize(QString::fromUtf8(input)), QString::fromUtf8(input)) << input;
}

TEST(TextNormalizer, EmailAddresses)
{
    // An address is built only right after "email" or "e-mail". Its domain is lowercased and must
    // end in a known suffix: "xyz" and a number word are refused. Trailing punctuation stays.
    expectNormalized({
        {"email john at example dot com", "email john@example.com"},
        {"Email Jane.Doe at example dot co dot uk, thanks", "Email Jane.Doe@example.co.uk, thanks"},
        {"email john at example.com.", "email john@example.com."},
        {"e-mail bob at Mail dot IO now", "e-mail bob@mail.io now"},
    });
    expectUnchanged({"email me at example dot com", "send it to john at example dot com",
                     "email john at example dot xyz", "email john at five dot com", "email john at example",
                     "email john at example dot"});
}

TEST(TextNormalizer, Money)
{
    // Only the number right before "dollars" or "bucks" is used, so "one two dollars" becomes "one
    // $2". "fifty cents" is left as words, and a comma between number and unit blocks the change.
    expectNormalized({
        {"it costs five hundred dollars", "it costs $500"},
        {"twenty bucks!", "$20!"},
        {"one million dollars", "$1,000,000"},
        {"(five dollars)", "($5)"},
        {"one two dollars", "one $2"},
        {"five dollars and fifty cents", "$5 and fifty cents"},
        {"fifteen hundred dollars", "$1,500"},
    });
    expectUnchanged({"a hundred dollars", "five, dollars", "dollars"});
}

TEST(TextNormalizer, ClockTimes)
{
    // "pm" becomes "PM" after a lone hour, but stays lowercase after "seven thirty". In "one two
    // three", "two" becomes the minute 02.
    expectNormalized({
        {"meet at three pm", "meet at 3 PM"},
        {"three a m", "3 AM"},
        {"ten o'clock", "10:00"},
        {"ten o clock", "10:00"},
        {"at seven thirty", "at 7:30"},
        {"nine forty five", "9:45"},
        {"seven thirty pm", "7:30 pm"},
        {"one two three", "1:02 three"},
        {"twelve oclock.", "12:00."},
    });
    expectUnchanged({"three a.m.", "thirteen thirty", "twelve noon", "five hundred", "three, pm"});
}

TEST(TextNormalizer, MonthDays)
{
    // A month is rewritten only when the day is a valid ordinal. Month words used as verbs after
    // "I" or "They" are left alone, as is "july thirty ninth".
    expectNormalized({
        {"in may twenty first", "in May 21st"},
        {"march third", "March 3rd"},
        {"may eleventh", "May 11th"},
        {"august twenty second", "August 22nd"},
        {"on june thirtieth,", "on June 30th,"},
        {"december twenty third", "December 23rd"},
    });
    expectUnchanged({"I may second that", "They march first", "july thirty ninth", "the fourth of july", "june"});
}

TEST(TextNormalizer, UnclaimedTextComesBackIdentical)
{
    expectUnchanged({"", "...", "a  b", " leading and trailing ", "tabs\tand\nnewlines", "(nothing) here!"});
}

TEST(TextNormalizer, TokensAndGrouping)
{
    // The leading and trailing punctuation is split off the core word, and an apostrophe inside a
    // word stays in the core. Punctuation alone has an empty core.
    EXPECT_EQ(TextNormalizer::decompose("(\"hello,\")"), (TextNormalizer::Token{"(\"", "hello", ",\")"}));
    EXPECT_EQ(TextNormalizer::decompose("?!"), (TextNormalizer::Token{"?!", "", ""}));
    EXPECT_EQ(TextNormalizer::decompose("don't"), (TextNormalizer::Token{"", "don't", ""}));
    // A double space gives three tokens, so spacing is kept, which fits unclaimed text coming back
    // identical.
    EXPECT_EQ(TextNormalizer::tokenize("a  b").size(), 3);
    EXPECT_EQ(TextNormalizer::grouped(1500), "1,500");
    EXPECT_EQ(TextNormalizer::grouped(999), "999");
}

}  // namespace
