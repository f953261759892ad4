/*
 * Transcribes API audio through the model manager, passing no prompt, then optionally runs the
 * text through the grammar corrector, while honouring the request's cancellation.
 */
#include "api/live/LiveAPIServices.h"

#include "models/ModelManaging.h"
#include "textproc/GrammarCorrector.h"

QCoro::Task<QString> LiveTranscriptionAdapter::transcribe(std::vector<float> audio, std::optional<QString> language,
                                                          bool applyGrammarCorrection,
                                                          std::shared_ptr<APIWork::Cancellation> cancellation)
{
    // The recogniser polls the flag; the cancellation it lies in stays alive with it.
    const RecognitionCancel cancel(cancellation, &cancellation->flag());
    QCoro::Task<QString> recognition = m_models.transcribeLive(std::move(audio), language, std::nullopt, cancel);
    QString text = co_await recognition;
    // A request cancelled during recognition skips correction and returns the uncorrected text.
    if (!applyGrammarCorrection || cancellation->isCancelled())
        co_return text;
    QCoro::Task<QString> correction = GrammarCorrector::correct(text, true);
    QString corrected = co_await correction;
    co_return corrected;
}
