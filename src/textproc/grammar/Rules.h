#pragma once

#include "textproc/grammar/Document.h"
#include "textproc/grammar/Finding.h"

#include <vector>

namespace grammar {

class EnglishDictionary;

// The checker's rules. Each must be right in every context it fires in: when
// in doubt a rule stays silent. The dictionary may be unloaded; rules that
// need it then find nothing.
namespace rules {

void lowercaseI(const Document& document, std::vector<Finding>& findings);
void sentenceStart(const Document& document, std::vector<Finding>& findings);
void indefiniteArticle(const Document& document, const EnglishDictionary& dictionary, std::vector<Finding>& findings);
void modalOf(const Document& document, std::vector<Finding>& findings);
void repeatedWord(const Document& document, std::vector<Finding>& findings);
void spaceBeforePunctuation(const Document& document, std::vector<Finding>& findings);
void missingSpaceAfterSentence(const Document& document, const EnglishDictionary& dictionary,
                               std::vector<Finding>& findings);
void capitalisedWord(const Document& document, const EnglishDictionary& dictionary, std::vector<Finding>& findings);

// Every rule above, in this order.
std::vector<Finding> all(const Document& document, const EnglishDictionary& dictionary);

}  // namespace rules
}  // namespace grammar
