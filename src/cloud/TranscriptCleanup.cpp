/*
 * Removes every <|...|> token and every bracketed single word, then trims both ends. So "<|en|> Hi
 * [MUSIC] there " becomes "Hi  there", with the inner double space kept.
 */
#include "cloud/TranscriptCleanup.h"

#include <QRegularExpression>

QString cleanTranscription(const QString& text)
{
    static const QRegularExpression specialTokens(QStringLiteral(R"(<\|[^|]*\|>)"));
    static const QRegularExpression oneWordTags(QStringLiteral(R"(\[\w+\])"),
                                                QRegularExpression::UseUnicodePropertiesOption);
    QString out = text;
    out.remove(specialTokens);
    out.remove(oneWordTags);
    return out.trimmed();
}
