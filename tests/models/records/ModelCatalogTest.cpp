/*
 * Pins the static model catalogue: its row count, id shape, order, exact-id lookup, language
 * filtering and sorting, per-model language support, field-wise equality, raw-value round trips
 * for runtimes and accuracy tiers, and the mapping between cloud providers and their catalogue
 * rows. Language-dependent checks run both with a small injected lookup and with the default one,
 * and both must give the same lists.
 */
#include "models/records/CloudTranscriptionProvider.h"
#include "models/records/ModelCatalog.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

// Reduces models to their ids in order, so list comparisons also check ordering.
QStringList idsOf(const QList<ModelInfo>& models)
{
    QStringList ids;
    for (const ModelInfo& m : models)
        ids.append(m.id);
    return ids;
}

// Stands in for the language catalogue: knows a few codes, not "vi".
std::optional<QString> knownLanguages(const QString& code)
{
    // Returns the code unchanged when listed and nullopt otherwise. "vi" is deliberately absent so
    // it tests the unmapped path.
    static const QStringList known{"en", "de", "ru", "fr", "zh"};
    if (known.contains(code))
        return code;
    return std::nullopt;
}

// The expected order of all eleven local models for "auto" and for "en", best tier first.
const QStringList kAllLocalBestFirst{
    "parakeet-tdt-0.6b-v2",  "whisper-large-v3",  "parakeet-tdt-0.6b-v3",  "distil-whisper-large-v3",
    "whisper-large-v3-turbo-compact", "whisper-large-v3-turbo", "whisper-medium.en", "whisper-small.en",
    "parakeet-tdt-ctc-110m", "whisper-base.en",   "whisper-tiny.en",
};

// Every id must be lowercase letters, digits, dots or hyphens, and appear once. A zero size marks
// exactly the cloud rows.
TEST(ModelCatalog, HoldsTwentyThreeUniqueWellFormedIds)
{
    const auto& all = ModelCatalog::allModels();
    ASSERT_EQ(all.size(), 23);
    QSet<QString> seen;
    const QRegularExpression shape(QStringLiteral("^[a-z0-9.-]+$"));
    for (const ModelInfo& m : all) {
        EXPECT_TRUE(shape.match(m.id).hasMatch()) << m.id.toStdString();
        EXPECT_FALSE(seen.contains(m.id)) << m.id.toStdString();
        seen.insert(m.id);
        // Either both sides hold or neither does, so a local model with no size, or a cloud model
        // with a size, fails.
        EXPECT_EQ(m.sizeBytes == 0, m.runtime == ModelRuntime::cloudTranscription) << m.id.toStdString();
        EXPECT_FALSE(m.description.contains("Apple")) << m.id.toStdString();
        EXPECT_FALSE(m.description.contains("ANE")) << m.id.toStdString();
    }
    EXPECT_EQ(all.first().id, "openai-gpt-transcribe");
    EXPECT_EQ(all.last().id, "whisper-tiny.en");
}

// Lookup is case-sensitive and has no prefix matching, so "whisper-small" and the capitalised id
// both miss, and the empty id misses too.
TEST(ModelCatalog, LooksUpByExactId)
{
    struct Case {
        const char* id;
        bool found;
    } cases[] = {{"whisper-small.en", true}, {"Whisper-Small.en", false}, {"", false}, {"whisper-small", false}};
    for (const Case& c : cases) {
        auto m = ModelCatalog::model(c.id);
        EXPECT_EQ(m.has_value(), c.found) << c.id;
        if (m) {
            // Row 20, the twenty-first, is the only row any found case can be, since only
            // "whisper-small.en" is found.
            EXPECT_EQ(*m, ModelCatalog::allModels().at(20));
        }
    }
    auto small = ModelCatalog::model("whisper-small.en");
    ASSERT_TRUE(small);
    EXPECT_EQ(small->sizeBytes, 466000000);
    EXPECT_EQ(small->accuracyTier, ModelInfo::AccuracyTier::balanced);
}

// Rows 12 to 22 are the last eleven of the 23, so the twelve rows before them are the cloud
// models.
TEST(ModelCatalog, LocalModelsAreRowsThirteenToTwentyThreeInOrder)
{
    QStringList expected;
    for (int row = 12; row < 23; ++row)
        expected.append(ModelCatalog::allModels().at(row).id);
    EXPECT_EQ(idsOf(ModelCatalog::localModels()), expected);
    EXPECT_EQ(expected.first(), "parakeet-tdt-0.6b-v2");
}

// For "vi", which the lookup does not know, parakeet-tdt-0.6b-v3 drops out of the German list,
// leaving three models.
TEST(ModelCatalog, ModelsForALanguageAreSortedBestTierFirstAndStable)
{
    struct Case {
        const char* language;
        QStringList expected;
    } cases[] = {
        {"auto", kAllLocalBestFirst},
        {"en", kAllLocalBestFirst},
        {"de", {"whisper-large-v3", "parakeet-tdt-0.6b-v3", "whisper-large-v3-turbo-compact", "whisper-large-v3-turbo"}},
        {"vi", {"whisper-large-v3", "whisper-large-v3-turbo-compact", "whisper-large-v3-turbo"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(idsOf(ModelCatalog::models(c.language, knownLanguages)), c.expected) << c.language;
        // The same expectations without a lookup show the default lookup agrees with
        // knownLanguages for these codes.
        EXPECT_EQ(idsOf(ModelCatalog::models(c.language)), c.expected) << c.language << " without lookup";
    }
}

// "auto" is accepted by every model here. deepgram-nova-3 accepts even a made-up code.
// parakeet-tdt-0.6b-v3 accepts "uk" although knownLanguages returns nullopt for it.
TEST(ModelCatalog, LanguageSupportMapsThroughTheLookup)
{
    struct Case {
        const char* id;
        const char* language;
        bool supported;
    } cases[] = {
        {"whisper-tiny.en", "auto", true},       {"whisper-tiny.en", "de", false},
        {"whisper-tiny.en", "en", true},         {"cohere-transcribe", "ru", false},
        {"qwen3-asr-flash", "ru", true},         {"deepgram-nova-3", "xx-anything", true},
        {"parakeet-tdt-0.6b-v3", "uk", true},    {"parakeet-tdt-0.6b-v3", "ja", false},
        {"cohere-transcribe", "auto", true},
    };
    for (const Case& c : cases) {
        auto m = ModelCatalog::model(c.id);
        ASSERT_TRUE(m) << c.id;
        EXPECT_EQ(m->supportsLanguage(c.language, knownLanguages), c.supported) << c.id << " " << c.language;
    }

    // A lookup that maps to another recogniser code decides on the mapped code.
    auto tiny = *ModelCatalog::model("whisper-tiny.en");
    // The lambda maps any input to "en", so "english" is judged as "en".
    EXPECT_TRUE(tiny.supportsLanguage("english", [](const QString&) { return std::optional<QString>("en"); }));
    // A present but empty set supports nothing but "auto".
    tiny.supportedLanguages = QSet<QString>{};
    // supportedLanguages is optional: an empty set rejects every code except "auto".
    EXPECT_FALSE(tiny.supportsLanguage("en"));
    EXPECT_TRUE(tiny.supportsLanguage("auto"));
}

TEST(ModelCatalog, EqualityComparesEveryFieldAndLanguageSetsByContent)
{
    // base compares equal after its set is replaced with {"en"}, so only content matters, not set
    // identity.
    const ModelInfo base = *ModelCatalog::model("whisper-small.en");
    ModelInfo same = base;
    EXPECT_EQ(base, same);
    same.supportedLanguages = QSet<QString>{"en"};
    EXPECT_EQ(base, same);
    ModelInfo absent = base;
    absent.supportedLanguages.reset();
    // An absent set differs from a present one, even though both are "no set given".
    EXPECT_NE(base, absent);
    ModelInfo otherTier = base;
    otherTier.accuracyTier = ModelInfo::AccuracyTier::best;
    EXPECT_NE(base, otherTier);
}

TEST(ModelCatalog, RawValuesRoundTripAndTiersOrder)
{
    // Each runtime must round-trip through its raw string.
    for (auto r : {ModelRuntime::whisperEngine, ModelRuntime::parakeet, ModelRuntime::cloudTranscription})
        EXPECT_EQ(modelRuntimeFromRawValue(toRawValue(r)), r);
    EXPECT_EQ(toRawValue(ModelRuntime::cloudTranscription), "cloudTranscription");
    // Raw parsing is case-sensitive, so "Parakeet" gives nothing.
    EXPECT_FALSE(modelRuntimeFromRawValue("Parakeet"));

    const QStringList tierNames{"basic", "good", "balanced", "high", "excellent", "best"};
    // Starts empty so the first tier has nothing to compare against; each later tier must compare
    // greater than the one before, basic lowest and best highest.
    std::optional<ModelInfo::AccuracyTier> previous;
    for (const QString& name : tierNames) {
        auto tier = accuracyTierFromRawValue(name);
        ASSERT_TRUE(tier) << name.toStdString();
        EXPECT_EQ(toRawValue(*tier), name);
        if (previous) {
            EXPECT_LT(*previous, *tier);
        }
        previous = tier;
    }
    EXPECT_FALSE(accuracyTierFromRawValue("Best"));
}

// There are eleven providers. Each parses back from its raw id, has an identical canonical raw
// value, and has an https key URL.
TEST(CloudTranscriptionProvider, ParsesOnlyLowerCaseIds)
{
    EXPECT_EQ(CloudTranscriptionProviders::fromRawValue("openai"), CloudTranscriptionProvider::openAI);
    EXPECT_FALSE(CloudTranscriptionProviders::fromRawValue("OpenAI"));
    EXPECT_FALSE(CloudTranscriptionProviders::fromRawValue(""));
    for (CloudTranscriptionProvider p : CloudTranscriptionProviders::allCases()) {
        EXPECT_EQ(CloudTranscriptionProviders::fromRawValue(toRawValue(p)), p);
        EXPECT_EQ(canonicalRawValue(p), toRawValue(p));
        EXPECT_EQ(apiKeyURL(p).scheme(), "https") << toRawValue(p).toStdString();
    }
    EXPECT_EQ(CloudTranscriptionProviders::allCases().size(), 11);
    // The provider display name and the catalogue row's provider field can differ, as for qwen.
    EXPECT_EQ(displayName(CloudTranscriptionProvider::qwen), "Alibaba Qwen");
    EXPECT_EQ(ModelCatalog::model("qwen3-asr-flash")->provider, "Alibaba Cloud");
    // modelIds lists a provider's rows in a fixed order, compared as a list.
    EXPECT_EQ(modelIds(CloudTranscriptionProvider::groq),
              (QStringList{"groq-whisper-large-v3-turbo", "groq-whisper-large-v3"}));
}

// Counts, for every catalogue row, how many providers list it: exactly one for a cloud row and
// none for a local row. forModel must agree with that count.
TEST(CloudTranscriptionProvider, EveryCloudRowHasExactlyOneProviderAndLocalRowsNone)
{
    EXPECT_EQ(CloudTranscriptionProviders::forModel("groq-whisper-large-v3"), CloudTranscriptionProvider::groq);
    for (const ModelInfo& m : ModelCatalog::allModels()) {
        int owners = 0;
        for (CloudTranscriptionProvider p : CloudTranscriptionProviders::allCases())
            owners += modelIds(p).contains(m.id) ? 1 : 0;
        const bool cloud = m.runtime == ModelRuntime::cloudTranscription;
        EXPECT_EQ(owners, cloud ? 1 : 0) << m.id.toStdString();
        EXPECT_EQ(CloudTranscriptionProviders::forModel(m.id).has_value(), cloud) << m.id.toStdString();
    }
}

}  // namespace
