// Chunks of longer recordings (files, meetings) on the shared recogniser.
#include "base/WendleLog.h"
#include "models/ModelManager.h"
#include "models/OffThread.h"
#include "models/WhisperSegments.h"
#include "models/records/TranscriptionText.h"
#include "models/records/ModelCatalog.h"
#include "transcribe/records/FileTranscriptionEntry.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QTimer>
#include <QUuid>

namespace {

// Each segment gets a fresh UUID, and originalText starts equal to text, so later edits to text
// still leave the recogniser's own output in originalText.
FileTranscriptionSegment makeSegment(double start, double end, const QString& text)
{
    FileTranscriptionSegment segment;
    segment.id = QUuid::createUuid();
    segment.startTime = start;
    segment.endTime = end;
    segment.text = text;
    segment.originalText = text;
    return segment;
}

// Sums the text lengths of the kept segments. The Whisper retry compares these totals to choose
// between its two passes, so a pass with fewer but longer segments can still win.
qsizetype characterCount(const QList<FileTranscriptionSegment>& segments)
{
    qsizetype count = 0;
    for (const FileTranscriptionSegment& segment : segments)
        count += segment.text.size();
    return count;
}

// Releases one running-chunk count when the chunk's frame ends.
class ChunkHold {
public:
    // The constructor does not raise the counter: acquireForChunk has already counted this chunk
    // in m_runningChunks, and the hold only gives that count back when the coroutine frame ends,
    // on return or on exception.
    ChunkHold(QPointer<ModelManager> owner, int& counter) : m_owner(std::move(owner)), m_counter(counter) {}
    ~ChunkHold()
    {
        // The counter is a reference into the manager, so it is decremented only while the
        // QPointer shows the manager still exists.
        if (m_owner)
            --m_counter;
    }
    ChunkHold(const ChunkHold&) = delete;
    ChunkHold& operator=(const ChunkHold&) = delete;

private:
    QPointer<ModelManager> m_owner;
    int& m_counter;
};

}  // namespace

// Waits, polling every chunkWaitStep, until no live dictation is announced, then claims a chunk
// slot by raising m_runningChunks. The caller must give the slot back, as the chunk paths below do
// with a hold object. engineHeld is checked on every round, so unloading the engine during the
// wait ends it with noModelLoaded.
QCoro::Task<void> ModelManager::acquireForChunk(std::function<bool()> engineHeld)
{
    QPointer<ModelManager> self(this);
    const QDeadlineTimer deadline(m_deps.timing.chunkDeadline);
    while (!deadline.hasExpired()) {
        if (!engineHeld())
            throw ModelError(ModelError::Kind::noModelLoaded);
        // No co_await lies between this check and the increment, so a dictation cannot announce
        // itself between them.
        if (m_liveTranscriptions == 0) {
            ++m_runningChunks;
            co_return;
        }
        co_await QCoro::sleepFor(m_deps.timing.chunkWaitStep);
        // The manager may be destroyed during the sleep. engineHeld reads members through this, so
        // the pointer check has to run before the loop calls it again.
        if (!self)
            throw ModelError(ModelError::Kind::noModelLoaded);
    }
    // A dictation kept the recogniser for the whole wait: say so, rather than
    // claiming that nothing is loaded.
    throw ModelError(ModelError::Kind::recogniserBusy);
}

QCoro::Task<QList<FileTranscriptionSegment>> ModelManager::transcribeFile(AudioSamples audio,
                                                                          std::optional<QString> language,
                                                                          std::optional<PromptTokens> promptTokens,
                                                                          double chunkStartTime)
{
    // The id is copied at the start, so the dispatch below and the Whisper path's language choice
    // both use the same model even if another one loads meanwhile.
    const std::optional<QString> modelId = m_loadedModelId;
    const std::optional<ModelInfo> info = modelId ? ModelCatalog::model(*modelId) : std::nullopt;
    // Parakeet and cloud models are chosen by their catalogue runtime. Everything else goes to the
    // Whisper path, including no loaded id and an id missing from the catalogue; there,
    // acquireForChunk throws noModelLoaded if no Whisper model is held.
    if (info && info->runtime == ModelRuntime::parakeet)
        co_return co_await transcribeFileParakeet(std::move(audio), chunkStartTime);
    if (info && info->runtime == ModelRuntime::cloudTranscription)
        co_return co_await transcribeFileCloud(std::move(audio), std::move(language), chunkStartTime);
    co_return co_await transcribeFileWhisper(std::move(audio), std::move(language), std::move(promptTokens),
                                             chunkStartTime, modelId);
}

QCoro::Task<QList<FileTranscriptionSegment>> ModelManager::transcribeFileWhisper(
    AudioSamples audio, std::optional<QString> language, std::optional<PromptTokens> promptTokens,
    double chunkStartTime, std::optional<QString> modelId)
{
    QPointer<ModelManager> self(this);
    std::function<bool()> engineHeld = [this] { return m_whisperModel != nullptr; };
    co_await acquireForChunk(std::move(engineHeld));
    // The chunk keeps its own reference: an unload meanwhile does not stop it.
    const std::shared_ptr<const WhisperModel> model = m_whisperModel;
    // The hold is created straight after the slot is claimed, so the silence return, both passes
    // and any exception all release it.
    ChunkHold hold(self, m_runningChunks);

    const float rms = TranscriptionText::rootMeanSquare(audio);
    // A silent chunk returns no segments. It still holds its slot while it is measured.
    if (rms < TranscriptionText::kSilenceThreshold)
        co_return {};

    const std::optional<QString> code = effectiveLanguage(language, modelId, false);
    const std::size_t sampleCount = audio.size();
    WhisperDecoding firstDecoding{code, promptTokens};
    // Passing the lvalue audio gives the first pass a copy, which leaves the samples here for a
    // possible retry. The retry then moves them.
    const FilePassResult first = co_await runFileTranscription(model, audio, std::move(firstDecoding), chunkStartTime);
    const bool usedPromptTokens = promptTokens && !promptTokens->isEmpty();
    // A second pass runs only when dictionary biasing was used and the first pass either produced
    // nothing or left empty segments between others. Example: prompt tokens present and three
    // segments with an empty middle one means a retry. Without prompt tokens, the first result is
    // returned even when it is empty.
    if (!usedPromptTokens || (!first.segments.isEmpty() && !first.hasEmptyIntermediateSegments))
        co_return first.segments;

    const QString reason = first.hasEmptyIntermediateSegments ? QStringLiteral("Empty Intermediate Segments")
                                                              : QStringLiteral("Empty File Chunk");
    WendleLog::log(reason + QStringLiteral(" with prompt tokens — retrying without dictionary biasing"));
    WhisperDecoding retryDecoding{code, std::nullopt};
    const FilePassResult retry =
        co_await runFileTranscription(model, std::move(audio), std::move(retryDecoding), chunkStartTime);
    const qsizetype firstChars = characterCount(first.segments);
    const qsizetype retryChars = characterCount(retry.segments);
    // The manager may have gone during the two passes, so the telemetry call and its
    // m_loadedModelId read are guarded.
    if (self) {
        sendTranscriptionEmpty(m_loadedModelId.value_or(QStringLiteral("unknown")), sampleCount, rms,
                               code.value_or(QStringLiteral("auto")), true, true, retryChars > firstChars);
    }
    // Only strictly more text replaces the biased result. Example: 120 characters against 120
    // keeps the first pass; 130 against 120 returns the retry.
    if (retryChars > firstChars) {
        WendleLog::log(QStringLiteral("Retry recovered more text (%1 vs %2 chars, %3 vs %4 segments)")
                           .arg(retryChars)
                           .arg(firstChars)
                           .arg(retry.segments.size())
                           .arg(first.segments.size()));
        co_return retry.segments;
    }
    WendleLog::log(QStringLiteral("Retry did not recover additional segments — using original result"));
    co_return first.segments;
}

QCoro::Task<ModelManager::FilePassResult> ModelManager::runFileTranscription(std::shared_ptr<const WhisperModel> model,
                                                                             AudioSamples audio,
                                                                             WhisperDecoding decoding,
                                                                             double chunkStartTime)
{
    QFuture<OffThreadResult<QList<WhisperResult>>> work = transcribeOffThread(model, std::move(audio), decoding);
    const QList<WhisperResult> results = (co_await work).take();

    const QList<WhisperSegment> segments = segmentsLoggingConfidence(results);

    FilePassResult pass;
    QStringList rawTexts;
    for (const WhisperSegment& segment : segments) {
        rawTexts.append(segment.text);
        // A segment whose cleaned text is blank is dropped from the result. Its raw text is still
        // kept in rawTexts for the empty-intermediate check below.
        const QString text = TranscriptionText::cleanTranscription(segment.text);
        if (!text.trimmed().isEmpty())
            pass.segments.append(makeSegment(chunkStartTime + segment.start, chunkStartTime + segment.end, text));
    }
    pass.hasEmptyIntermediateSegments = TranscriptionText::hasEmptyIntermediateSegments(rawTexts);
    if (pass.hasEmptyIntermediateSegments) {
        // The count shown is the number of segments dropped after cleaning, out of all the
        // segments the recogniser returned.
        WendleLog::log(QStringLiteral("Warning: %1 of %2 segments produced no text — possible speech loss")
                           .arg(segments.size() - pass.segments.size())
                           .arg(segments.size()));
    }
    co_return pass;
}

QCoro::Task<QList<FileTranscriptionSegment>> ModelManager::transcribeFileCloud(AudioSamples audio,
                                                                               std::optional<QString> language,
                                                                               double chunkStartTime)
{
    QPointer<ModelManager> self(this);
    const std::optional<ModelInfo> info = m_loadedModelId ? ModelCatalog::model(*m_loadedModelId) : std::nullopt;
    // The loaded model is looked up again here, so a call when no cloud model is loaded throws
    // noModelLoaded instead of sending a request.
    if (!info || info->runtime != ModelRuntime::cloudTranscription)
        throw ModelError(ModelError::Kind::noModelLoaded);
    // Silence is checked before the slot is claimed, so a silent chunk never waits behind a
    // dictation.
    if (TranscriptionText::rootMeanSquare(audio) < TranscriptionText::kSilenceThreshold)
        co_return {};

    // A cloud model holds no local engine, so the wait can only end when dictation frees the
    // recogniser or the deadline passes.
    std::function<bool()> always = [] { return true; };
    co_await acquireForChunk(std::move(always));
    ChunkHold hold(self, m_runningChunks);
    // 16000 samples count as one second. Example: 48000 samples give 3.0 s, and the single segment
    // below spans the whole chunk from its start.
    const double duration = double(audio.size()) / 16000.0;
    // A file's chunks end with their transcription, which stops them itself.
    QCoro::Task<QString> request =
        m_deps.cloud->transcribe(std::move(audio), info->id, std::move(language), RecognitionCancel());
    const QString text = co_await request;
    // A blank reply yields no segments rather than an empty one.
    if (text.trimmed().isEmpty())
        co_return {};
    co_return QList<FileTranscriptionSegment>{makeSegment(chunkStartTime, chunkStartTime + duration, text)};
}
