/*
 * Rewrites words of a transcript into vocabulary terms using the CTC head's log-probabilities.
 * bestCtcAlignment locates each term's token ids among the frames, the transcript's tokens are
 * regrouped into timed words, and textSimilarity ranks runs of words near each located term.
 * rescoreTranscript applies the acoustic, similarity and bias tests in turn, marking replaced
 * words so that no word changes twice. It rebuilds the text only when something changed.
 */
#include "engines/parakeet/VocabularyBiasing.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <sstream>

namespace wendle::parakeet {

namespace {

constexpr double kImpossible = -std::numeric_limits<double>::infinity();
constexpr std::size_t kLongestRun = 3;

// Keeps ASCII letters and digits, lower-cased, and every byte of 0x80 or above; spaces and
// punctuation are dropped, so "Don't!" becomes "dont".
std::string normalised(const std::string& text)
{
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c))
            out.push_back(char(std::tolower(c)));
        else if (c >= 0x80)
            out.push_back(char(c));  // keep non-ASCII letters byte for byte
    }
    return out;
}

struct Word {
    std::string text;
    double start = 0.0;
    double end = 0.0;
    std::vector<int> tokens;
};

// A token whose text starts with a space opens a new word, as does the first token whatever its
// text. A word spans from its first token's start to its last token's end. Words left empty by
// normalisation are dropped, and the remaining count must equal splitWords' count for rescoring to
// go ahead.
std::vector<Word> wordsOf(const std::vector<BiasingToken>& tokens)
{
    std::vector<Word> words;
    for (const BiasingToken& token : tokens) {
        const bool starts = words.empty() || (!token.text.empty() && token.text.front() == ' ');
        if (starts)
            words.push_back(Word{{}, token.start, token.end, {}});
        Word& word = words.back();
        word.text += token.text;
        word.end = token.end;
        word.tokens.push_back(token.id);
    }
    std::erase_if(words, [](const Word& w) { return normalised(w.text).empty(); });
    return words;
}

std::vector<std::string> splitWords(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// The word with its core replaced: leading and trailing punctuation stay.
std::string replaceCore(const std::string& first, const std::string& last, const std::string& term)
{
    // For example, first "(foo" and last "bar)," with the term "Baz" give "(Baz),"; both scans
    // stop at any byte of 0x80 or above.
    std::size_t lead = 0;
    while (lead < first.size() && !std::isalnum(static_cast<unsigned char>(first[lead])) &&
           static_cast<unsigned char>(first[lead]) < 0x80)
        ++lead;
    std::size_t trail = last.size();
    while (trail > 0 && !std::isalnum(static_cast<unsigned char>(last[trail - 1])) &&
           static_cast<unsigned char>(last[trail - 1]) < 0x80)
        --trail;
    return first.substr(0, lead) + term + last.substr(trail);
}

}  // namespace

std::optional<CtcMatch> bestCtcAlignment(const LogProbabilityRows& rows, std::span<const int> tokens, int blank, int from,
                                         int to)
{
    // The span is clamped to the rows, so callers may pass frames computed from times widened past
    // either end.
    from = std::max(from, 0);
    to = std::min(to, int(rows.size()) - 1);
    const std::size_t length = tokens.size();
    if (length == 0 || from > to)
        return std::nullopt;
    for (const int token : tokens)
        if (token < 0 || token == blank || std::size_t(token) >= rows[std::size_t(from)].size())
            return std::nullopt;
    // States: 2k is token k, 2k+1 the blank after it (k < length - 1).
    const std::size_t states = 2 * length - 1;
    std::vector<double> score(states, kImpossible), next(states);
    std::vector<int> start(states, 0), nextStart(states);
    std::optional<CtcMatch> best;
    for (int t = from; t <= to; ++t) {
        const auto& row = rows[std::size_t(t)];
        for (std::size_t s = 0; s < states; ++s) {
            const bool isToken = s % 2 == 0;  // state s holds token s / 2, or the blank after it
            const int label = isToken ? tokens[s / 2] : blank;
            // A state is entered by staying in it, from the state before, or from two states
            // before when that skips the blank between two different tokens.
            double bestPrevious = score[s];
            int origin = start[s];
            if (s >= 1 && score[s - 1] > bestPrevious) {
                bestPrevious = score[s - 1];
                origin = start[s - 1];
            }
            if (isToken && s >= 2 && tokens[s / 2] != tokens[s / 2 - 1] && score[s - 2] > bestPrevious) {
                bestPrevious = score[s - 2];
                origin = start[s - 2];
            }
            // Log-probabilities are at most 0, so starting afresh at frame t with score 0 is never
            // worse than continuing in state 0; origin carries the start frame along each path.
            if (s == 0 && 0.0 > bestPrevious) {  // the alignment may begin here
                bestPrevious = 0.0;
                origin = t;
            }
            next[s] = bestPrevious == kImpossible ? kImpossible : bestPrevious + double(row[std::size_t(label)]);
            nextStart[s] = origin;
        }
        std::swap(score, next);
        std::swap(start, nextStart);
        // Any frame that completes the last token may end the match; the best such end over the
        // whole span is kept.
        const double last = score[states - 1];
        if (last > kImpossible && (!best || last > best->score))
            best = CtcMatch{last, start[states - 1], t};
    }
    return best;
}

// Levenshtein distance computed with two rolling rows. "colour" and "color" differ by one edit
// over a longer length of 6, which gives about 0.833; an empty text against a non-empty one gives
// 0.
double textSimilarity(const std::string& a, const std::string& b)
{
    const std::string x = normalised(a), y = normalised(b);
    if (x.empty() && y.empty())
        return 1.0;
    std::vector<std::size_t> previous(y.size() + 1), current(y.size() + 1);
    for (std::size_t j = 0; j <= y.size(); ++j)
        previous[j] = j;
    for (std::size_t i = 1; i <= x.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= y.size(); ++j)
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1)});
        std::swap(previous, current);
    }
    return 1.0 - double(previous[y.size()]) / double(std::max(x.size(), y.size()));
}

BiasingResult rescoreTranscript(const std::string& text, const std::vector<BiasingToken>& tokens,
                                const LogProbabilityRows& rows, const std::vector<BiasingTerm>& terms,
                                const BiasingParameters& p, double minimumSimilarity)
{
    BiasingResult result{text, 0};
    const std::vector<Word> words = wordsOf(tokens);
    std::vector<std::string> written = splitWords(text);
    // Without CTC rows or words, or when the transcript's words cannot be paired one to one with
    // the tokens' words, the text is returned as it is.
    if (rows.empty() || words.empty() || words.size() != written.size())
        return result;

    struct Found {
        const BiasingTerm* term;
        CtcMatch match;
    };
    std::vector<Found> found;
    for (const BiasingTerm& term : terms) {
        if (int(normalised(term.text).size()) < p.minTermLength)
            continue;
        const auto match = bestCtcAlignment(rows, term.tokens, p.blank, 0, int(rows.size()) - 1);
        if (match && match->score > p.minCtcScore)
            found.push_back(Found{&term, *match});
    }
    // Higher-scoring terms go first, so they claim words before weaker terms can.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.match.score > b.match.score; });

    const double similarityNeeded = std::max(minimumSimilarity, p.minSimilarity);
    std::vector<bool> replaced(words.size(), false);
    std::vector<std::string> output = written;
    for (const Found& f : found) {
        // A match on frames 10 to 14, with 0.08 s frames and a 0.1 s margin, gives a window from
        // 0.7 to 1.3 seconds.
        const double windowStart = f.match.firstFrame * p.frameDuration - p.timeMargin;
        const double windowEnd = (f.match.lastFrame + 1) * p.frameDuration + p.timeMargin;
        std::size_t bestFirst = 0, bestCount = 0;
        double bestSimilarity = -1.0;
        for (std::size_t first = 0; first < words.size(); ++first) {
            std::string run;
            for (std::size_t count = 1; count <= kLongestRun && first + count <= words.size(); ++count) {
                // (the run grows word by word; once one falls outside, so do longer runs)
                const Word& last = words[first + count - 1];
                run += (count > 1 ? " " : "") + last.text;
                if (last.start >= windowEnd || last.end <= windowStart)
                    break;  // every word of a run lies in the window
                double similarity = textSimilarity(run, f.term->text);
                for (const std::string& alias : f.term->aliases)
                    similarity = std::max(similarity, textSimilarity(run, alias));
                // Only a strictly greater similarity wins, so on ties the earliest and shortest
                // run is kept.
                if (similarity > bestSimilarity) {
                    bestSimilarity = similarity;
                    bestFirst = first;
                    bestCount = count;
                }
            }
        }
        if (bestCount == 0 || bestSimilarity < similarityNeeded)
            continue;
        std::string runText;
        std::vector<int> runTokens;
        bool taken = false;
        for (std::size_t i = bestFirst; i < bestFirst + bestCount; ++i) {
            runText += (i > bestFirst ? " " : "") + words[i].text;
            runTokens.insert(runTokens.end(), words[i].tokens.begin(), words[i].tokens.end());
            taken = taken || replaced[i];
        }
        // A run that already reads as the term is left alone and counts as no replacement.
        if (taken || normalised(runText) == normalised(f.term->text))
            continue;
        const int frames = f.match.lastFrame - f.match.firstFrame + 1;
        // The geometric mean probability per frame: a score of -2 over 10 frames gives exp(-0.2),
        // about 0.82, which averages about 0.76 with a similarity of 0.7.
        const double acoustic = std::exp(f.match.score / frames);
        if ((bestSimilarity + acoustic) / 2 < p.minCombinedConfidence)
            continue;
        // The run's timing widened by the margin, in frames: a start of 1.0 s with a 0.1 s margin
        // and 0.08 s frames gives floor(11.25) = 11.
        const int from = int(std::floor((words[bestFirst].start - p.timeMargin) / p.frameDuration));
        const int to = int(std::ceil((words[bestFirst + bestCount - 1].end + p.timeMargin) / p.frameDuration));
        const auto own = bestCtcAlignment(rows, runTokens, p.blank, from, to);
        // With the defaults the term gets a head start of 1.5, so a term scoring -5 loses to a run
        // scoring -3, because -3.5 < -3. When the run's tokens have no alignment at all, the term
        // is taken.
        if (own && f.match.score + p.alpha * p.biasWeight < own->score)
            continue;

        // The first word takes the term, keeping the punctuation before the first word and after
        // the last; the run's later words are cleared.
        output[bestFirst] = replaceCore(written[bestFirst], written[bestFirst + bestCount - 1], f.term->text);
        for (std::size_t i = bestFirst; i < bestFirst + bestCount; ++i) {
            replaced[i] = true;
            if (i > bestFirst)
                output[i].clear();
        }
        ++result.replacements;
    }
    if (result.replacements == 0)
        return result;
    // Words are rejoined with single spaces and cleared ones are skipped, so the original spacing
    // survives only when nothing was replaced.
    result.text.clear();
    for (const std::string& word : output) {
        if (word.empty())
            continue;
        result.text += (result.text.empty() ? "" : " ") + word;
    }
    return result;
}

}  // namespace wendle::parakeet
