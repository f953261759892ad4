/*
 * Runs one vocabulary rescoring pass: it spots keywords in the audio, lets the rescorer rewrite
 * the recognised text, then passes the rewrite through VocabularyGuard. It also builds the
 * vocabulary context from the personal dictionary.
 */
#include "models/VocabularyRescoring.h"

#include "base/WendleLog.h"
#include "models/VocabularyGuard.h"

namespace {

constexpr double kBiasWeight = 3.0;
constexpr double kTimeMargin = 0.1;
constexpr double kMinimumSimilarity = 0.5;

}  // namespace

VocabularyRescoringOutcome rescoreWithVocabulary(KeywordSpotter& spotter, VocabularyRescorer& rescorer,
                                                 const VocabularyContext& context, const QString& text,
                                                 const QList<TokenTiming>& timings, const AudioSamples& samples)
{
    KeywordSpotting spotting;
    try {
        // Only spotting is guarded; an exception from rescore or from the guard propagates to the
        // caller.
        spotting = spotter.spotWithLogProbabilities(samples, context, std::nullopt);
    } catch (const std::exception& e) {
        WendleLog::log(QStringLiteral("Warning: vocabulary rescoring failed, using unbiased result: ") +
                       QString::fromStdString(e.what()));
        return {text, std::nullopt};
    }
    // With no log probabilities there is nothing to rescore against, so the text stays as
    // recognised, with no count.
    if (spotting.logProbabilities.empty())
        return {text, std::nullopt};

    const Rescoring rescoring =
        rescorer.rescore(text, timings, spotting, kBiasWeight, kTimeMargin, kMinimumSimilarity);
    if (!rescoring.changed)
        return {text, std::nullopt};
    WendleLog::log(QStringLiteral("Vocabulary rescoring: \"%1\" → \"%2\" (%3 replacements)")
                       .arg(text, rescoring.text)
                       .arg(rescoring.replacementCount));
    const VocabularyGuard::Validation validation = VocabularyGuard::validateRescoring(text, rescoring.text);
    // The count is present whenever the rescorer changed anything, and can be 0 if the guard
    // reverted every replacement.
    return {validation.text, validation.acceptedCount};
}

std::optional<VocabularyContext> buildVocabularyContext(const PersonalDictionary& dictionary,
                                                        const CtcTokenizer& tokenizer)
{
    VocabularyContext context;
    for (const PersonalDictionaryEntry& entry : dictionary.entries) {
        const QList<int> tokens = tokenizer.encode(entry.word);
        // Entries the tokenizer cannot encode are skipped rather than added as terms with no
        // tokens.
        if (tokens.isEmpty())
            continue;
        context.terms.append(VocabularyTerm{entry.word, entry.aliases, tokens});
    }
    if (context.terms.isEmpty())
        return std::nullopt;
    return context;
}
