/*
 * Grammar checks that each scan a Document and append findings, each with one suggestion, to a
 * shared vector; all runs them in a fixed order. Spans are scalar offsets into the document's text
 * and may overlap between rules, so the order of the vector decides which of two equal spans
 * survives removeOverlaps. Most checks accept a word only when the characters around it in its
 * chunk pass Document's queries or the helpers here, which keeps them off paths, numbers and
 * dotted abbreviations. The rules that consult the English dictionary report nothing when it
 * failed to load.
 */
#include "textproc/grammar/Rules.h"

#include "textproc/grammar/EnglishDictionary.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

namespace grammar::rules {

namespace {

using View = std::u32string_view;

bool oneOf(View word, std::initializer_list<View> list)
{
    return std::find(list.begin(), list.end(), word) != list.end();
}

bool startsWithAny(View word, std::initializer_list<View> prefixes)
{
    // A word shorter than a prefix never matches, because substr then returns the whole shorter
    // word.
    return std::any_of(prefixes.begin(), prefixes.end(), [&](View p) { return word.substr(0, p.size()) == p; });
}

// Apostrophes compared in one form, so i’m and i'm are the same word.
std::u32string plainApostrophes(std::u32string word)
{
    std::replace(word.begin(), word.end(), char32_t(0x2019), char32_t('\''));
    return word;
}

bool allLetters(View word)
{
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char32_t c) { return isLetter(c); });
}

bool hasDigit(View word)
{
    return std::any_of(word.begin(), word.end(), [](char32_t c) { return isDigit(c); });
}

bool hasUpper(View word)
{
    return std::any_of(word.begin(), word.end(), [](char32_t c) { return isUpper(c); });
}

bool isLowerWord(View word)
{
    // Apostrophes and marks may follow the first letter, so "i'm" counts as lower case.
    return !word.empty() && isLower(word.front()) && !hasUpper(word) && !hasDigit(word);
}

// First letter upper case, the rest lower case letters.
bool isCapitalisedWord(View word)
{
    // Needs at least two scalars, so "I" and "A" are not capitalised words; any digit fails.
    return word.size() >= 2 && isUpper(word.front()) && std::all_of(word.begin() + 1, word.end(), [](char32_t c) {
               return isLower(c) || isApostrophe(c);
           });
}

bool isAllCaps(View word)
{
    // Every scalar must be upper case, so an apostrophe, digit or hyphen disqualifies the word.
    return word.size() >= 2 && std::all_of(word.begin(), word.end(), [](char32_t c) { return isUpper(c); });
}

std::u32string capitalised(View word)
{
    std::u32string out(word);
    if (!out.empty())
        out.front() = toUpper(out.front());
    return out;
}

// The word may go on as a hyphenated compound ("one-time", "x-ray"); the
// compound's first part decides how it sounds.
bool isStandaloneOrCompound(const Document& document, const Word& word)
{
    if (document.isStandalone(word))
        return true;
    const std::u32string& text = document.text();
    for (std::size_t i = word.chunkStart; i < word.start; ++i) {
        // The set of openers allowed before a compound is narrower than isStandalone's; '[' or a
        // single quote fails here.
        if (text[i] != '"' && text[i] != '(' && text[i] != 0x201C)
            return false;
    }
    // The chunk must continue with a hyphen right after the word. "one-time," passes because only
    // letters, hyphens and listed punctuation follow; "x.y" does not.
    if (word.end >= word.chunkEnd || text[word.end] != '-')
        return false;
    for (std::size_t i = word.end; i < word.chunkEnd; ++i) {
        const char32_t c = text[i];
        if (!isLetter(c) && c != '-' && c != '.' && c != ',' && c != '!' && c != '?' && c != ';' && c != ':')
            return false;
    }
    return true;
}

// Nothing but opening punctuation before the word and nothing after it.
bool endsAtChunk(const Document& document, const Word& word)
{
    // Any trailing character, even a comma, fails, so "a," is not taken as an article.
    if (word.chunkEnd != word.end)
        return false;
    for (std::size_t i = word.chunkStart; i < word.start; ++i) {
        const char32_t c = document.text()[i];
        if (c != '"' && c != '(' && c != 0x201C)
            return false;
    }
    return true;
}

enum class Sound { Vowel, Consonant, Unknown };

// How a lower-case English word starts when spoken.
Sound wordSound(View word)
{
    if (word.empty() || word.front() >= 0x80)
        return Sound::Unknown;
    // These are silent-h prefixes, so "hourly" and "honestly" also sound vowel-first.
    if (startsWithAny(word, {U"hour", U"honest", U"honor", U"honour", U"heir"}))
        return Sound::Vowel;
    switch (word.front()) {
    case 'a':
    case 'i':
        return Sound::Vowel;
    case 'e':
        // E.g. "euro" and "ewe" start with a consonant sound.
        return startsWithAny(word, {U"eu", U"ewe"}) ? Sound::Consonant : Sound::Vowel;
    case 'o':
        return oneOf(word, {U"one", U"once", U"oneself", U"onesie"}) || startsWithAny(word, {U"ouija"})
            ? Sound::Consonant
            : Sound::Vowel;
    case 'u': {
        // These prefixes are said with a consonant sound, e.g. "useful", "unanimous", "utility".
        if (startsWithAny(word, {U"unanim", U"unary", U"use", U"usa", U"usu", U"uti", U"uto", U"ura", U"ure",
                                 U"uri", U"uro", U"uku", U"ubiq", U"ufo", U"uk"}))
            return Sound::Consonant;
        if (startsWithAny(word, {U"uni"}))
            return word.size() > 3 && oneOf(word.substr(3, 1), {U"n", U"m", U"d"}) ? Sound::Vowel : Sound::Consonant;
        // Other un- words sound vowel-first unless y follows, e.g. "unhappy".
        if (word.size() > 2 && word.substr(0, 2) == U"un" && word[2] != 'y')
            return Sound::Vowel;
        if (startsWithAny(word, {U"umb", U"ug", U"ult", U"up", U"ush"}))
            return Sound::Vowel;
        // Other u-words are left undecided.
        return Sound::Unknown;
    }
    case 'h':
        // Said with or without the h depending on the speaker (herb, historic).
        return Sound::Unknown;
    default:
        // Any other ASCII letter, y included, counts as a consonant; a leading non-letter is
        // undecided.
        return isLetter(word.front()) ? Sound::Consonant : Sound::Unknown;
    }
}

// How an upper-case abbreviation starts when spoken: letter by letter when its
// first two letters cannot begin an English word (FBI, HTML), otherwise it
// may be read as a word (NASA, SQL) and is left alone unless both readings
// agree.
Sound abbreviationSound(View word)
{
    const char32_t first = word.front();
    if (first >= 0x80)
        return Sound::Unknown;
    if (oneOf(word.substr(0, 1), {U"A", U"E", U"I", U"O"}))
        return startsWithAny(word, {U"EU", U"EW"}) ? Sound::Unknown : Sound::Vowel;
    // These letters' names start with a vowel sound ("eff", "aitch", "el"), so read letter by
    // letter the abbreviation takes "an".
    if (oneOf(word.substr(0, 1), {U"F", U"H", U"L", U"M", U"N", U"R", U"S", U"X"})) {
        const std::u32string pair = lowered(word.substr(0, 2));
        // A vowel or y in second place, as in "NASA", lets the abbreviation be read as a word, so
        // it stays undecided.
        if (oneOf(pair.substr(1, 1), {U"a", U"e", U"i", U"o", U"u", U"y"}))
            return Sound::Unknown;
        if (oneOf(pair, {U"fl", U"fr", U"sc", U"sh", U"sk", U"sl", U"sm", U"sn", U"sp", U"sq", U"st", U"sw"}))
            return Sound::Unknown;
        // E.g. "FBI": the pair "fb" is neither a vowel pair nor a listed cluster, so it is read
        // letter by letter and takes "an".
        return Sound::Vowel;
    }
    if (first == 'U')
        return Sound::Unknown;
    // Other letters, as in "BBC" or "CD", sound consonant-first whether spelled out or read as a
    // word.
    return Sound::Consonant;
}

Sound soundOfNext(const Document& document, const Word& next, const EnglishDictionary& dictionary)
{
    const View text = document.wordText(next);
    // Words with digits stay undecided, and so does every word when the dictionary is missing;
    // this silences the article rule.
    if (hasDigit(text) || !dictionary.isLoaded())
        return Sound::Unknown;
    const std::u32string lower = lowered(text);
    if (isAllCaps(text)) {
        // An all-caps dictionary word of three or more letters is read as that word, e.g. "UNIT"
        // sounds like "unit".
        if (text.size() >= 3 && dictionary.accepts(lower))
            return wordSound(lower);
        return allLetters(text) ? abbreviationSound(text) : Sound::Unknown;
    }
    // Two-letter words are too often foreign or letter names ("un an de").
    if ((!isLowerWord(text) && !isCapitalisedWord(text)) || text.size() < 3)
        return Sound::Unknown;
    // The word must be in the dictionary lower-cased or as written, so capitalised names also
    // count.
    if (!dictionary.accepts(lower) && !dictionary.accepts(std::u32string(text)))
        return Sound::Unknown;
    return wordSound(lower);
}

Finding replaceFirstLetter(const Word& word)
{
    // Covers the first scalar only and has no suggestion yet; callers add the replacement.
    return {word.start, word.start + 1, {}};
}

}  // namespace

void lowercaseI(const Document& document, std::vector<Finding>& findings)
{
    const std::u32string& text = document.text();
    for (const Word& word : document.words()) {
        const std::u32string plain = plainApostrophes(std::u32string(document.wordText(word)));
        // Apostrophes are normalised first, so the curly form of "i'm" also matches.
        if (!oneOf(plain, {U"i", U"i'm", U"i've", U"i'll", U"i'd"}) || !document.isStandalone(word))
            continue;
        // "(i)" and "i)" number list items.
        if (word.end < text.size() && (text[word.end] == ')' || text[word.end] == ']'))
            continue;
        Finding finding = replaceFirstLetter(word);
        finding.suggestions.push_back(Suggestion::replace(U"I"));
        findings.push_back(std::move(finding));
    }
}

void sentenceStart(const Document& document, std::vector<Finding>& findings)
{
    const auto& words = document.words();
    for (std::size_t k = 0; k < words.size(); ++k) {
        const Word& word = words[k];
        const View text = document.wordText(word);
        // If toUpper leaves the first letter unchanged, the letter has no case and there is
        // nothing to fix.
        if (!isLowerWord(text) || toUpper(text.front()) == text.front() || !document.startsSentence(k)
            || !isStandaloneOrCompound(document, word))
            continue;
        Finding finding = replaceFirstLetter(word);
        // E.g. "Fine. then" gets "T" for the "t" of "then".
        finding.suggestions.push_back(Suggestion::replace(std::u32string(1, toUpper(text.front()))));
        findings.push_back(std::move(finding));
    }
}

void indefiniteArticle(const Document& document, const EnglishDictionary& dictionary, std::vector<Finding>& findings)
{
    const auto& words = document.words();
    for (std::size_t k = 0; k + 1 < words.size(); ++k) {
        const Word& article = words[k];
        const View text = document.wordText(article);
        const bool sentenceStart = document.startsSentence(k);
        const bool lowerForm = text == U"a" || text == U"an";
        const bool capitalForm = text == U"A" || text == U"An";
        // A capitalised article is checked only at a sentence start. The article must have nothing
        // after it in its chunk, and the next word must follow on the same line after spaces only,
        // so "a, b" and a line break after "a" are skipped.
        if (!(lowerForm || (capitalForm && sentenceStart)) || !endsAtChunk(document, article)
            || !document.isFollowedDirectlyBy(k))
            continue;
        const Word& next = words[k + 1];
        // The next word must begin its chunk, so a quoted word after the article is skipped.
        if (next.chunkStart != next.start || !isStandaloneOrCompound(document, next))
            continue;
        const std::u32string nextLower = document.lowerWord(next);
        // Words that never follow an article: "a" before them is a letter name.
        if (oneOf(nextLower, {U"and", U"or", U"is", U"are", U"am", U"as", U"at", U"in", U"of", U"on", U"if",
                              U"it", U"its", U"into", U"onto", U"upon", U"unless", U"until", U"our", U"ours",
                              U"us", U"i", U"each", U"every", U"else", U"either", U"also", U"always", U"ever",
                              U"other", U"all", U"any", U"after", U"again", U"against", U"among", U"although",
                              U"an", U"a", U"up", U"out", U"off", U"over", U"under"}))
            continue;
        const Sound sound = soundOfNext(document, next, dictionary);
        // Here the text is a, an, A or An, so a length of 2 means the an form.
        const bool isAn = text.size() == 2;
        std::u32string replacement;
        // A lower-case article at a sentence start gets a capitalised replacement, so one finding
        // covers both fixes: "a apple" at the text start becomes "An apple".
        if (sound == Sound::Vowel && !isAn)
            replacement = sentenceStart ? U"An" : U"an";
        else if (sound == Sound::Consonant && isAn)
            replacement = sentenceStart ? U"A" : U"a";
        else
            continue;
        // The span covers the whole article. In "an unit", "unit" has a consonant sound, so "an"
        // becomes "a".
        findings.push_back({article.start, article.end, {Suggestion::replace(replacement)}});
    }
}

void modalOf(const Document& document, std::vector<Finding>& findings)
{
    const auto& words = document.words();
    for (std::size_t k = 0; k + 2 < words.size(); ++k) {
        const Word& modal = words[k];
        const Word& of = words[k + 1];
        const Word& verb = words[k + 2];
        const View modalText = document.wordText(modal);
        // Modals written in all capitals, such as "COULD", are skipped.
        if (!isLowerWord(modalText) && !isCapitalisedWord(modalText))
            continue;
        const std::u32string lower = plainApostrophes(document.lowerWord(modal));
        if (!oneOf(lower, {U"could", U"would", U"should", U"must", U"might", U"couldn't", U"wouldn't",
                           U"shouldn't", U"mustn't", U"mightn't"}))
            continue;
        // The modal must have nothing after it in its chunk, and "of" must be exactly lower case
        // with no punctuation. All three words sit on one line separated by spaces only, and the
        // verb may carry only trailing punctuation.
        if (!endsAtChunk(document, modal) || !document.isFollowedDirectlyBy(k) || document.wordText(of) != U"of"
            || !document.isBare(of) || !document.isFollowedDirectlyBy(k + 1) || verb.chunkStart != verb.start)
            continue;
        const View verbText = document.wordText(verb);
        const std::u32string verbLower = document.lowerWord(verb);
        // Phrases such as "could of course" keep their "of".
        if (!isLowerWord(verbText) || oneOf(verbLower, {U"course", U"necessity", U"old", U"late"}))
            continue;
        // "the might of", "a must of": nouns, not verbs.
        if (k > 0 && document.isFollowedDirectlyBy(k - 1)
            && oneOf(document.lowerWord(words[k - 1]), {U"the", U"a", U"an", U"this", U"that", U"its", U"his",
                                                         U"her", U"their", U"our", U"my", U"your", U"all",
                                                         U"full", U"with", U"of", U"by"}))
            continue;
        // Only "of" is replaced: "would of been" becomes "would have been".
        findings.push_back({of.start, of.end, {Suggestion::replace(U"have")}});
    }
}

void repeatedWord(const Document& document, std::vector<Finding>& findings)
{
    const auto& words = document.words();
    for (std::size_t k = 0; k + 1 < words.size(); ++k) {
        const Word& first = words[k];
        const Word& second = words[k + 1];
        // The two words must sit on one line with only spaces between and no punctuation around
        // that gap, and the second word must stand alone.
        if (first.chunkEnd != first.end || second.chunkStart != second.start || !document.isFollowedDirectlyBy(k)
            || !document.isStandalone(second))
            continue;
        const View a = document.wordText(first);
        const View b = document.wordText(second);
        if (a == b)
            continue;
        const std::u32string lower = document.lowerWord(first);
        if (lower != document.lowerWord(second))
            continue;
        // Only words that are never meant twice in a row; names such as
        // "Will will" or "Rose rose" are.
        if (!oneOf(lower, {U"the", U"a", U"an", U"and", U"but", U"or", U"of", U"to", U"in", U"on", U"at",
                           U"for", U"from", U"with", U"by", U"is", U"are", U"was", U"were", U"be", U"it",
                           U"this", U"these", U"those", U"we", U"you", U"he", U"she", U"they", U"my",
                           U"your", U"our", U"their", U"his", U"its", U"as", U"if"}))
            continue;
        // The span runs from the end of the first word to the end of the second, removing the gap
        // and the repeat so the first word keeps its case: "The the cat" with span [3,7) becomes
        // "The cat".
        findings.push_back({first.end, second.end, {Suggestion::remove()}});
    }
}

void spaceBeforePunctuation(const Document& document, std::vector<Finding>& findings)
{
    const std::u32string& text = document.text();
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isHorizontalSpace(text[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < text.size() && isHorizontalSpace(text[i]))
            ++i;
        // A run at the text start or one reaching the text end is never reported; i is already
        // past the run, so scanning goes on.
        if (start == 0 || i >= text.size())
            continue;
        const char32_t mark = text[i];
        const char32_t before = text[start - 1];
        if (!oneOf(View(&mark, 1), {U",", U".", U";", U":", U"!", U"?"}))
            continue;
        // The mark must end its chunk, so " .txt" is left alone.
        const bool afterIsFree = i + 1 == text.size() || isWhitespace(text[i + 1]);
        // A digit before ':' or '.' does not count, so "10 : 30" is left alone.
        const bool beforeIsText = isLetter(before) || (isDigit(before) && mark != ':' && mark != '.')
            || before == '"' || before == ')' || before == 0x201D || before == 0x2019;
        if (afterIsFree && beforeIsText)
            findings.push_back({start, i, {Suggestion::remove()}});
    }
}

void missingSpaceAfterSentence(const Document& document, const EnglishDictionary& dictionary,
                               std::vector<Finding>& findings)
{
    const std::u32string& text = document.text();
    const auto& words = document.words();
    for (std::size_t k = 0; k + 1 < words.size(); ++k) {
        const Word& before = words[k];
        const Word& after = words[k + 1];
        // The two words must be separated by exactly one scalar, a full stop, '!' or '?', as in
        // "end.Next".
        if (after.start != before.end + 1 || !oneOf(View(&text[before.end], 1), {U".", U"!", U"?"}))
            continue;
        const View first = document.wordText(before);
        const View second = document.wordText(after);
        // The first word needs two or more letters, so an initial as in "J.Smith" is skipped; the
        // second word must be capitalised and made only of letters.
        if (first.size() < 2 || !allLetters(first) || !isCapitalisedWord(second) || !allLetters(second))
            continue;
        bool plain = true;
        // Only openers may come before the first word, and only closing punctuation after the
        // second.
        for (std::size_t i = before.chunkStart; i < before.start && plain; ++i)
            plain = text[i] == '"' || text[i] == '(' || text[i] == 0x201C;
        for (std::size_t i = after.end; i < after.chunkEnd && plain; ++i)
            plain = oneOf(View(&text[i], 1), {U".", U",", U";", U":", U"!", U"?", U"\"", U")", U"\u201D"});
        // Both sides must be English words, which file names and web
        // addresses ("index.Html") seldom are.
        if (!plain || !dictionary.accepts(std::u32string(second))
            || !(dictionary.accepts(std::u32string(first)) || dictionary.accepts(lowered(first))))
            continue;
        // The span is the mark itself, and a space is inserted after it.
        findings.push_back({before.end, before.end + 1, {Suggestion::insertAfter(U" ")}});
    }
}

void capitalisedWord(const Document& document, const EnglishDictionary& dictionary, std::vector<Finding>& findings)
{
    if (!dictionary.isLoaded())
        return;
    for (const Word& word : document.words()) {
        const View text = document.wordText(word);
        // Only lower-case words of at least two scalars whose first letter has case and that stand
        // alone are checked.
        if (text.size() < 2 || !isLowerWord(text) || toUpper(text.front()) == text.front()
            || !document.isStandalone(word))
            continue;
        const std::u32string asWritten(text);
        // A lower-case entry also accepts the capitalised form, so a word rejected as written but
        // accepted capitalised is listed only with a capital, as a name such as "Monday" would be.
        if (dictionary.accepts(asWritten))
            continue;
        const std::u32string upper = capitalised(text);
        if (!dictionary.accepts(upper))
            continue;
        // Only the first scalar is replaced. sentenceStart may flag the same span, and
        // removeOverlaps keeps whichever finding was added first.
        findings.push_back({word.start, word.start + 1, {Suggestion::replace(upper.substr(0, 1))}});
    }
}

std::vector<Finding> all(const Document& document, const EnglishDictionary& dictionary)
{
    std::vector<Finding> findings;
    // The article rule goes before the sentence-start rule: at the start of a
    // sentence it writes the capitalised article itself, and of two findings
    // on the same span the earlier one is kept.
    lowercaseI(document, findings);
    indefiniteArticle(document, dictionary, findings);
    sentenceStart(document, findings);
    modalOf(document, findings);
    repeatedWord(document, findings);
    spaceBeforePunctuation(document, findings);
    missingSpaceAfterSentence(document, dictionary, findings);
    capitalisedWord(document, dictionary, findings);
    return findings;
}

}  // namespace grammar::rules
