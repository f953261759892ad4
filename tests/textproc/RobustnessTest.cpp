// Random and adversarial Unicode through every pass: none may crash, hang or
// produce text that is not valid Unicode. The generator is seeded so that a
// failure reproduces.
#include "textproc/DictionaryCorrector.h"
#include "textproc/FormattingService.h"
#include "textproc/GrammarCorrector.h"
#include "textproc/PhoneticMatcher.h"
#include "textproc/SpokenNumberParser.h"
#include "textproc/TextNormalizer.h"
#include "textproc/grammar/grammar.h"

#include <QRandomGenerator>
#include <QStringDecoder>

#include <gtest/gtest.h>

namespace {

// The pool mixes words the passes react to, punctuation, and hard Unicode. It ends with a NUL,
// which forces the grammar step below to skip the C call.
const QStringList kPieces = {
    // words the passes react to
    "um", "uh huh", "the", "The", "i", "i'm", "a", "an", "hour", "FBI", "could", "of", "monday", "may", "twenty",
    "first", "five", "hundred", "dollars", "email", "john", "at", "dot", "com", "o'clock", "pm", "kubernetes",
    "open", "ai", "shivaun",
    // punctuation and spacing
    " ", "  ", "\t", "\n", "\r\n", ".", ",", "?", "!", ":", ";", "'", "\"", "(", ")", "[", "]", "...", "-", "@", "/",
    // combining marks, emoji, right-to-left and other scripts
    QString::fromUtf8("e\u0301"), QString::fromUtf8("\u0301"), QString::fromUtf8("a\u0308\u0301\u0323"),
    QString::fromUtf8("\U0001F600"), QString::fromUtf8("\U0001F469\u200D\U0001F4BB"),
    QString::fromUtf8("\U0001F44D\U0001F3FD"), QString::fromUtf8("\U0001F1E9\U0001F1EA"),
    QString::fromUtf8("\u05E9\u05DC\u05D5\u05DD"), QString::fromUtf8("\u0645\u0631\u062D\u0628\u0627"),
    QString::fromUtf8("\u202E"), QString::fromUtf8("\u200F"), QString::fromUtf8("\u0130"), QString::fromUtf8("\u00DF"),
    QString::fromUtf8("\uFB01"), QString::fromUtf8("\u4F60\u597D"), QString::fromUtf8("\u1100\u1161\u11A8"),
    QString::fromUtf8("\u00A0"), QString::fromUtf8("\u3000"), QString::fromUtf8("\uFEFF"), QString::fromUtf8("\uFFFD"),
    QString(QChar(0)),
};

// For each piece there is a 1 in 8 chance of one random scalar value; otherwise a pool entry is
// picked.
QString randomText(QRandomGenerator& random, int pieces)
{
    QString text;
    for (int i = 0; i < pieces; ++i) {
        if (random.bounded(8) == 0) {
            // Any code point but a surrogate half: the inputs are valid text.
            char32_t code = char32_t(random.bounded(1, 0x110000 - 0x800));
            if (code >= 0xD800)
                code += 0x800;
            text += QString::fromUcs4(&code, 1);
        }
        else
            text += kPieces.at(random.bounded(int(kPieces.size())));
    }
    return text;
}

// The first entries carry lone surrogates. The long repeats check that no pass hangs on big input
// of words it reacts to.
QList<QString> adversarialTexts()
{
    return {
        "",
        " ",
        // Broken input stays broken but must not crash anything.
        QString(QChar(0xD83D)),
        QStringLiteral("a") + QChar(0xDC00) + QStringLiteral(" b ") + QChar(0xD800),
        QString::fromUtf8("\u0301").repeated(5000),
        QStringLiteral("i ").repeated(20000),
        QStringLiteral("um ").repeated(30000),
        QStringLiteral("a a an an ").repeated(5000),
        QStringLiteral("the The ").repeated(6000),
        QStringLiteral(" ").repeated(100000),
        QStringLiteral("x.").repeated(50000),
        QStringLiteral("twenty ").repeated(10000) + "dollars",
        QStringLiteral("email john at ") + QStringLiteral("a dot ").repeated(10000) + "com",
        QString::fromUtf8("\U0001F600").repeated(25000),
        QString::fromUtf8("\u05E9\u05DC\u05D5\u05DD ").repeated(10000),
    };
}

// isValidUtf16 is false for any lone surrogate.
bool isValidUnicode(const QString& text)
{
    return text.isValidUtf16();
}

// The decoded text itself is unused; only hasError matters.
bool isValidUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(bytes);
    return !decoder.hasError();
}

// The dictionary includes entries with spoken forms, a non-ASCII name and an emoji, so the
// corrector meets all of these.
DictionaryCorrector::PreparedDictionary dictionary()
{
    PersonalDictionary d;
    d.add(PersonalDictionaryEntry::create("Kubernetes"));
    d.add(PersonalDictionaryEntry::create("OpenAI", QStringList{"open ai"}));
    d.add(PersonalDictionaryEntry::create("Siobhan", QStringList{"shivaun"}));
    d.add(PersonalDictionaryEntry::create(QString::fromUtf8("Z\u00fcrich")));
    d.add(PersonalDictionaryEntry::create(QString::fromUtf8("\U0001F600 smile")));
    return DictionaryCorrector::PreparedDictionary::prepare(d);
}

// Every pass on `text`, checking each result.
void runEveryPass(const QString& text, const DictionaryCorrector::PreparedDictionary& prepared)
{
    // The label gives only the size, because the text may run to 100K units.
    const std::string where = "input of " + std::to_string(text.size()) + " units";

    const QString cleaned = GrammarCorrector::removeFillersAndStutters(text);
    // Validity is required only when the input was valid; broken input may stay broken.
    EXPECT_TRUE(isValidUnicode(cleaned) || !isValidUnicode(text)) << where;

    const QByteArray utf8 = cleaned.toUtf8();
    // The C call takes a NUL-terminated string, so text containing a NUL is skipped. Its result
    // must be released with grammar_free_string, which the ASSERT skips by returning early.
    if (!utf8.contains('\0')) {
        char* checked = grammar_correct(utf8.constData());
        ASSERT_NE(checked, nullptr) << where;
        EXPECT_TRUE(isValidUtf8(QByteArray(checked))) << where;
        grammar_free_string(checked);
    }

    const QString corrected = DictionaryCorrector::correct(cleaned, prepared);
    EXPECT_TRUE(isValidUnicode(corrected) || !isValidUnicode(cleaned)) << where;

    const QString normalized = TextNormalizer::normalize(corrected);
    EXPECT_TRUE(isValidUnicode(normalized) || !isValidUnicode(corrected)) << where;

    // These results are discarded: these calls only have to return without crashing.
    FormattingService::driftRejection(text, normalized);
    FormattingService::contentTokens(text);
    PhoneticMatcher::soundex(text);
    PhoneticMatcher::consonantNormalize(text);
    const QStringList words = text.split(' ');
    // At most 200 words go through the per-word parsers, which keeps large inputs fast.
    for (qsizetype i = 0; i < std::min<qsizetype>(words.size(), 200); ++i) {
        SpokenNumberParser::parseCardinalPrefix(words, i);
        SpokenNumberParser::parseOrdinalPrefix(words, i);
        PhoneticMatcher::levenshtein(words.at(i), QStringLiteral("Kubernetes"));
    }
}

TEST(Robustness, RandomUnicodeThroughEveryPass)
{
    // The fixed seed makes a failing round reproduce.
    QRandomGenerator random(20251212);
    const auto prepared = dictionary();
    for (int round = 0; round < 400; ++round)
        runEveryPass(randomText(random, random.bounded(0, 60)), prepared);
}

TEST(Robustness, LargeRandomInputs)
{
    QRandomGenerator random(7);
    const auto prepared = dictionary();
    for (int round = 0; round < 3; ++round) {
        QString text = randomText(random, 40000);
        // Truncating can split a surrogate pair. The checks then only demand that nothing crashes.
        text.truncate(100 * 1024);
        runEveryPass(text, prepared);
    }
}

TEST(Robustness, AdversarialInputs)
{
    const auto prepared = dictionary();
    for (const QString& text : adversarialTexts())
        runEveryPass(text, prepared);
}

TEST(Robustness, WholeCorrectionOnLargeInputReturnsValidText)
{
    QRandomGenerator random(99);
    QString text = randomText(random, 30000);
    text.truncate(100 * 1024);
    // This runs the whole correction with the real checker, on text of up to 100K units.
    const QString result = QCoro::waitFor(GrammarCorrector::correct(text, true));
    EXPECT_TRUE(isValidUnicode(result) || !isValidUnicode(text));
    EXPECT_FALSE(result.isEmpty());
}

}  // namespace
