#include "cloud/TranscriptCleanup.h"

#include <QRegularExpression>

QString cleanTranscription(const QString& text)
{
    static const QRegularExpression specialTokens(QStringLiteral("<\\|[^|]*\\|>"));
    static const QRegularExpression oneWordTags(QStringLiteral("\\[\\w+\\]"),
                                                QRegularExpression::UseUnicodePropertiesOption);
    QString out = text;
    out.remove(specialTokens);
    out.remove(oneWordTags);
    return out.trimmed();
}
