// The Parakeet adapter of the model manager, over the speech toolkit.
#include "base/WendleLog.h"
#include "cloud/CancellationToken.h"
#include "models/DownloadedModelPaths.h"
#include "models/ModelManager.h"
#include "models/OffThread.h"
#include "models/records/TranscriptionText.h"
#include "models/VocabularyRescoring.h"
#include "transcribe/records/FileTranscriptionEntry.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QTimer>
#include <QUuid>

#include <array>

namespace {

// 16000 samples are taken as one second, the same rate the file and live paths divide by to get
// durations.
constexpr std::size_t kOneSecond = 16000;

// The recogniser never sees less than a second: short clips get leading zeros.
AudioSamples zeroFilled(AudioSamples samples)
{
    // Example: a 4000-sample clip gets 12000 zeros in front, giving 16000 samples; a clip of one
    // second or more is returned unchanged.
    if (samples.size() >= kOneSecond)
        return samples;
    AudioSamples filled(kOneSecond - samples.size(), 0.0f);
    filled.insert(filled.end(), samples.begin(), samples.end());
    return filled;
}

}  // namespace

// Gives the toolkit's short name for each version, used in log lines. A value outside the switch
// gives an empty string.
QString toolkitName(ParakeetVersion version)
{
    switch (version) {
    case ParakeetVersion::tdt06bV2:
        return QStringLiteral("v2");
    case ParakeetVersion::tdt06bV3:
        return QStringLiteral("v3");
    case ParakeetVersion::tdtCtc110m:
        return QStringLiteral("tdtCtc110m");
    }
    return {};
}

// Ids must match exactly. Any other id is logged and treated as v3, so loading and downloading
// still go ahead.
ParakeetVersion ModelManager::parakeetVersion(const QString& modelId)
{
    static constexpr std::array<std::pair<const char*, ParakeetVersion>, 3> versions{{
        {"parakeet-tdt-0.6b-v2", ParakeetVersion::tdt06bV2},
        {"parakeet-tdt-0.6b-v3", ParakeetVersion::tdt06bV3},
        {"parakeet-tdt-ctc-110m", ParakeetVersion::tdtCtc110m},
    }};
    for (const auto& [id, version] : versions) {
        if (modelId == QLatin1String(id))
            return version;
    }
    WendleLog::log(QStringLiteral("Warning: unknown Parakeet model ID '%1', falling back to .v3").arg(modelId));
    return ParakeetVersion::tdt06bV3;
}

QCoro::Task<void> ModelManager::downloadParakeetModel(QString modelId, DownloadProgress progress,
                                                      std::shared_ptr<CancellationToken> cancel)
{
    const ParakeetVersion version = parakeetVersion(modelId);
    WendleLog::log(QStringLiteral("Starting Parakeet download for %1 (%2)").arg(modelId, toolkitName(version)));
    QPointer<ModelManager> self(this);
    // Reports may come from any thread; each is handed to the main thread.
    // One still queued when the download has ended is dropped, so 1.0 stays
    // the last value the caller sees.
    auto ended = std::make_shared<bool>(false);
    // Each report is queued to the manager's thread. At delivery, it is dropped if the manager is
    // gone, no callback was given, or the download has ended.
    std::function<void(double)> report = [self, progress, ended](double fraction) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, progress, ended, fraction] {
                if (self && progress && !*ended)
                    progress(fraction);
            },
            Qt::QueuedConnection);
    };
    co_await m_deps.toolkit->downloadParakeet(version, std::move(report));
    *ended = true;
    if (!self)
        co_return;
    // The toolkit's transfer cannot be stopped: a cancelled one runs to its
    // end and is then not recorded.
    if (cancel && cancel->isCancelled())
        throw ModelError(ModelError::Kind::downloadCancelled);
    // This call is direct, not queued, and reports queued earlier are dropped once ended is set,
    // so 1.0 is the last value the caller sees.
    if (progress)
        progress(1.0);
    // Records a toolkit marker for the model id only after a download that finished without
    // cancellation.
    DownloadedModelPaths::setEntry(m_deps.settings, modelId, DownloadedModelPaths::toolkitMarker(modelId));
    WendleLog::log(QStringLiteral("Parakeet download complete for ") + modelId);
}

QCoro::Task<std::shared_ptr<ParakeetRecogniser>> ModelManager::createParakeetRecogniser(QString modelId)
{
    const ParakeetVersion version = parakeetVersion(modelId);
    WendleLog::log(QStringLiteral("Loading Parakeet %1 (%2)").arg(modelId, toolkitName(version)));
    QPointer<ModelManager> self(this);
    const bool inCache = m_deps.toolkit->hasParakeetModels(version);
    std::shared_ptr<ParakeetRecogniser> recogniser = co_await m_deps.toolkit->loadParakeet(version, inCache);
    // A model that loads without a download record, for example one already in the toolkit's
    // cache, is recorded here too.
    if (self && !downloadedModelPaths().contains(modelId))
        DownloadedModelPaths::setEntry(m_deps.settings, modelId, DownloadedModelPaths::toolkitMarker(modelId));
    co_return recogniser;
}

void ModelManager::releaseParakeetWhenIdle(std::shared_ptr<ParakeetRecogniser> recogniser)
{
    // The recogniser lives on here until dictation and chunks are done with
    // it (or the deadline passes), then frees its resources.
    QPointer<ModelManager> self(this);
    // The lambda captures nothing. Its arguments are copied into the coroutine frame, so the frame
    // stays valid after this method returns.
    auto release = [](QPointer<ModelManager> self, std::shared_ptr<ParakeetRecogniser> recogniser,
                      ModelManagerTiming timing) -> QCoro::Task<void> {
        const QDeadlineTimer deadline(timing.releaseDeadline);
        // Waits while dictation is waiting or a file is being transcribed, up to the release
        // deadline. Cleanup then runs either way, and also at once if the manager is gone.
        while (self && (self->liveDictationWaiting() || self->isFileTranscribing()) && !deadline.hasExpired())
            co_await QCoro::sleepFor(timing.releaseWaitStep);
        QFuture<OffThreadResult<bool>> work = cleanupOffThread(recogniser);
        co_await work;
    };
    // The returned task is not awaited, so this method returns without waiting for the release.
    release(self, std::move(recogniser), m_deps.timing);
}

QCoro::Task<QString> ModelManager::transcribeLiveParakeet(AudioSamples audio, float rms, RecognitionCancel cancel)
{
    QPointer<ModelManager> self(this);
    // Every piece of shared state is copied before the first await, so a model switch during
    // recognition does not change what this call uses.
    const std::shared_ptr<ParakeetRecogniser> recogniser = m_parakeetRecogniser;
    if (!recogniser)
        throw ModelError(ModelError::Kind::noModelLoaded);
    const std::shared_ptr<KeywordSpotter> spotter = m_keywordSpotter;
    const std::shared_ptr<VocabularyRescorer> rescorer = m_vocabularyRescorer;
    const std::optional<VocabularyContext> context = m_vocabularyContext;
    const QString modelLabel = m_loadedModelId.value_or(QStringLiteral("unknown"));
    const std::size_t sampleCount = audio.size();

    // The padded samples are shared, so rescoring reuses the same audio the recogniser heard.
    const auto filled = std::make_shared<const AudioSamples>(zeroFilled(std::move(audio)));
    QFuture<OffThreadResult<ParakeetRecognition>> work = recogniseOffThread(recogniser, filled, cancel);
    const ParakeetRecognition recognition = (co_await work).take();
    QString text = recognition.text.trimmed();
    WendleLog::log(QStringLiteral("Parakeet transcription: \"%1\"").arg(text));
    // Nobody waits for a text cancelled after the recognition: rescoring it is wasted work.
    if (cancel && cancel->load())
        co_return text;

    const bool timingsPresent = recognition.tokenTimings && !recognition.tokenTimings->isEmpty();
    // Rescoring needs a spotter, a rescorer, a vocabulary context, non-empty text and token
    // timings. Without timings, the skip is logged below.
    if (spotter && rescorer && context && !text.isEmpty() && timingsPresent) {
        QFuture<OffThreadResult<VocabularyRescoringOutcome>> rescoring =
            rescoreOffThread(spotter, rescorer, *context, text, *recognition.tokenTimings, filled);
        const VocabularyRescoringOutcome outcome = (co_await rescoring).take();
        text = outcome.text;
        // The correction count is stored only when the rescorer returned one and the manager still
        // exists.
        if (outcome.acceptedCount && self)
            m_lastVocabularyBiasCorrectionCount = *outcome.acceptedCount;
    } else if (spotter && rescorer && !text.isEmpty()) {
        WendleLog::log(QStringLiteral("Vocabulary rescoring skipped: tokenTimings nil or empty"));
    }

    // Text that is empty after trimming and any rescoring is reported, with the language given as
    // "auto".
    if (text.isEmpty() && self) {
        sendTranscriptionEmpty(modelLabel, sampleCount, rms, QStringLiteral("auto"), false, false, false);
    }
    co_return text;
}

QCoro::Task<QList<FileTranscriptionSegment>> ModelManager::transcribeFileParakeet(AudioSamples audio,
                                                                                  double chunkStartTime)
{
    QPointer<ModelManager> self(this);
    std::function<bool()> engineHeld = [this] { return m_parakeetRecogniser != nullptr; };
    co_await acquireForChunk(std::move(engineHeld));
    const std::shared_ptr<ParakeetRecogniser> recogniser = m_parakeetRecogniser;
    // Gives back the chunk slot claimed by acquireForChunk whenever the frame ends, in the same
    // way as the Whisper path's hold.
    struct Hold {
        QPointer<ModelManager> owner;
        int& counter;
        ~Hold()
        {
            if (owner)
                --counter;
        }
    } hold{self, m_runningChunks};

    const std::size_t sampleCount = audio.size();
    // An empty chunk returns no segments before any level is measured.
    if (sampleCount == 0 || TranscriptionText::rootMeanSquare(audio) < TranscriptionText::kSilenceThreshold)
        co_return {};
    auto filled = std::make_shared<const AudioSamples>(zeroFilled(std::move(audio)));
    QFuture<OffThreadResult<ParakeetRecognition>> work = recogniseOffThread(recogniser, std::move(filled));
    const ParakeetRecognition recognition = (co_await work).take();
    const QString text = recognition.text.trimmed();
    if (text.isEmpty())
        co_return {};
    FileTranscriptionSegment segment;
    segment.id = QUuid::createUuid();
    segment.startTime = chunkStartTime;
    // The end time uses the unpadded sample count, so zeros added for short clips do not stretch
    // the segment. Example: 8000 samples starting at 120 s span 120–120.5 s.
    segment.endTime = chunkStartTime + double(sampleCount) / 16000.0;
    segment.text = text;
    segment.originalText = text;
    co_return QList<FileTranscriptionSegment>{segment};
}
