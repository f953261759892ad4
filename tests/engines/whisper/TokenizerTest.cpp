/*
 * Tests the tokenizer with real vocabulary files, each wrapped in a generated model and loaded the
 * way a downloaded one would be. The cases are special-token ids for English, multilingual and
 * large-v3-sized vocabularies; known encodings; the pre-split of text into pieces; and round trips
 * across scripts and invalid bytes. It also checks that literal special-token text never yields
 * special ids, that special tokens can be skipped on decode, and that unfit vocabularies are
 * refused.
 */
#include "TestModel.h"

#include "engines/whisper/ModelFile.h"
#include "engines/whisper/Tokenizer.h"

#include <gtest/gtest.h>

using namespace wendle::whisper;

namespace {

// The vocabulary files hold the real tokens; a generated model around them
// gives the tokenizer exactly what a downloaded model would.
Tokenizer tokenizerFor(const std::string& vocabFile, int vocabSizeOverride = 0)
{
    test::TestModelRecipe recipe;
    recipe.vocabFile = vocabFile;
    const std::string path = test::writeTestModel(recipe, test::freshFolder("tok"));
    auto model = ModelFile::load(path);
    EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error().message);
    // Zero keeps the file's own size. A nonzero value lets the same file act as a larger
    // vocabulary, as large_v3 does with 51866.
    const int vocabSize = vocabSizeOverride ? vocabSizeOverride : model.value()->hparams().vocabSize;
    auto tokenizer = Tokenizer::create(model.value()->vocabulary(), vocabSize);
    EXPECT_TRUE(tokenizer.ok());
    return std::move(tokenizer).value();
}

struct SpecialIds {
    const char* name;
    const char* vocab;
    int vocabSize;  // 0: the file's own
    int eot, sot, firstLanguage, translate, transcribe, startOfLm, previous, noSpeech, noTimestamps, firstTimestamp;
    int languages;
};

// The ids follow from the language count: in the multilingual row, first language 50259 plus 99
// languages gives translate at 50358. In large_v3, 100 languages push translate and every later id
// up by one.
const SpecialIds kSpecials[] = {
    {"english", "whisper/vocab-ggml-tiny.en.bin", 0, 50256, 50257, 50258, 50357, 50358, 50359, 50360, 50361, 50362, 50363, 99},
    {"multilingual", "whisper/vocab-ggml-tiny.bin", 0, 50257, 50258, 50259, 50358, 50359, 50360, 50361, 50362, 50363, 50364, 99},
    {"large_v3", "whisper/vocab-ggml-tiny.bin", 51866, 50257, 50258, 50259, 50359, 50360, 50361, 50362, 50363, 50364, 50365, 100},
};

class SpecialTokens : public ::testing::TestWithParam<SpecialIds> {};

TEST_P(SpecialTokens, IdsFollowTheVocabularyLayout)
{
    const SpecialIds& e = GetParam();
    const Tokenizer t = tokenizerFor(e.vocab, e.vocabSize);
    EXPECT_EQ(t.specialTokenBegin(), e.eot);
    EXPECT_EQ(t.endOfText(), e.eot);
    EXPECT_EQ(t.startOfTranscript(), e.sot);
    EXPECT_EQ(t.languageToken("en"), e.firstLanguage);
    EXPECT_EQ(t.translate(), e.translate);
    EXPECT_EQ(t.transcribe(), e.transcribe);
    EXPECT_EQ(t.startOfLm(), e.startOfLm);
    EXPECT_EQ(t.previousText(), e.previous);
    EXPECT_EQ(t.noSpeech(), e.noSpeech);
    EXPECT_EQ(t.noTimestamps(), e.noTimestamps);
    EXPECT_EQ(t.timestampBegin(), e.firstTimestamp);
    EXPECT_EQ(t.languageCount(), e.languages);
    // The last id of the vocabulary is the 30.00 s timestamp.
    EXPECT_EQ(t.tokenText(t.vocabSize() - 1), "<|30.00|>");
    EXPECT_EQ(t.tokenText(e.eot), "<|endoftext|>");
    EXPECT_EQ(t.tokenText(e.firstLanguage), "<|en|>");
    // Sixty-two steps of 0.02 s give 1.24 s.
    EXPECT_EQ(t.tokenText(e.firstTimestamp + 62), "<|1.24|>");
    // Cantonese exists only with the extra language.
    EXPECT_EQ(t.languageToken("yue").has_value(), e.languages == 100);
    EXPECT_EQ(t.languageCode(e.firstLanguage + 2), "de");
}

INSTANTIATE_TEST_SUITE_P(Vocabularies, SpecialTokens, ::testing::ValuesIn(kSpecials),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Tokenizer, EncodesKnownEnglishTokens)
{
    const Tokenizer t = tokenizerFor("whisper/vocab-ggml-tiny.en.bin");
    struct Case {
        const char* text;
        std::vector<int> ids;
    };
    // A leading space changes the first id, as in 15496 for "Hello" versus 18435 for " Hello".
    // Empty text gives no ids.
    const Case cases[] = {
        {"Hello world", {15496, 995}},
        {" Hello world", {18435, 995}},
        {" and the", {290, 262}},
        {"And so my fellow Americans", {1870, 523, 616, 5891, 3399}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(t.encode(c.text), c.ids) << c.text;
}

TEST(Tokenizer, SplitsLikeTheByteLevelPattern)
{
    const Tokenizer t = tokenizerFor("whisper/vocab-ggml-tiny.en.bin");
    // Contractions split off, runs of spaces keep one space for the next word,
    // digits and punctuation form their own pieces.
    const std::vector<std::string> pieces = {"I", "'m", " here", ",", " ", " really", " 42", "!"};
    std::string text;
    std::vector<int> expected;
    // Encoding each piece alone and concatenating the results equals encoding the whole text only
    // if the whole splits at exactly these boundaries. For example, the lone " " must stay apart
    // from " really".
    for (const std::string& p : pieces) {
        text += p;
        const std::vector<int> ids = t.encode(p);
        expected.insert(expected.end(), ids.begin(), ids.end());
    }
    EXPECT_EQ(t.encode(text), expected);
}

TEST(Tokenizer, RoundTripsText)
{
    const struct {
        const char* vocab;
        const char* text;
    } cases[] = {
        {"whisper/vocab-ggml-tiny.en.bin", " And so, my fellow Americans: ask not what your country can do for you."},
        {"whisper/vocab-ggml-tiny.en.bin", "Tabs\tand\nnew lines,  double  spaces, 1234 numbers & symbols #%!"},
        {"whisper/vocab-ggml-tiny.en.bin", " Café naïve résumé"},
        {"whisper/vocab-ggml-tiny.bin", " Grüß Gott, wie geht's dir heute?"},
        {"whisper/vocab-ggml-tiny.bin", " Привет, как дела?"},
        {"whisper/vocab-ggml-tiny.bin", "日本語のテキストです。"},
        {"whisper/vocab-ggml-tiny.bin", " مرحبا بالعالم"},
        {"whisper/vocab-ggml-tiny.bin", "emoji 🎙️ and \xff\xfe broken bytes"},
    };
    for (const auto& c : cases) {
        const Tokenizer t = tokenizerFor(c.vocab);
        const std::vector<int> ids = t.encode(c.text);
        EXPECT_FALSE(ids.empty());
        for (int id : ids)
            EXPECT_LT(id, t.specialTokenBegin()) << c.text;
        // The set includes the invalid bytes \xff\xfe, so decoding must rebuild raw bytes, not
        // only valid UTF-8.
        EXPECT_EQ(t.decode(ids), c.text);
        // Merged tokens, not bytes: a text never needs more ids than bytes.
        EXPECT_LT(ids.size(), std::string_view(c.text).size());
    }
}

TEST(Tokenizer, NeverProducesSpecialTokensFromText)
{
    const Tokenizer t = tokenizerFor("whisper/vocab-ggml-tiny.en.bin");
    // Literal special-token text is encoded as ordinary pieces below endOfText and decodes back to
    // the same characters.
    const std::vector<int> ids = t.encode("<|endoftext|>");
    for (int id : ids)
        EXPECT_LT(id, t.endOfText());
    EXPECT_EQ(t.decode(ids), "<|endoftext|>");
}

TEST(Tokenizer, DecodeCanSkipSpecialTokens)
{
    const Tokenizer t = tokenizerFor("whisper/vocab-ggml-tiny.en.bin");
    std::vector<int> ids = {t.timestampBegin()};
    const std::vector<int> words = t.encode(" Hello");
    ids.insert(ids.end(), words.begin(), words.end());
    ids.push_back(t.timestampBegin() + 50);
    ids.push_back(t.endOfText());
    // Fifty timestamp steps of 0.02 s decode as "<|1.00|>". Passing true drops the timestamps and
    // end-of-text, leaving only the words.
    EXPECT_EQ(t.decode(ids), "<|0.00|> Hello<|1.00|><|endoftext|>");
    EXPECT_EQ(t.decode(ids, true), " Hello");
}

TEST(Tokenizer, RejectsVocabulariesThatDoNotFit)
{
    // The 256 single-byte words fit the English-sized 51864 ids. The same words are refused with
    // 1000 ids, and so is a list of only 200 bytes, which leaves bytes 200 to 255 without a token.
    std::vector<std::string> bytesOnly;
    for (int b = 0; b < 256; ++b)
        bytesOnly.emplace_back(1, char(b));
    EXPECT_TRUE(Tokenizer::create(bytesOnly, 51864).ok());
    EXPECT_FALSE(Tokenizer::create(bytesOnly, 1000).ok());  // too small for the special tokens
    EXPECT_FALSE(Tokenizer::create(std::vector<std::string>(bytesOnly.begin(), bytesOnly.begin() + 200), 51864).ok());
    // A list of 60000 copies of one word, longer than 51864, is refused too.
    EXPECT_FALSE(Tokenizer::create(std::vector<std::string>(60000, "x"), 51864).ok());
}

}  // namespace
