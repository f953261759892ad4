#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace grammar {

// One way to fix a finding.
struct Suggestion {
    enum class Kind { Replace, InsertAfter, Remove };
    Kind kind;
    std::u32string text;  // empty for Remove

    static Suggestion replace(std::u32string with) { return {Kind::Replace, std::move(with)}; }
    static Suggestion insertAfter(std::u32string text) { return {Kind::InsertAfter, std::move(text)}; }
    static Suggestion remove() { return {Kind::Remove, {}}; }
};

// A problem in the text: a span of Unicode scalar values [start, end) and its
// fixes, best first.
struct Finding {
    std::size_t start;
    std::size_t end;
    std::vector<Suggestion> suggestions;
};

// Keeps, of overlapping findings, the one that starts first (at an equal
// start, the one that reaches further).
std::vector<Finding> removeOverlaps(std::vector<Finding> findings);

// Applies the first suggestion of each finding, from the end of the text
// towards its start so that earlier spans stay valid.
std::u32string applyFindings(std::u32string text, std::vector<Finding> findings);

}  // namespace grammar
