/*
 * Trims and compares personal-dictionary words. Trimming stops at line breaks. Case-insensitive
 * comparison lowercases and then decomposes both words, so composed and decomposed accents compare
 * equal.
 */
#include "textproc/records/DictionaryWords.h"

namespace DictionaryWords {

bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmedHorizontally(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isHorizontalSpace(text.at(begin)))
        ++begin;
    while (end > begin && isHorizontalSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

bool isBlank(const QString& text)
{
    return trimmedHorizontally(text).isEmpty();
}

QString caseFoldKey(const QString& word)
{
    // Lowercasing comes first and form D second, so "É" and "e" followed by a combining acute give
    // the same key.
    return word.toLower().normalized(QString::NormalizationForm_D);
}

bool equalIgnoringCase(const QString& a, const QString& b)
{
    return caseFoldKey(a) == caseFoldKey(b);
}

}  // namespace DictionaryWords
