#pragma once

#include "dictation/DictationTextPasses.h"

// The live text passes: the grammar checker, the dictionary corrector, the
// shared formatting service and the spoken-form normaliser.
class TextprocDictationPasses final : public DictationTextPasses {
public:
    QCoro::Task<QString> correctGrammar(QString text, bool enabled) override;
    QString correctWithDictionary(const QString& text, const PersonalDictionary& dictionary) override;
    QCoro::Task<QString> format(QString text, QString language, FormattingKind kind) override;
    QString normalize(const QString& text) override;
};
