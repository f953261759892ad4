/*
 * Tests vocabulary biasing for the parakeet engine. bestCtcAlignment finds where a term's token
 * sequence fits best in a CTC head's frame-by-frame log probabilities, and textSimilarity compares
 * spellings. rescoreTranscript combines the two to replace transcript words with a listed term.
 * The alignment is checked against an exhaustive enumeration on random rows, and each rescoring
 * case changes one field of a shared Scene so that a single threshold fails.
 */
#include "engines/parakeet/VocabularyBiasing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

using namespace wendle::parakeet;

namespace {

// Class 10 of 11 is the blank, which leaves ids 0 to 9 for tokens.
constexpr int kBlank = 10;
constexpr int kClasses = 11;

// Rows where each frame's listed id has probability `peak` and the rest
// share what is left; -1 lists the blank.
LogProbabilityRows rowsOf(const std::vector<int>& dominant, double peak = 0.9)
{
    LogProbabilityRows rows;
    for (int id : dominant) {
        if (id < 0)
            id = kBlank;
        // Every class except the peak gets an equal share: with a peak of 0.9 and 11 classes, each
        // gets log(0.1/10) = log(0.01).
        std::vector<float> row(kClasses, float(std::log((1 - peak) / (kClasses - 1))));
        row[std::size_t(id)] = float(std::log(peak));
        rows.push_back(row);
    }
    return rows;
}

// Every alignment of `tokens` over every span, enumerated: the plain
// definition the dynamic programme must agree with.
double bruteForceBest(const LogProbabilityRows& rows, const std::vector<int>& tokens, int from, int to)
{
    double best = -INFINITY;
    // Moves follow the CTC rules. From a token a path can stay on it, step to the blank after it,
    // or jump straight to the next token when that token differs. From a blank it can stay or move
    // on to the next token.
    std::function<void(int, std::size_t, bool, double)> walk = [&](int t, std::size_t k, bool inBlank, double score) {
        // At frame t we are on token k (inBlank: on the blank after token k).
        if (!inBlank && k + 1 == tokens.size())
            best = std::max(best, score);
        if (t + 1 > to)
            return;
        const auto& row = rows[std::size_t(t + 1)];
        if (!inBlank) {
            walk(t + 1, k, false, score + row[std::size_t(tokens[k])]);  // stay
            if (k + 1 < tokens.size()) {
                walk(t + 1, k, true, score + row[kBlank]);
                if (tokens[k + 1] != tokens[k])
                    walk(t + 1, k + 1, false, score + row[std::size_t(tokens[k + 1])]);
            }
        } else {
            walk(t + 1, k, true, score + row[kBlank]);
            walk(t + 1, k + 1, false, score + row[std::size_t(tokens[k + 1])]);
        }
    };
    // Every start frame from `from` to `to` is tried, and each path starts on the first token. A
    // path only counts if it ends on the last token, not on its trailing blank.
    for (int start = from; start <= to; ++start)
        walk(start, 0, false, rows[std::size_t(start)][std::size_t(tokens[0])]);
    return best;
}

TEST(CtcAlignment, FindsTheBestSpanAndAgreesWithEveryAlignmentEnumerated)
{
    // Token 3 peaks at frames 2 and 3, and token 4 at frames 5 and 6. The best path is 3 at frame
    // 3, the blank at frame 4 and 4 at frame 5: three frames, each scoring log 0.9.
    const LogProbabilityRows rows = rowsOf({-1, -1, 3, 3, -1, 4, 4, -1, -1, 3});
    const auto match = bestCtcAlignment(rows, std::vector<int>{3, 4}, kBlank, 0, 9);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->firstFrame, 3);  // one frame of 3 costs less than two
    EXPECT_EQ(match->lastFrame, 5);
    EXPECT_NEAR(match->score, 3 * std::log(0.9), 1e-5);

    // Two equal tokens need a blank between them.
    const auto doubled = bestCtcAlignment(rowsOf({3, 3, 3}), std::vector<int>{3, 3}, kBlank, 0, 2);
    ASSERT_TRUE(doubled);
    EXPECT_EQ(doubled->lastFrame - doubled->firstFrame, 2);
    EXPECT_FALSE(bestCtcAlignment(rowsOf({3, 3}), std::vector<int>{3, 3}, kBlank, 0, 1));
    EXPECT_FALSE(bestCtcAlignment(rows, std::vector<int>{3, 4, 5}, kBlank, 5, 6));  // too few frames
    // An empty sequence, or the blank used as a token, finds nothing.
    EXPECT_FALSE(bestCtcAlignment(rows, std::vector<int>{}, kBlank, 0, 9));
    EXPECT_FALSE(bestCtcAlignment(rows, std::vector<int>{kBlank}, kBlank, 0, 9));

    std::mt19937 random(9);
    std::uniform_real_distribution<float> logit(-3.0f, 0.0f);
    // Each round uses 7 random frames and 1 to 3 tokens from 0 to 2, so repeats are common, with a
    // window starting at 0 to 2 and ending at 4 to 6. When no path fits, the brute force stays at
    // minus infinity and the search must return nothing.
    for (int round = 0; round < 60; ++round) {
        LogProbabilityRows noisy(7, std::vector<float>(kClasses));
        for (auto& row : noisy)
            for (float& v : row)
                v = logit(random);
        std::vector<int> tokens;
        for (std::size_t n = 1 + random() % 3; n > 0; --n)
            tokens.push_back(int(random() % 3));
        const int from = int(random() % 3), to = 4 + int(random() % 3);
        const auto found = bestCtcAlignment(noisy, tokens, kBlank, from, to);
        const double expected = bruteForceBest(noisy, tokens, from, to);
        if (std::isinf(expected)) {
            EXPECT_FALSE(found) << round;
            continue;
        }
        ASSERT_TRUE(found) << round;
        EXPECT_NEAR(found->score, expected, 1e-4) << round;
    }
}

TEST(TextSimilarity, ComparesLettersAndDigitsWhateverTheCaseAndPunctuation)
{
    // Case and non-alphanumerics are ignored. "post grass" becomes postgrass, which is two edits
    // (a to e, one s dropped) from postgres over 9 letters, giving 1 - 2/9. Two empty texts match
    // fully, and one empty text not at all.
    const struct {
        const char* a;
        const char* b;
        double similarity;
    } cases[] = {
        {"Postgres", "postgres", 1.0},      {"post grass", "Postgres", 1.0 - 2.0 / 9},
        {"Kubernetes,", "kubernetes", 1.0}, {"abc", "xyz", 0.0},
        {"", "", 1.0},                      {"wendle", "", 0.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(textSimilarity(c.a, c.b), c.similarity, 1e-9) << c.a << " / " << c.b;
}

// "we use post grass today": words 0.4 s apart, 0.08 s frames. The CTC head
// hears the term (ids 7, 8) over frames 10..17, where "post grass" was.
struct Scene {
    std::string text = "we use post grass today";
    // Times are in seconds. The token texts joined together spell the transcript, which rescoring
    // relies on, as the postgrass case shows.
    std::vector<BiasingToken> tokens{
        {1, " we", 0.0, 0.3, 0.9f},   {2, " use", 0.4, 0.7, 0.9f},    {3, " post", 0.8, 1.1, 0.6f},
        {4, " grass", 1.2, 1.5, 0.5f}, {6, " today", 1.6, 1.9, 0.9f},
    };
    std::vector<int> frames{1, 1, 1, -1, -1, 2, 2, 2, -1, -1, 7, 7, 7, -1, 8, 8, 8, 8, -1, -1, 6, 6, 6, -1, -1};
    double peak = 0.9;
    // The term Postgres has no aliases and is spelled by CTC ids 7 and 8.
    std::vector<BiasingTerm> terms{{"Postgres", {}, {7, 8}}};
    BiasingParameters parameters;
    // The run must reach a similarity of 0.5; post grass against Postgres scores 7/9.
    double minimumSimilarity = 0.5;

    Scene() { parameters.blank = kBlank; }
    BiasingResult run() const
    {
        return rescoreTranscript(text, tokens, rowsOf(frames, peak), terms, parameters, minimumSimilarity);
    }
};

TEST(Rescoring, ReplacesTheWordsUnderAFoundTermOnlyWhenEveryThresholdPasses)
{
    const struct {
        const char* what;
        std::function<void(Scene&)> change;
        const char* text;
        int replacements;
    } cases[] = {
        {"a clear match", [](Scene&) {}, "we use Postgres today", 1},
        {"punctuation around the run stays", [](Scene& s) { s.text = "we use (post grass, today"; },
         "we use (Postgres, today", 1},
        {"a CTC score below the minimum", [](Scene& s) { s.parameters.minCtcScore = -0.2; }, "we use post grass today", 0},
        {"the term heard elsewhere in time",
         [](Scene& s) {
             // Here the term sits on frames 0 to 7, about 0 to 0.64 s, over "we use", so its time
             // does not line up with the post grass run.
             s.frames = {7, 7, 7, -1, 8, 8, 8, 8, -1, 2, 2, 2, -1, 3, 3, -1, 4, 4, 4, -1, -1, 6, 6, 6, -1};
         },
         "we use post grass today", 0},
        {"a dissimilar run", [](Scene& s) { s.terms[0].text = "Kubernetes"; }, "we use post grass today", 0},
        {"an alias close to the run", [](Scene& s) {
             // The alias, not the term's spelling, is what must resemble the run, yet the
             // replacement writes the term's text.
             s.terms[0].text = "PostgreSQL";
             s.terms[0].aliases = {"post grass"};
         },
         "we use PostgreSQL today", 1},
        {"a term shorter than the minimum", [](Scene& s) { s.parameters.minTermLength = 9; }, "we use post grass today", 0},
        {"a combined confidence below the minimum", [](Scene& s) { s.parameters.minCombinedConfidence = 0.95; },
         "we use post grass today", 0},
        {"the run's own tokens heard far better",
         [](Scene& s) {
             // The head hears "post grass" itself strongly and the term weakly.
             s.frames = {1, 1, 1, -1, -1, 2, 2, 2, -1, -1, 3, 3, 3, -1, 4, 4, 4, 4, -1, -1, 6, 6, 6, -1, -1};
             // The floor is lowered so that the term's weak score passes it, leaving the
             // comparison with the run's own tokens as the only thing that rejects it.
             s.parameters.minCtcScore = -60;
         },
         "we use post grass today", 0},
        {"words that do not match the tokens", [](Scene& s) { s.text = "we use postgrass today"; },
         "we use postgrass today", 0},
        {"the run already the term", [](Scene& s) {
             // A run that already reads as the term yields no replacement and no count.
             s.text = "we use Postgres today";
             s.tokens[2].text = " Postgres";
             s.tokens.erase(s.tokens.begin() + 3);
         },
         "we use Postgres today", 0},
    };
    for (const auto& c : cases) {
        Scene scene;
        c.change(scene);
        const BiasingResult result = scene.run();
        EXPECT_EQ(result.text, c.text) << c.what;
        EXPECT_EQ(result.replacements, c.replacements) << c.what;
    }
}

TEST(Rescoring, EachWordIsReplacedAtMostOnceByTheBestScoringTerm)
{
    Scene scene;
    // Both are heard over "post grass"; the one-token term over fewer
    // frames, so with the higher score.
    scene.terms = {{"Postgres", {}, {7, 8}}, {"Postgras", {}, {7}}};
    scene.parameters.timeMargin = 0.6;  // the short one's window reaches "grass" too
    const BiasingResult result = scene.run();
    // Only one replacement is counted: the two-word run becomes the single best-scoring term, not
    // one term per word.
    EXPECT_EQ(result.replacements, 1);
    EXPECT_EQ(result.text, "we use Postgras today");
}

}  // namespace
