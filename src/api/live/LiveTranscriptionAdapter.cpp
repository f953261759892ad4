#include "api/live/LiveAPIServices.h"

#include "models/ModelManaging.h"
#include "textproc/GrammarCorrector.h"

QCoro::Task<QString> LiveTranscriptionAdapter::transcribe(std::vector<float> audio, std::optional<QString> language,
                                                          bool applyGrammarCorrection)
{
    QCoro::Task<QString> recognition = m_models.transcribeLive(std::move(audio), language, std::nullopt);
    QString text = co_await recognition;
    if (!applyGrammarCorrection)
        co_return text;
    QCoro::Task<QString> correction = GrammarCorrector::correct(text, true);
    QString corrected = co_await correction;
    co_return corrected;
}
