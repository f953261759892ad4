#pragma once

#include <QList>
#include <QString>

// Rewrites spoken forms in dictated English into written ones: e-mail
// addresses, dollar amounts, clock times and month-day dates. Words that no
// rule claims come back exactly as they were.
namespace TextNormalizer {

QString normalize(const QString& text);

// One space-separated word with its edge punctuation peeled off.
struct Token {
    QString leading;
    QString core;
    QString trailing;
    bool operator==(const Token&) const = default;
};

QList<Token> tokenize(const QString& text);
Token decompose(const QString& word);

// 1500 → "1,500".
QString grouped(qint64 value);

}  // namespace TextNormalizer
