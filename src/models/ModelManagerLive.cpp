// Live dictation: one finished recording to text with whatever is loaded.
#include "base/WendleLog.h"
#include "models/ModelManager.h"
#include "models/OffThread.h"
#include "models/WhisperSegments.h"
#include "models/records/TranscriptionText.h"
#include "models/records/ModelCatalog.h"

#include <QCoroFuture>
#include <QCoroTimer>

#include <algorithm>
#include <cmath>

namespace {

// Holds a counter up for the lifetime of a coroutine frame, whichever way it ends.
class CounterHold {
public:
    // Unlike the chunk hold, this hold raises the counter itself, so the count lasts exactly as
    // long as the coroutine frame.
    explicit CounterHold(QPointer<ModelManager> owner, int& counter) : m_owner(std::move(owner)), m_counter(counter)
    {
        ++m_counter;
    }
    ~CounterHold()
    {
        if (m_owner)
            --m_counter;
    }
    CounterHold(const CounterHold&) = delete;
    CounterHold& operator=(const CounterHold&) = delete;

private:
    QPointer<ModelManager> m_owner;
    int& m_counter;
};

// Upper-cases the first character of each space-separated word. Example: "empty result" becomes
// "Empty Result"; runs of spaces produce empty words, which are left alone.
QString capitalisedWords(const QString& text)
{
    QStringList words = text.split(QLatin1Char(' '));
    for (QString& word : words) {
        if (!word.isEmpty())
            word[0] = word[0].toUpper();
    }
    return words.join(QLatin1Char(' '));
}

// Logs the recording's level and returns its RMS.
float logAudioDiagnostics(const AudioSamples& audio)
{
    const float rms = TranscriptionText::rootMeanSquare(audio);
    float peak = 0.0f;
    // The peak is the largest absolute sample value, logged next to the RMS.
    for (float s : audio)
        peak = std::max(peak, std::fabs(s));
    WendleLog::log(QStringLiteral("Transcribing %1 samples (%2s) — maxAmp=%3 rms=%4")
                       .arg(audio.size())
                       .arg(double(audio.size()) / 16000.0, 0, 'f', 1)
                       .arg(double(peak), 0, 'f', 4)
                       .arg(double(rms), 0, 'f', 4));
    return rms;
}

// Carries the samples back from the worker together with their RMS, so one move each way is
// enough.
struct MeasuredAudio {
    AudioSamples samples;
    float rms = 0.0f;
};

// Measured on a worker, not the window thread: a recording handed in over
// the local API may hold an hour of samples. They travel there and back by
// move.
QFuture<OffThreadResult<MeasuredAudio>> measureOffThread(AudioSamples audio)
{
    return runOffThread([audio = std::move(audio)]() mutable {
        const float rms = logAudioDiagnostics(audio);
        return MeasuredAudio{std::move(audio), rms};
    });
}

}  // namespace

QCoro::Task<QString> ModelManager::transcribeLive(AudioSamples audio, std::optional<QString> language,
                                                  std::optional<PromptTokens> promptTokens, RecognitionCancel cancel)
{
    // A null token never counts as cancelled. Only a present token whose flag is set does.
    const auto cancelled = [&cancel] { return cancel && cancel->load(); };
    QPointer<ModelManager> self(this);
    // Reset first, so any path that does no vocabulary rescoring leaves the count at zero.
    m_lastVocabularyBiasCorrectionCount = 0;
    // While this count is above zero, acquireForChunk grants no new chunk slots. Chunks already
    // running are waited for just below.
    CounterHold announced(self, m_liveTranscriptions);

    // Chunks that already hold the recogniser finish first; no new one starts
    // while this dictation is announced.
    while (self && m_runningChunks > 0 && !cancelled())
        co_await QCoro::sleepFor(m_deps.timing.liveWaitStep);
    // A cancel or the manager's destruction during the wait returns empty text without measuring
    // or transcribing.
    if (!self || cancelled())
        co_return QString();

    QFuture<OffThreadResult<MeasuredAudio>> measuring = measureOffThread(std::move(audio));
    OffThreadResult<MeasuredAudio> measuredResult = co_await measuring;
    MeasuredAudio measured = measuredResult.take();
    // The samples come back from the worker and are moved into audio again for the recognisers
    // below.
    audio = std::move(measured.samples);
    const float rms = measured.rms;
    // Silence is checked before the model lookup, so silent audio returns empty text even when no
    // model is loaded.
    if (rms < TranscriptionText::kSilenceThreshold) {
        WendleLog::log(QStringLiteral("Audio below silence threshold (rms=%1) — skipping transcription")
                           .arg(double(rms), 0, 'f', 4));
        co_return QString();
    }

    const std::optional<ModelInfo> info = m_loadedModelId ? ModelCatalog::model(*m_loadedModelId) : std::nullopt;
    if (!info)
        throw ModelError(ModelError::Kind::noModelLoaded);

    if (info->runtime == ModelRuntime::parakeet) {
        QCoro::Task<QString> recognition = transcribeLiveParakeet(std::move(audio), rms, cancel);
        QString text = co_await recognition;
        co_return text;
    }

    if (info->runtime == ModelRuntime::cloudTranscription) {
        const std::size_t sampleCount = audio.size();
        QCoro::Task<QString> request = m_deps.cloud->transcribe(std::move(audio), info->id, language, cancel);
        const QString text = co_await request;
        // Only a reply that is blank after trimming is reported as empty.
        if (self && text.trimmed().isEmpty()) {
            sendTranscriptionEmpty(info->id, sampleCount, rms, language.value_or(QStringLiteral("auto")), false,
                                   false, false);
        }
        co_return text;
    }

    // A local shared reference keeps the model alive through both passes, even if it is unloaded
    // meanwhile.
    const std::shared_ptr<const WhisperModel> model = m_whisperModel;
    if (!model)
        throw ModelError(ModelError::Kind::noModelLoaded);

    const std::optional<QString> code = effectiveLanguage(language, info->id, true);
    if (promptTokens)
        WendleLog::log(QStringLiteral("Using %1 prompt tokens from personal dictionary").arg(promptTokens->size()));
    // An empty token list counts as unbiased, so no retry can follow.
    const bool usedPromptTokens = promptTokens && !promptTokens->isEmpty();
    const std::size_t sampleCount = audio.size();
    const QString languageLabel = code.value_or(QStringLiteral("auto"));

    // The samples are kept for a second pass only when the dictionary biased the first.
    AudioSamples firstAudio;
    // The samples are copied only when a retry may need them; otherwise they are moved into the
    // first pass.
    if (usedPromptTokens)
        firstAudio = audio;
    else
        firstAudio = std::move(audio);
    WhisperDecoding firstDecoding{code, promptTokens, cancel};
    const WhisperPassResult first =
        co_await runWhisperTranscription(model, std::move(firstAudio), std::move(firstDecoding));
    // A non-empty result with no empty segments between others is returned at once, with no
    // telemetry.
    if (!first.text.isEmpty() && !first.hasEmptyIntermediateSegments)
        co_return first.text;

    // Without biasing there is no retry. Only fully empty text is reported; a result with empty
    // intermediate segments is returned as it is.
    if (!usedPromptTokens) {
        if (self && first.text.isEmpty())
            sendTranscriptionEmpty(info->id, sampleCount, rms, languageLabel, false, false, false);
        co_return first.text;
    }

    const QString reason = first.hasEmptyIntermediateSegments ? QStringLiteral("empty intermediate segments")
                                                              : QStringLiteral("empty result");
    WendleLog::log(capitalisedWords(reason) +
                   QStringLiteral(" with prompt tokens — retrying without dictionary biasing"));
    WhisperDecoding retryDecoding{code, std::nullopt, cancel};
    const WhisperPassResult retry =
        co_await runWhisperTranscription(model, std::move(audio), std::move(retryDecoding));
    // The id is read after both passes, and "unknown" is used if the manager is gone or nothing is
    // loaded.
    const QString modelLabel = self && m_loadedModelId ? *m_loadedModelId : QStringLiteral("unknown");
    // The retry wins only with strictly more characters. Example: 40 against 40 keeps the first
    // pass.
    if (retry.text.size() > first.text.size()) {
        WendleLog::log(QStringLiteral("Retry recovered more text (%1 vs %2 chars)")
                           .arg(retry.text.size())
                           .arg(first.text.size()));
        if (self)
            sendTranscriptionEmpty(modelLabel, sampleCount, rms, languageLabel, true, true, true);
        co_return retry.text;
    }
    WendleLog::log(QStringLiteral("Retry did not recover additional text — using original result"));
    if (self)
        sendTranscriptionEmpty(modelLabel, sampleCount, rms, languageLabel, true, true, false);
    co_return first.text;
}

QCoro::Task<ModelManager::WhisperPassResult> ModelManager::runWhisperTranscription(
    std::shared_ptr<const WhisperModel> model, AudioSamples audio, WhisperDecoding decoding)
{
    QFuture<OffThreadResult<QList<WhisperResult>>> work = transcribeOffThread(model, std::move(audio), decoding);
    const QList<WhisperResult> results = (co_await work).take();

    if (decoding.language) {
        WendleLog::log(QStringLiteral("Transcribed with language: ") + *decoding.language);
    } else {
        WendleLog::log(QStringLiteral("Transcribed with auto-detect — detected language: ") +
                       (results.isEmpty() ? QStringLiteral("unknown") : results.first().language));
    }

    const QList<WhisperSegment> segments = segmentsLoggingConfidence(results);

    QStringList rawTexts;
    for (const WhisperSegment& segment : segments)
        rawTexts.append(segment.text);
    WhisperPassResult pass;
    pass.hasEmptyIntermediateSegments = TranscriptionText::hasEmptyIntermediateSegments(rawTexts);
    if (pass.hasEmptyIntermediateSegments) {
        // Counts raw segments that clean to nothing, which is the number given in the warning.
        const auto empty = std::count_if(rawTexts.cbegin(), rawTexts.cend(), [](const QString& text) {
            return TranscriptionText::cleanTranscription(text).isEmpty();
        });
        WendleLog::log(QStringLiteral("Warning: %1 of %2 segments produced no text — possible speech loss")
                           .arg(empty)
                           .arg(rawTexts.size()));
    }

    QStringList resultTexts;
    // Segment texts within one result are joined with no separator, results are joined by a space,
    // and the whole string is cleaned once.
    for (const WhisperResult& result : results) {
        QString text;
        for (const WhisperSegment& segment : result.segments)
            text += segment.text;
        resultTexts.append(text);
    }
    const QString raw = resultTexts.join(QLatin1Char(' '));
    WendleLog::log(QStringLiteral("Raw transcription: \"%1\"").arg(raw));
    pass.text = TranscriptionText::cleanTranscription(raw);
    WendleLog::log(QStringLiteral("Cleaned transcription: \"%1\"").arg(pass.text));
    co_return pass;
}

std::optional<PromptTokens> ModelManager::tokenizeDictionary(const PersonalDictionary& dictionary)
{
    // No Whisper model or an empty dictionary gives no prompt, so the caller decodes without
    // biasing.
    if (!m_whisperModel || dictionary.entries.isEmpty())
        return std::nullopt;
    QStringList words;
    for (const auto& entry : dictionary.entries)
        words.append(entry.word);
    // The words are joined with ", " after a leading space. Example: entries "Wendle" and "Qt" are
    // encoded as " Wendle, Qt".
    const std::optional<QList<int>> encoded = m_whisperModel->encode(QLatin1Char(' ') + words.join(QStringLiteral(", ")));
    if (!encoded)
        return std::nullopt;
    const int specialBegin = m_whisperModel->specialTokenBegin();
    PromptTokens tokens;
    for (int id : *encoded) {
        // Ids at or above the model's first special token are dropped, so only ordinary text
        // tokens reach the prompt.
        if (id < specialBegin)
            tokens.append(id);
    }
    constexpr qsizetype kLimit = 111;
    if (tokens.size() > kLimit) {
        WendleLog::log(QStringLiteral("Dictionary prompt tokens (%1) exceed limit (%2), truncating")
                           .arg(tokens.size())
                           .arg(kLimit));
        // The first 111 tokens are kept, so words late in the dictionary are the ones cut off.
        tokens.resize(kLimit);
        return tokens;
    }
    WendleLog::log(QStringLiteral("Dictionary tokenized: %1 words → %2 tokens").arg(dictionary.entries.size()).arg(tokens.size()));
    return tokens;
}
