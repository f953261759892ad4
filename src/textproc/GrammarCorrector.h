#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>

// First clean-up stage of recognised text: spoken fillers and immediate word
// repeats go, then the grammar checker runs, raced by a fallback so a slow
// check never holds up a dictation. Callers decide whether it runs (English
// only); it never looks at the language itself.
namespace GrammarCorrector {

// Name that opens the checker's log lines.
inline constexpr char kLibraryName[] = "WendleGrammar";

// The checker call, blocking; the default goes through grammar_correct.
using Library = std::function<QString(const QString&)>;

struct Options {
    std::chrono::milliseconds fallbackAfter{5000};
    Library library;  // empty: the grammar checker
};

// Never fails: returns the checker's result, or the filler-cleaned text when
// the checker fails or is slower than the fallback. Disabled or empty text
// comes back unchanged.
QCoro::Task<QString> correct(QString text, bool enabled, Options options = {});

// Fillers (uh huh, um, uh, er, ah), one pass of immediate word repeats,
// whitespace runs collapsed, ends trimmed.
QString removeFillersAndStutters(const QString& text);

// The checker on `text`; the input itself when the checker returns nothing.
QString correctWithLibrary(const QString& text);

// Loads the checker's dictionary in the background so the first dictation
// does not pay for it; logs its time once.
void warmUp();

}  // namespace GrammarCorrector
