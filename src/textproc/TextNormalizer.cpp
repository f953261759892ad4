/*
 * Rewrites spoken e-mail addresses, dollar amounts, clock times and month-day dates in place. Text
 * is split on single spaces into tokens with edge punctuation peeled off; four passes then run in
 * a fixed order, each walking the tokens with one rule that sees lower-cased cores and folding an
 * accepted run into a single token that keeps the run's outer punctuation. Later rules see earlier
 * results as single tokens. The tokens are rejoined with single spaces.
 */
#include "textproc/TextNormalizer.h"

#include "textproc/SpokenNumberParser.h"
#include "textproc/TextUnits.h"

#include <QHash>
#include <QLocale>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>

namespace TextNormalizer {

namespace {

QSet<QString> wordSet(std::initializer_list<const char*> words)
{
    QSet<QString> set;
    for (const char* word : words)
        set.insert(QString::fromLatin1(word));
    return set;
}

const QSet<QString>& emailCueWords()
{
    static const QSet<QString> s = wordSet({"email", "e-mail", "mail", "emailing"});
    return s;
}
// Pronouns are never a local part, so "email me at example dot com" stays as words.
const QSet<QString>& nonLocalWords()
{
    static const QSet<QString> s = wordSet({"i", "me", "you", "we", "us", "he", "she", "it", "him", "her", "them", "they"});
    return s;
}
// noon and midnight are never a local part or a spoken domain segment.
const QSet<QString>& timeWords()
{
    static const QSet<QString> s = wordSet({"noon", "midnight"});
    return s;
}
// The last domain segment must be one of these.
const QSet<QString>& tldAllowlist()
{
    static const QSet<QString> s = wordSet({"com", "org", "net", "edu", "gov", "io", "co", "ai", "app", "dev",
                                            "me", "uk", "us", "ca"});
    return s;
}
const QSet<QString>& currencyWords()
{
    static const QSet<QString> s = wordSet({"dollars", "dollar", "bucks"});
    return s;
}
// May and March after a subject pronoun are read as verbs: "we march third" stays, while "on march
// third" becomes "March 3rd".
const QSet<QString>& verbAmbiguousMonths()
{
    static const QSet<QString> s = wordSet({"may", "march"});
    return s;
}
const QSet<QString>& subjectPronouns()
{
    static const QSet<QString> s = wordSet({"i", "you", "we", "they", "he", "she", "it", "one"});
    return s;
}
// Keyed lower-case, valued capitalised: "may" gives "May".
const QHash<QString, QString>& months()
{
    static const QHash<QString, QString> m = [] {
        QHash<QString, QString> table;
        for (const char* name : {"January", "February", "March", "April", "May", "June", "July", "August",
                                 "September", "October", "November", "December"}) {
            const QString month = QString::fromLatin1(name);
            table.insert(month.toLower(), month);
        }
        return table;
    }();
    return m;
}

const QString kDot = QStringLiteral("dot");

// True only for a non-empty cluster made entirely of these marks.
bool isEdgePunctuation(QStringView cluster)
{
    static const QString set = QStringLiteral(".,!?;:\"'()[]");
    for (const QChar c : cluster) {
        if (!set.contains(c))
            return false;
    }
    return !cluster.isEmpty();
}

// True for empty text; callers check emptiness themselves.
bool allCharacters(const QString& text, const std::function<bool(QStringView)>& allowed)
{
    const QList<QStringView> clusters = TextUnits::graphemes(text);
    return std::all_of(clusters.cbegin(), clusters.cend(), allowed);
}

bool isDomainText(const QString& text)
{
    return !text.isEmpty() && allCharacters(text, [](QStringView c) {
        return TextUnits::isLetterOrNumber(c) || c == u"-" || c == u"_";
    });
}

bool isLocalPartText(const QString& text)
{
    return !text.isEmpty() && allCharacters(text, [](QStringView c) {
        return TextUnits::isLetterOrNumber(c) || c == u"." || c == u"-" || c == u"_";
    });
}

// Also excludes "dot" itself, so "dot dot com" never starts a spoken domain.
bool isPlainDomainSegment(const QString& lower)
{
    return isDomainText(lower) && !SpokenNumberParser::isNumberWord(lower) && !timeWords().contains(lower)
        && lower != kDot;
}

// core replaces the whole run; runPass adds the edge punctuation back.
struct Match {
    QString core;
    qsizetype length;  // tokens, from the match's first one
};

using Rule = std::function<std::optional<Match>(const QList<Token>&, const QStringList& lower, qsizetype i)>;

// Walks the tokens and folds each accepted match into one token. Punctuation
// may stand only at the outer edges of a phrase.
QList<Token> runPass(const QList<Token>& tokens, const Rule& rule)
{
    QStringList lower;
    lower.reserve(tokens.size());
    for (const Token& token : tokens)
        lower.append(token.core.toLower());

    QList<Token> output;
    output.reserve(tokens.size());
    qsizetype i = 0;
    while (i < tokens.size()) {
        const std::optional<Match> match = rule(tokens, lower, i);
        // A zero-length match would not advance i, so it counts as none.
        if (match && match->length > 0) {
            const qsizetype last = i + match->length - 1;
            bool clean = true;
            // Inner punctuation breaks a run: in "five, dollars" the comma trails a non-last
            // token, so both words stay.
            for (qsizetype k = i; k <= last && clean; ++k) {
                if ((k > i && !tokens.at(k).leading.isEmpty()) || (k < last && !tokens.at(k).trailing.isEmpty()))
                    clean = false;
            }
            if (clean) {
                // Keeps the outer edges: "(five dollars)." becomes "($5).".
                output.append({tokens.at(i).leading, match->core, tokens.at(last).trailing});
                i = last + 1;
                continue;
            }
        }
        // Without an accepted match one token moves on and the rule is retried at the next index.
        output.append(tokens.at(i));
        ++i;
    }
    return output;
}

std::optional<QString> parseWrittenDomain(const QString& lower)
{
    // "gmail.com" gives two pieces ending in an allowed domain; an empty piece, as in "a..com",
    // fails isDomainText.
    const QStringList pieces = lower.split(QLatin1Char('.'));
    if (pieces.size() < 2 || !tldAllowlist().contains(pieces.last()))
        return std::nullopt;
    for (const QString& piece : pieces) {
        if (!isDomainText(piece))
            return std::nullopt;
    }
    return lower;
}

std::optional<Match> matchEmail(const QList<Token>& tokens, const QStringList& lower, qsizetype i)
{
    // Needs a cue word right before the local part and "at" right after it; the cue stays its own
    // token.
    if (i + 2 >= tokens.size() || i == 0 || lower.at(i + 1) != QLatin1String("at")
        || !emailCueWords().contains(lower.at(i - 1)))
        return std::nullopt;
    // The local part keeps its case; the domain is lower-cased.
    const QString local = tokens.at(i).core;
    const QString localLower = lower.at(i);
    if (!isLocalPartText(local) || SpokenNumberParser::isNumberWord(localLower) || timeWords().contains(localLower)
        || localLower == kDot || nonLocalWords().contains(localLower))
        return std::nullopt;

    // Spoken domain: segments joined by the word "dot".
    if (isPlainDomainSegment(lower.at(i + 2))) {
        QStringList segments{lower.at(i + 2)};
        qsizetype next = i + 3;
        while (next + 1 < tokens.size() && lower.at(next) == kDot && isPlainDomainSegment(lower.at(next + 1))) {
            segments.append(lower.at(next + 1));
            next += 2;
        }
        // A lone segment, or one ending outside the allowlist, falls through to the written form.
        if (segments.size() >= 2 && tldAllowlist().contains(segments.last()))
            return Match{local + QLatin1Char('@') + segments.join(QLatin1Char('.')), next - i};
    }
    // Local part, "at" and one written domain token: 3 tokens.
    if (const auto domain = parseWrittenDomain(lower.at(i + 2)))
        return Match{local + QLatin1Char('@') + *domain, 3};
    return std::nullopt;
}

std::optional<Match> matchMoney(const QList<Token>&, const QStringList& lower, qsizetype i)
{
    const auto amount = SpokenNumberParser::parseCardinalPrefix(lower, i);
    // The amount must be followed by a currency word: "two thousand dollars" becomes "$2,000" over
    // 3 tokens.
    if (!amount || i + amount->length >= lower.size() || !currencyWords().contains(lower.at(i + amount->length)))
        return std::nullopt;
    return Match{QLatin1Char('$') + grouped(amount->value), amount->length + 1};
}

std::optional<Match> matchTime(const QList<Token>&, const QStringList& lower, qsizetype i)
{
    const auto hour = SpokenNumberParser::parseCardinalPrefix(lower, i);
    // The hour is one word from one to twelve, so "twenty" or "zero" never starts a time.
    if (!hour || hour->length != 1 || hour->value < 1 || hour->value > 12)
        return std::nullopt;
    const QString h = QString::number(hour->value);
    const qsizetype at = i + 1;
    // Past the end reads as an empty word.
    const auto word = [&](qsizetype k) { return k < lower.size() ? lower.at(k) : QString(); };
    // "o'clock" is one token, its apostrophe being inside the core, and "o clock" is two: "ten
    // o'clock" becomes "10:00".
    if (word(at) == QLatin1String("o'clock") || word(at) == QLatin1String("oclock"))
        return Match{h + QStringLiteral(":00"), 2};
    if (word(at) == QLatin1String("o") && word(at + 1) == QLatin1String("clock"))
        return Match{h + QStringLiteral(":00"), 3};
    if (word(at) == QLatin1String("am"))
        return Match{h + QStringLiteral(" AM"), 2};
    if (word(at) == QLatin1String("pm"))
        return Match{h + QStringLiteral(" PM"), 2};
    if (word(at) == QLatin1String("a") && word(at + 1) == QLatin1String("m"))
        return Match{h + QStringLiteral(" AM"), 3};
    if (word(at) == QLatin1String("p") && word(at + 1) == QLatin1String("m"))
        return Match{h + QStringLiteral(" PM"), 3};
    const auto minutes = SpokenNumberParser::parseCardinalPrefix(lower, at);
    // Minutes 1 to 59, padded: "ten five" gives "10:05", and "three forty five" gives "3:45" over
    // 3 tokens.
    if (minutes && minutes->value >= 1 && minutes->value <= 59)
        return Match{QStringLiteral("%1:%2").arg(hour->value).arg(minutes->value, 2, 10, QLatin1Char('0')),
                     1 + minutes->length};
    return std::nullopt;
}

QString ordinalSuffix(qint64 day)
{
    // 11 to 13 take "th"; others go by the last digit, so 21 gives "st" and 22 gives "nd".
    if (day >= 11 && day <= 13)
        return QStringLiteral("th");
    switch (day % 10) {
    case 1: return QStringLiteral("st");
    case 2: return QStringLiteral("nd");
    case 3: return QStringLiteral("rd");
    default: return QStringLiteral("th");
    }
}

std::optional<Match> matchMonthDay(const QList<Token>&, const QStringList& lower, qsizetype b)
{
    const auto month = months().constFind(lower.at(b));
    if (month == months().cend())
        return std::nullopt;
    if (verbAmbiguousMonths().contains(lower.at(b)) && b > 0 && subjectPronouns().contains(lower.at(b - 1)))
        return std::nullopt;
    // "may twenty second" gives "May 22nd" over 3 tokens; days above 31 are refused.
    const auto day = SpokenNumberParser::parseOrdinalPrefix(lower, b + 1);
    if (!day || day->value < 1 || day->value > 31)
        return std::nullopt;
    return Match{*month + QLatin1Char(' ') + QString::number(day->value) + ordinalSuffix(day->value),
                 1 + day->length};
}

}  // namespace

Token decompose(const QString& word)
{
    const QList<QStringView> clusters = TextUnits::graphemes(word);
    qsizetype lead = 0;
    // Whole clusters are peeled from both ends.
    while (lead < clusters.size() && isEdgePunctuation(clusters.at(lead)))
        ++lead;
    // A word of punctuation only, such as "...", stays whole as the core.
    if (lead == clusters.size())
        return {word, {}, {}};
    qsizetype trail = clusters.size();
    while (trail > lead && isEdgePunctuation(clusters.at(trail - 1)))
        --trail;
    // Turns a cluster index into a UTF-16 index by pointer difference from the word's start; the
    // end index maps to word.size().
    const auto offset = [&](qsizetype index) {
        return index == clusters.size() ? word.size() : clusters.at(index).data() - word.constData();
    };
    const qsizetype coreStart = offset(lead);
    const qsizetype coreEnd = offset(trail);
    // "(hello)," splits into "(", "hello" and "),".
    return {word.left(coreStart), word.mid(coreStart, coreEnd - coreStart), word.mid(coreEnd)};
}

QList<Token> tokenize(const QString& text)
{
    QList<Token> tokens;
    // Splitting on single spaces keeps empty words, so runs of spaces survive the rejoin.
    for (const QString& word : text.split(QLatin1Char(' ')))
        tokens.append(decompose(word));
    return tokens;
}

QString grouped(qint64 value)
{
    // US English grouping: 1234567 gives "1,234,567".
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(value);
}

QString normalize(const QString& text)
{
    QList<Token> tokens = tokenize(text);
    for (const Rule& rule : {Rule(matchEmail), Rule(matchMoney), Rule(matchTime), Rule(matchMonthDay)})
        tokens = runPass(tokens, rule);
    QStringList words;
    words.reserve(tokens.size());
    for (const Token& token : tokens)
        words.append(token.leading + token.core + token.trailing);
    return words.join(QLatin1Char(' '));
}

}  // namespace TextNormalizer
