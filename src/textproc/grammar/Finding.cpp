/*
 * Resolves and applies findings. removeOverlaps chooses a subset with no overlaps, and
 * applyFindings rewrites the text using each finding's first suggestion.
 */
#include "textproc/grammar/Finding.h"

#include <algorithm>

namespace grammar {

std::vector<Finding> removeOverlaps(std::vector<Finding> findings)
{
    // The sort is stable, so among findings with equal spans the one added first stays first and
    // is kept.
    std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
        return a.start != b.start ? a.start < b.start : a.end > b.end;
    });
    std::vector<Finding> kept;
    for (Finding& finding : findings) {
        // Each finding is compared only with the last kept one, which has the furthest end so far.
        // [0,3), [2,5) and [3,4) keep [0,3) and [3,4).
        if (!kept.empty() && finding.start < kept.back().end)
            continue;
        kept.push_back(std::move(finding));
    }
    return kept;
}

std::u32string applyFindings(std::u32string text, std::vector<Finding> findings)
{
    std::stable_sort(findings.begin(), findings.end(),
                     [](const Finding& a, const Finding& b) { return a.start > b.start; });
    for (const Finding& finding : findings) {
        // Findings without a suggestion, or with a span outside the text, are skipped.
        if (finding.suggestions.empty() || finding.start > finding.end || finding.end > text.size())
            continue;
        const Suggestion& fix = finding.suggestions.front();
        const std::size_t length = finding.end - finding.start;
        switch (fix.kind) {
        case Suggestion::Kind::Replace:
            text.replace(finding.start, length, fix.text);
            break;
        case Suggestion::Kind::InsertAfter:
            // InsertAfter keeps the span and adds text after it: "end.Next" with span [3,4) and "
            // " gives "end. Next".
            text.insert(finding.end, fix.text);
            break;
        case Suggestion::Kind::Remove:
            text.erase(finding.start, length);
            break;
        }
    }
    return text;
}

}  // namespace grammar
