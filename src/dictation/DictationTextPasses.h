#pragma once

#include "textproc/FormattingKind.h"

#include <QCoroTask>
#include <QString>

struct PersonalDictionary;

// The passes a recognised text goes through before delivery. Each falls back
// to its input and never fails.
class DictationTextPasses {
public:
    virtual ~DictationTextPasses() = default;

    // Fillers, stutters and grammar; the text unchanged when not enabled.
    virtual QCoro::Task<QString> correctGrammar(QString text, bool enabled) = 0;
    // Words and pairs corrected toward the personal dictionary.
    virtual QString correctWithDictionary(const QString& text, const PersonalDictionary& dictionary) = 0;
    virtual QCoro::Task<QString> format(QString text, QString language, FormattingKind kind) = 0;
    // Spoken forms (addresses, money, times, dates) written out.
    virtual QString normalize(const QString& text) = 0;
};
