#pragma once

#include "models/SpeechToolkit.h"

#include <optional>

struct VocabularyRescoringOutcome {
    QString text;
    // Replacements kept by the guard, when the rescorer changed the text.
    std::optional<int> acceptedCount;
};

// The rescoring step of one Parakeet dictation: keyword spotting over the same
// samples the recogniser heard, CTC rescoring of its text, then the
// plausibility guard. A spotting failure keeps the recognised text. Blocking.
VocabularyRescoringOutcome rescoreWithVocabulary(KeywordSpotter& spotter, VocabularyRescorer& rescorer,
                                                 const VocabularyContext& context, const QString& text,
                                                 const QList<TokenTiming>& timings, const AudioSamples& samples);

// Terms of every entry whose word the CTC tokenizer turns into tokens; none
// when no entry does.
std::optional<VocabularyContext> buildVocabularyContext(const PersonalDictionary& dictionary,
                                                        const CtcTokenizer& tokenizer);
