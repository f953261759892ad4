#include "tts/TTSContentChunker.h"
#include "tts/TTSSentenceTimer.h"

#include <gtest/gtest.h>

TEST(TTSContentChunker, chunksTable)
{
    struct Case {
        const char* text;
        int limit;
        QStringList expected;
    };
    const Case cases[] = {
        {"", 10, {}},
        {"  \n\t ", 10, {}},
        // Exactly the limit after trimming: one chunk, not split.
        {"  One. Two.  ", 9, {"One. Two."}},
        // One more: split into sentences and repacked (4 + 1 + 4 = 9 > 8).
        {"One. Two.", 8, {"One.", "Two."}},
        // a + 1 + b exactly at the limit packs together.
        {"Aaa. Bbb. Ccccccccc.", 9, {"Aaa. Bbb.", "Ccccccccc."}},
        // A long sentence stands alone and flushes the chunk before it.
        {"Hi. This sentence is long. Ok.", 6, {"Hi.", "This sentence is long.", "Ok."}},
        // Sentences are re-joined with one space whatever separated them.
        {"A b.\n\nC d.   E f.", 10, {"A b. C d.", "E f."}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TTSContentChunker::chunks(QString::fromUtf8(c.text), c.limit), c.expected) << c.text;
}

TEST(TTSContentChunker, countsGraphemesNotCodeUnits)
{
    // A waving hand with a skin-tone modifier is four UTF-16 units and one character.
    const QString wave = QString::fromUtf8("\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD");
    EXPECT_EQ(wave.size(), 4);
    EXPECT_EQ(TTSContentChunker::characterCount(wave), 1);
    EXPECT_EQ(TTSContentChunker::chunks(QStringLiteral("Hi ") + wave, 4), QStringList{QStringLiteral("Hi ") + wave});
    EXPECT_EQ(TTSContentChunker::characterCount(QString::fromUtf8("caf\x65\xCC\x81")), 4);  // e + combining acute
}

TEST(TTSContentChunker, sentencesAreTrimmedAndBlankOnesDropped)
{
    EXPECT_EQ(TTSContentChunker::sentences(QStringLiteral("  First one.   Second?\n Third!  ")),
              (QStringList{"First one.", "Second?", "Third!"}));
    EXPECT_TRUE(TTSContentChunker::sentences(QStringLiteral(" \n ")).isEmpty());
}

TEST(TTSSentenceTimer, sharesTheLengthByCharacters)
{
    const TTSSentenceTimer timer(QStringLiteral("Abc. Defghijkl."), 10);
    ASSERT_EQ(timer.spans().size(), 2);
    const TTSWordSpan first = timer.spans()[0];
    const TTSWordSpan second = timer.spans()[1];
    EXPECT_EQ(first.startChar, 0);
    EXPECT_EQ(first.endChar, 4);
    EXPECT_DOUBLE_EQ(first.startSeconds, 0);
    EXPECT_NEAR(first.endSeconds, 2.667, 0.001);
    EXPECT_EQ(second.startChar, 5);
    EXPECT_EQ(second.endChar, 15);
    EXPECT_DOUBLE_EQ(second.startSeconds, first.endSeconds);
    EXPECT_NEAR(second.endSeconds, 9.333, 0.001);

    struct Lookup {
        double seconds;
        int expectedStart;
    };
    for (const Lookup& l : {Lookup{9.5, 5}, Lookup{first.endSeconds, 5}, Lookup{2.6, 0}, Lookup{-1, 0}, Lookup{60, 5}})
        EXPECT_EQ(timer.currentSpan(l.seconds)->startChar, l.expectedStart) << l.seconds;
}

TEST(TTSSentenceTimer, offsetsAreUtf16IntoTheUntrimmedText)
{
    // Leading spaces shift the spans; an emoji before a sentence counts its
    // two UTF-16 units, so the span lands on the sentence in a QString.
    const QString text = QString::fromUtf8("  \xF0\x9F\x98\x80 Yes. Repeat. Repeat.");
    const TTSSentenceTimer timer(text, 6);
    ASSERT_EQ(timer.spans().size(), 3);
    for (const TTSWordSpan& span : timer.spans()) {
        const QString covered = text.mid(span.startChar, span.endChar - span.startChar);
        EXPECT_TRUE(covered.endsWith(u'.')) << covered.toStdString();
    }
    EXPECT_EQ(text.mid(timer.spans()[1].startChar, 7), QStringLiteral("Repeat."));
    EXPECT_GT(timer.spans()[2].startChar, timer.spans()[1].startChar);  // the second occurrence
}

TEST(TTSSentenceTimer, noSpansWithoutLengthOrText)
{
    for (const auto& [text, seconds] : {std::pair{"Hello.", 0.0}, std::pair{"Hello.", -3.0}, std::pair{"", 5.0},
                                        std::pair{"  \n", 5.0}}) {
        const TTSSentenceTimer timer(QString::fromUtf8(text), seconds);
        EXPECT_TRUE(timer.spans().isEmpty());
        EXPECT_FALSE(timer.currentSpan(1));
    }
}
