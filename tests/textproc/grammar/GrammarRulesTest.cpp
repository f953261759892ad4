// Each rule with the texts it must correct and the texts it must leave
// alone. The rules run on every English dictation and cannot be undone, so
// the leave-alone cases matter as much as the corrections.
#include "GrammarTestSupport.h"

#include <gtest/gtest.h>

namespace {

struct RuleCase {
    const char* input;
    const char* expected;
};

// Runs each case through corrected(), which returns an optional, so a null result from
// grammar_correct fails the comparison instead of crashing. The rule name and input go into the
// failure message, so a failure inside the loop still names its case.
void expectAll(const char* rule, std::initializer_list<RuleCase> cases)
{
    for (const RuleCase& c : cases) {
        EXPECT_EQ(corrected(c.input), std::optional<std::string>(c.expected)) << rule << ": " << c.input;
    }
}

// Each input must come back byte for byte. Because the input is compared as an optional, a null
// result counts as a failure and not as unchanged.
void expectUnchanged(const char* rule, std::initializer_list<const char*> inputs)
{
    for (const char* input : inputs)
        EXPECT_EQ(corrected(input), std::optional<std::string>(input)) << rule << " must leave alone: " << input;
}

TEST(GrammarRules, LowercaseI)
{
    // Contractions such as i'm, i've, i'll and i'd, an i at the end of a sentence, and an i
    // between quotes all count as the lone word.
    expectAll("lone i", {
        {"Then i left.", "Then I left."},
        {"Yes i'm sure i've said i'll go if i'd known", "Yes I'm sure I've said I'll go if I'd known"},
        {"Maybe i\xe2\x80\x99m late", "Maybe I\xe2\x80\x99m late"},
        {"So do i.", "So do I."},
        {"He and \"i\" went", "He and \"I\" went"},
    });
    // In each of these the i touches a dot, hyphen, underscore, bracket or letter, so it belongs
    // to a larger token and is not the pronoun.
    expectUnchanged("lone i", {"Use i.e. the short form", "The i-th element", "Take x_i from pi",
                               "Option (i) and item i) here", "Mini iPhone"});
}

TEST(GrammarRules, SentenceStart)
{
    // A lowercase letter after . ! or ? and a space is raised, and so is the first letter of the
    // text, even behind a quote or in a hyphenated word. The last case raises a letter written as
    // a multi-byte UTF-8 sequence.
    expectAll("sentence start", {
        {"hello there", "Hello there"},
        {"It works. then it stops! why? because.", "It works. Then it stops! Why? Because."},
        {"\"quoted\" start", "\"Quoted\" start"},
        {"well-known fact", "Well-known fact"},
        {"\xc3\xa9lan vital", "\xc3\x89lan vital"},
    });
    // Dots that end an abbreviation, a title, an initial, a decimal, an ellipsis or a domain must
    // not raise the next letter. Neither may a quote or bracket that closes mid-sentence, or a
    // brand that is spelled starting lowercase.
    expectUnchanged("sentence start", {"Use e.g. this one", "Meet Dr. smith today", "Wait... then go",
                                       "It is 3.5 kg", "iPhone sales grew", "eBay is big",
                                       "example.com is down", "Ask J. doe first", "Really?! maybe",
                                       "I said, \"hello there.\" then left", "Fine (really.) but"});
}

TEST(GrammarRules, IndefiniteArticle)
{
    // The article follows the sound, not the spelling: a silent h and initialisms read letter by
    // letter (FBI, HTML) take an, while a starting "you" or "wun" sound (university, European,
    // one) takes a. An article fixed at the start of the text still gets its capital.
    expectAll("a or an", {
        {"It was a apple.", "It was an apple."},
        {"Give me an banana", "Give me a banana"},
        {"Wait a hour or an honest answer", "Wait an hour or an honest answer"},
        {"He is a FBI agent with an CD", "He is an FBI agent with a CD"},
        {"It is an university and an European city", "It is a university and a European city"},
        {"a umbrella and a update", "An umbrella and an update"},
        {"An car is here", "A car is here"},
        {"We need a HTML page", "We need an HTML page"},
        {"It is a one-time thing and an one", "It is a one-time thing and a one"},
    });
    // Where usage varies (herb, historic, URL) either form stays. Acronyms read as words (NASA,
    // SQL), a or an used as a letter, a quoted word, non-English text and words the rule does not
    // know are left untouched.
    expectUnchanged("a or an", {
        "It was an apple.", "Plan A or plan B", "Choose a or b", "Grade A is fine", "He is a NASA pilot",
        "It is a SQL query", "An herb and a herb", "A historic day and an historic day", "A URL or an URL",
        "An iPhone and a iPhone", "A 8 and an 9", "Vitamin a in an orange", "Un an de plus",
        "A \"apple\"", "It is a idk thing", "Option a: one",
    });
}

TEST(GrammarRules, ModalOf)
{
    // "of" after could, would, should, must, might or couldn't becomes "have" when a past
    // participle follows.
    expectAll("could of", {
        {"I could of been there", "I could have been there"},
        {"You would of liked it and they should of gone", "You would have liked it and they should have gone"},
        {"It must of rained and I couldn't of known", "It must have rained and I couldn't have known"},
        {"She might of left", "She might have left"},
    });
    // Here "of" starts an idiom, follows "might" or "must" used as a noun, ends the sentence, or
    // is cut off by a comma, so no participle follows the modal.
    expectUnchanged("could of", {"I could of course go", "The might of the army", "All the might of it",
                                 "It is a must of sorts", "I could of.", "I could have been there",
                                 "We could, of all things, sing"});
}

TEST(GrammarRules, RepeatedWordDifferingInCase)
{
    // A word repeated right after itself, differing only in case, is dropped, and the first
    // spelling's case is kept.
    expectAll("repeated word", {
        {"The the plan works", "The plan works"},
        {"Go to To the shop", "Go to the shop"},
        {"It is IS done", "It is done"},
    });
    // Repeats that can be grammatical (a name then the same verb, "that that") stay. So do repeats
    // split by a comma or a line break, and a repeat at the very end of the text.
    expectUnchanged("repeated word", {"Will will come", "Rose rose early", "I said that that works",
                                      "The, the end", "The\nthe list", "So the the"});
}

TEST(GrammarRules, SpaceBeforePunctuation)
{
    // A space before , . ? ! ; or : is removed, also when a closing quote comes before it.
    expectAll("space before punctuation", {
        {"Hello , world .", "Hello, world."},
        {"Really ? Yes !", "Really? Yes!"},
        {"Items ; more : done", "Items; more: done"},
        {"She said \"no\" .", "She said \"no\"."},
    });
    // These stay: a dot that starts a word or a number, emoticons, an ellipsis, a colon between
    // digits, punctuation at the start of the text, and a semicolon with no space after it.
    expectUnchanged("space before punctuation", {"I use .NET daily", "Smile :)", "Wait ...", "At 3 : 30",
                                                 ", starts here", "X = a ;b", "Pi is 3 .14"});
}

TEST(GrammarRules, MissingSpaceAfterSentence)
{
    // A sentence end followed directly by a capital letter gets a space.
    expectAll("space after sentence", {
        {"It ended.Then we left", "It ended. Then we left"},
        {"Stop!Wait here", "Stop! Wait here"},
        {"Why?Because it works", "Why? Because it works"},
    });
    // No space is added inside domains, file names, abbreviations, decimals or dotted product
    // names, nor before a lowercase letter.
    expectUnchanged("space after sentence", {"Visit example.com today", "Open index.Html now", "Use e.g.This",
                                             "The U.S.Army", "Pi is 3.14", "Node.Js runs", "end.then",
                                             "www.Google.com"});
}

TEST(GrammarRules, CapitalisedWords)
{
    // Day, month, language and place names get their capital, also before 's and before a closing
    // dot.
    expectAll("capitalised word", {
        {"We meet on monday in january", "We meet on Monday in January"},
        {"It is monday's plan", "It is Monday's plan"},
        {"She speaks chinese in paris", "She speaks Chinese in Paris"},
        {"We use linux.", "We use Linux."},
    });
    // Words the dictionary also lists in lower case stay (may, march, bill,
    // english as in billiards), as do words inside addresses and compounds.
    expectUnchanged("capitalised word", {"It may march on", "Pay the bill", "Put english on the ball",
                                         "Mail me@paris.com", "Open /home/monday/file", "The monday-morning rush",
                                         "Call #monday", "Teh recieve"});
}

}  // namespace
