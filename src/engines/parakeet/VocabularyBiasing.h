#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace wendle::parakeet {

// Log-probabilities of the CTC head, one row per encoder frame.
using LogProbabilityRows = std::vector<std::vector<float>>;

// The best CTC alignment of a token sequence over some span of frames.
struct CtcMatch {
    double score = 0.0;  // the alignment's summed log-probability
    int firstFrame = 0;
    int lastFrame = 0;   // inclusive
};

// The best-scoring alignment of `tokens` inside frames [from, to]: it may
// start and end at any frame; each token holds one or more frames, blanks
// may lie between tokens (and must between two equal ones). None when the
// tokens do not fit or there are none.
std::optional<CtcMatch> bestCtcAlignment(const LogProbabilityRows& rows, std::span<const int> tokens, int blank, int from,
                                         int to);

// 1 - edit distance / longer length, over the lower-cased letters and digits
// of both (1 for two empty texts).
double textSimilarity(const std::string& a, const std::string& b);

struct BiasingToken {
    int id = 0;
    std::string text;  // a leading space starts a word
    double start = 0.0;
    double end = 0.0;
    float confidence = 0.0f;
};

struct BiasingTerm {
    std::string text;
    std::vector<std::string> aliases;
    std::vector<int> tokens;  // the CTC tokenizer's ids of the text
};

struct BiasingParameters {
    double alpha = 0.5;
    double minCtcScore = -12.0;
    double minSimilarity = 0.52;
    double minCombinedConfidence = 0.54;
    int minTermLength = 3;
    double biasWeight = 3.0;
    double timeMargin = 0.1;  // seconds
    int blank = 0;
    double frameDuration = 0.08;
};

struct BiasingResult {
    std::string text;
    int replacements = 0;
};

// Rescoring of a transcript towards the vocabulary:
//
// 1. A term (at least minTermLength characters) is found where the best CTC
//    alignment of its token ids over the whole clip scores above
//    minCtcScore.
// 2. Candidates are runs of one to three consecutive transcript words each
//    of whose timings overlaps the found span widened by timeMargin on each
//    side; the most similar run to the term (or one of its aliases) is
//    taken.
// 3. It is replaced by the term when all of these hold:
//    - its similarity reaches the larger of minSimilarity and the caller's
//      minimum;
//    - the combined confidence, the mean of that similarity and the term's
//      acoustic confidence (the per-frame geometric mean probability of its
//      alignment), reaches minCombinedConfidence;
//    - the bias favours the term: its alignment score plus alpha *
//      biasWeight is at least the best alignment score of the run's own
//      tokens over the same widened span;
//    - the run is not already the term, and no word of it was replaced yet.
// Terms are taken best score first. Words keep their surrounding
// punctuation. When the transcript's words do not match the tokens' words
// the text is returned unchanged.
BiasingResult rescoreTranscript(const std::string& text, const std::vector<BiasingToken>& tokens,
                                const LogProbabilityRows& rows, const std::vector<BiasingTerm>& terms,
                                const BiasingParameters& parameters, double minimumSimilarity);

}  // namespace wendle::parakeet
