/*
 * Adapts the dictation text-pass interface to the textproc services. Each method hands its text to
 * exactly one service: grammar and formatting are awaited coroutines, while the dictionary and
 * spoken-form passes run synchronously.
 */
#include "dictation/TextprocDictationPasses.h"

#include "textproc/DictionaryCorrector.h"
#include "textproc/FormattingService.h"
#include "textproc/GrammarCorrector.h"
#include "textproc/TextNormalizer.h"

QCoro::Task<QString> TextprocDictationPasses::correctGrammar(QString text, bool enabled)
{
    co_return co_await GrammarCorrector::correct(std::move(text), enabled);
}

QString TextprocDictationPasses::correctWithDictionary(const QString& text, const PersonalDictionary& dictionary)
{
    // Prepared anew for every dictation, so an edited dictionary applies at once.
    return DictionaryCorrector::correct(text, DictionaryCorrector::PreparedDictionary::prepare(dictionary));
}

QCoro::Task<QString> TextprocDictationPasses::format(QString text, QString language, FormattingKind kind)
{
    // Every call goes through the one process-wide formatting service, not a formatter owned by
    // this object.
    co_return co_await FormattingService::shared().format(std::move(text), std::move(language), kind);
}

QString TextprocDictationPasses::normalize(const QString& text)
{
    return TextNormalizer::normalize(text);
}
