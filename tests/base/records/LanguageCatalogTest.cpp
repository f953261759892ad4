/*
 * Checks the fixed language catalog: thirty entries with Arabic first, exactly one offering
 * grammar correction, each whisper code equal to its own code, and lookups that match only the
 * exact code.
 */
#include "base/records/LanguageCatalog.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(LanguageCatalog, ThirtyLanguagesOnlyEnglishWithGrammar)
{
    const auto& all = LanguageCatalog::allLanguages();
    ASSERT_EQ(all.size(), 30);
    // Exactly one entry supports grammar correction, and the lookup test below shows that it is
    // English.
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const LanguageInfo& l) { return l.supportsGrammarCorrection; }), 1);
    for (const LanguageInfo& l : all)
        EXPECT_EQ(l.whisperCode, l.code);
    EXPECT_EQ(all.front().name, QStringLiteral("Arabic"));
    EXPECT_EQ(all.back().nativeName, QStringLiteral("Українська"));
}

TEST(LanguageCatalog, LookupIsExact)
{
    const auto en = LanguageCatalog::language(QStringLiteral("en"));
    ASSERT_TRUE(en);
    EXPECT_TRUE(en->supportsGrammarCorrection);
    EXPECT_EQ(LanguageCatalog::language(QStringLiteral("zh"))->whisperCode, QStringLiteral("zh"));
    // Case changes, region suffixes, padding, the empty code and "auto" all miss, so callers must
    // pass the bare lowercase code.
    for (const char* code : {"EN", "en-US", " en", "", "auto"})
        EXPECT_FALSE(LanguageCatalog::language(QLatin1String(code))) << code;
}
