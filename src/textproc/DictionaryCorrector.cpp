/*
 * Corrects dictated text against a personal dictionary in one pass over its space-separated words.
 * correct first tries pairRule on each adjacent pair and consumes both words when it yields;
 * otherwise singleWordRule handles the word alone. Both rules read a PreparedDictionary built once
 * by prepare. It holds an alias map for exact forms, Soundex buckets for words that sound alike,
 * and lower-cased words with grapheme lengths for a full edit-distance scan. Fuzzy searches gather
 * candidates and let bestMatch choose, and the punctuation around a word is put back around its
 * replacement.
 */
#include "textproc/DictionaryCorrector.h"

#include "base/WendleLog.h"
#include "textproc/PhoneticMatcher.h"
#include "textproc/TextUnits.h"

namespace DictionaryCorrector {

namespace {

// A dictionary word within the distance limit, with the two values bestMatch ranks it by.
struct Candidate {
    QString word;
    int distance;
    QDateTime createdAt;
};

// Lowest distance wins, then the newest createdAt; the comparisons are strict, so on a full tie
// the earlier candidate in dictionary order stays. Example: (X,1,t1), (Y,1,t2 later than t1),
// (Z,2,t3) gives Y.
std::optional<QString> bestMatch(const QList<Candidate>& candidates)
{
    if (candidates.isEmpty())
        return std::nullopt;
    const Candidate* best = &candidates.first();
    for (const Candidate& candidate : candidates) {
        if (candidate.distance < best->distance
            || (candidate.distance == best->distance && candidate.createdAt > best->createdAt))
            best = &candidate;
    }
    return best->word;
}

std::optional<QString> soundexLookup(const QString& heard, const PreparedDictionary& prepared, int maxDistance,
                                     bool useGroupNormalization)
{
    const QString code = PhoneticMatcher::soundex(heard);
    // A word whose Soundex code is empty is never matched here, even though buildSoundexIndex
    // files such words under the empty key.
    if (code.isEmpty() || prepared.soundexIndex.isEmpty())
        return std::nullopt;
    const auto bucket = prepared.soundexIndex.constFind(code);
    if (bucket == prepared.soundexIndex.cend())
        return std::nullopt;
    const QString heardLower = heard.toLower();
    // With normalisation on, the heard word and each dictionary word both pass through
    // consonantNormalize before the distance is taken, so spellings that normalise alike count as
    // near.
    const QString heardForm = useGroupNormalization ? PhoneticMatcher::consonantNormalize(heardLower) : heardLower;
    QList<Candidate> candidates;
    for (const PersonalDictionaryEntry& entry : *bucket) {
        const QString wordLower = entry.word.toLower();
        // A word equal to what was heard, ignoring case, is already right and must not be swapped
        // for a neighbour.
        if (wordLower == heardLower)
            continue;
        const QString wordForm = useGroupNormalization ? PhoneticMatcher::consonantNormalize(wordLower) : wordLower;
        const int distance = PhoneticMatcher::levenshtein(heardForm, wordForm);
        // Excluding distance 0 also drops different words whose normalised forms coincide.
        if (distance >= 1 && distance <= maxDistance)
            candidates.append({entry.word, distance, entry.createdAt});
    }
    return bestMatch(candidates);
}

// Scans every entry, without any Soundex restriction, and reads the lists that prepare filled at
// the same indices.
std::optional<QString> levenshteinLookup(const QString& heard, const PreparedDictionary& prepared, int maxDistance)
{
    const QString heardLower = heard.toLower();
    const qsizetype heardLength = TextUnits::graphemeCount(heardLower);
    QList<Candidate> candidates;
    for (qsizetype i = 0; i < prepared.dictionary.entries.size(); ++i) {
        const PersonalDictionaryEntry& entry = prepared.dictionary.entries.at(i);
        const QString& wordLower = prepared.lowerWords.at(i);
        // Example: heard has 5 graphemes and the limit is 2, so an 8-grapheme word is skipped
        // without computing a distance.
        if (std::abs(prepared.lowerWordLengths.at(i) - heardLength) > maxDistance)
            continue;
        const int distance = PhoneticMatcher::levenshtein(heardLower, wordLower);
        if (distance >= 1 && distance <= maxDistance)
            candidates.append({entry.word, distance, entry.createdAt});
    }
    return bestMatch(candidates);
}

// Counts grapheme clusters that are letters, so digits and punctuation don't count: "a1b!" gives
// 2.
qsizetype letterCount(const QString& text)
{
    qsizetype count = 0;
    for (const QStringView cluster : TextUnits::graphemes(text)) {
        if (TextUnits::isLetter(cluster))
            ++count;
    }
    return count;
}

// Only the first word's leading punctuation and the second word's trailing punctuation survive;
// anything between the two cores is dropped. Example: "(foo" and "bar)" give the forms "foo bar"
// and "foobar", and an alias hit W returns "(W)".
std::optional<QString> pairRule(const QString& first, const QString& second, const PreparedDictionary& prepared)
{
    const TokenParts a = splitPunctuation(first);
    const TokenParts b = splitPunctuation(second);
    const QString spaced = a.core + QLatin1Char(' ') + b.core;
    const QString joined = a.core + b.core;

    // Aliases are tried before the common-word guard, so an alias that spans an everyday word
    // still fires.
    if (!prepared.aliasMap.isEmpty()) {
        for (const QString& form : {spaced, joined}) {
            const auto hit = prepared.aliasMap.constFind(form.toLower());
            if (hit != prepared.aliasMap.cend())
                return a.leading + *hit + b.trailing;
        }
    }
    // Fuzzy pair matching needs at least 4 letters in the joined form and neither half an everyday
    // word; otherwise correct sends the words to singleWordRule one at a time.
    if (letterCount(joined) < 4 || commonEnglishWords().contains(a.core.toLower())
        || commonEnglishWords().contains(b.core.toLower()))
        return std::nullopt;

    // Soundex buckets with normalisation are searched first, then the full scan; both allow at
    // most 2 edits on the joined form.
    if (const auto match = soundexLookup(joined, prepared, 2, true)) {
        WendleLog::log(QStringLiteral("DictionaryCorrector: bigram soundex '%1' → '%2'").arg(spaced, *match));
        return a.leading + *match + b.trailing;
    }
    if (const auto match = levenshteinLookup(joined, prepared, 2)) {
        WendleLog::log(QStringLiteral("DictionaryCorrector: bigram levenshtein '%1' → '%2'").arg(spaced, *match));
        return a.leading + *match + b.trailing;
    }
    return std::nullopt;
}

QString singleWordRule(const QString& word, const PreparedDictionary& prepared)
{
    const TokenParts parts = splitPunctuation(word);
    const QString lower = parts.core.toLower();
    // Words with fewer than 3 letters are left alone before any lookup, aliases included.
    if (letterCount(parts.core) < 3)
        return word;
    // The map also holds each word's own lower-cased form, so a correct word typed in other casing
    // comes back in the dictionary's casing.
    if (!prepared.aliasMap.isEmpty()) {
        const auto hit = prepared.aliasMap.constFind(lower);
        if (hit != prepared.aliasMap.cend())
            return parts.leading + *hit + parts.trailing;
    }
    // This is checked after aliases, so an everyday word listed as an alias is still replaced.
    if (commonEnglishWords().contains(lower))
        return word;

    // The single-word Soundex search allows up to 3 edits and no normalisation; the full scan
    // below allows 2, and only for words of 4 letters or more.
    const QString code = PhoneticMatcher::soundex(parts.core);
    const auto bucket = code.isEmpty() ? prepared.soundexIndex.cend() : prepared.soundexIndex.constFind(code);
    if (bucket != prepared.soundexIndex.cend()) {
        QList<Candidate> candidates;
        for (const PersonalDictionaryEntry& entry : *bucket) {
            const QString wordLower = entry.word.toLower();
            if (wordLower == lower)
                continue;
            const int distance = PhoneticMatcher::levenshtein(lower, wordLower);
            if (distance >= 1 && distance <= 3)
                candidates.append({entry.word, distance, entry.createdAt});
        }
        if (const auto match = bestMatch(candidates))
            return parts.leading + *match + parts.trailing;
    }
    if (letterCount(parts.core) >= 4) {
        if (const auto match = levenshteinLookup(parts.core, prepared, 2))
            return parts.leading + *match + parts.trailing;
    }
    return word;
}

}  // namespace

// lowerWords and lengths are appended in entry order, so index i in levenshteinLookup refers to
// entries.at(i).
PreparedDictionary PreparedDictionary::prepare(const PersonalDictionary& dictionary)
{
    QStringList lowerWords;
    QList<qsizetype> lengths;
    for (const PersonalDictionaryEntry& entry : dictionary.entries) {
        lowerWords.append(entry.word.toLower());
        lengths.append(TextUnits::graphemeCount(lowerWords.last()));
    }
    return {dictionary, buildAliasMap(dictionary), buildSoundexIndex(dictionary), lowerWords, lengths};
}

QHash<QString, QString> buildAliasMap(const PersonalDictionary& dictionary)
{
    QHash<QString, QString> map;
    for (const PersonalDictionaryEntry& entry : dictionary.entries) {
        // Each word goes in under its own lower-cased form before its aliases; insert overwrites,
        // so a key shared by two entries maps to the later one.
        map.insert(entry.word.toLower(), entry.word);
        for (const QString& alias : entry.aliases.value_or(QStringList())) {
            // An imported file may carry a blank alias; as a key it would turn
            // every run of spaces into the word.
            if (!alias.trimmed().isEmpty())
                map.insert(alias.toLower(), entry.word);
        }
    }
    return map;
}

QHash<QString, QList<PersonalDictionaryEntry>> buildSoundexIndex(const PersonalDictionary& dictionary)
{
    QHash<QString, QList<PersonalDictionaryEntry>> index;
    // operator[] creates a bucket on first use, and each bucket keeps dictionary order.
    for (const PersonalDictionaryEntry& entry : dictionary.entries)
        index[PhoneticMatcher::soundex(entry.word)].append(entry);
    return index;
}

const QSet<QString>& commonEnglishWords()
{
    // Built on the first call; C++ initialises a function-local static exactly once, even when
    // several threads call at the same time. The entries are lower-case, so callers lower-case a
    // word before looking it up.
    static const QSet<QString> words = [] {
        const char* const list[] = {
            "a", "about", "above", "after", "again", "against", "all", "am", "an", "and", "any", "are", "as",
            "ask", "at", "away", "back", "be", "because", "been", "before", "being", "below", "between", "both",
            "but", "by", "call", "came", "can", "come", "could", "day", "did", "do", "does", "done", "don",
            "double", "down", "dont", "each", "even", "every", "feel", "few", "find", "first", "for", "from",
            "get", "give", "go", "going", "good", "got", "great", "had", "has", "have", "having", "he", "her",
            "here", "him", "his", "how", "i", "if", "in", "into", "is", "it", "its", "just", "keep", "kind",
            "know", "known", "large", "last", "later", "left", "let", "life", "like", "little", "long", "look",
            "made", "make", "making", "man", "many", "may", "me", "might", "more", "most", "much", "must", "my",
            "name", "need", "never", "new", "next", "no", "not", "now", "of", "off", "often", "old", "on",
            "once", "one", "only", "open", "or", "other", "our", "out", "over", "own", "part", "people",
            "place", "put", "right", "said", "same", "say", "saying", "see", "seem", "seen", "set", "she",
            "should", "show", "side", "since", "small", "so", "some", "still", "such", "sure", "take", "taken",
            "tell", "than", "that", "the", "their", "them", "then", "there", "these", "they", "thing",
            "things", "think", "this", "those", "though", "thought", "three", "through", "time", "times", "to",
            "today", "together", "too", "trip", "two", "under", "until", "up", "upon", "us", "use", "used",
            "very", "want", "was", "way", "we", "well", "went", "were", "what", "when", "where", "which",
            "while", "who", "why", "will", "with", "within", "without", "work", "world", "would", "year",
            "years", "yes", "you", "your"};
        QSet<QString> set;
        for (const char* word : list)
            set.insert(QString::fromLatin1(word));
        return set;
    }();
    return words;
}

TokenParts splitPunctuation(const QString& word)
{
    const QList<QStringView> clusters = TextUnits::graphemes(word);
    qsizetype first = 0;
    while (first < clusters.size() && !TextUnits::isLetterOrNumber(clusters.at(first)))
        ++first;
    // A word with no letter or number at all is returned as all leading, with an empty core and
    // trailing part.
    if (first == clusters.size())
        return {word, {}, {}};
    qsizetype last = clusters.size() - 1;
    while (last > first && !TextUnits::isLetterOrNumber(clusters.at(last)))
        --last;
    // Converts a cluster view into an index in word; this relies on graphemes returning views into
    // word's own buffer.
    const auto offset = [&](qsizetype index) { return clusters.at(index).data() - word.constData(); };
    const qsizetype coreStart = offset(first);
    const qsizetype coreEnd = offset(last) + clusters.at(last).size();
    // Example: "«hi!»" gives leading "«", core "hi" and trailing "!»".
    return {word.left(coreStart), word.mid(coreStart, coreEnd - coreStart), word.mid(coreEnd)};
}

QString correct(const QString& text, const PreparedDictionary& prepared)
{
    if (text.isEmpty() || prepared.dictionary.entries.isEmpty())
        return text;
    const QStringList words = text.split(QLatin1Char(' '));
    QStringList output;
    output.reserve(words.size());
    qsizetype i = 0;
    while (i < words.size()) {
        if (i + 1 < words.size()) {
            // Greedy from left to right: in "x y z", a hit on (x, y) consumes both and leaves z
            // alone, while a miss sends x to singleWordRule and tries (y, z) next.
            if (auto pair = pairRule(words.at(i), words.at(i + 1), prepared)) {
                output.append(*pair);
                i += 2;
                continue;
            }
        }
        output.append(singleWordRule(words.at(i), prepared));
        ++i;
    }
    return output.join(QLatin1Char(' '));
}

}  // namespace DictionaryCorrector
