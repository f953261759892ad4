/*
 * Implements the speech toolkit on the parakeet engine. A checkpoint is installed (fetched and
 * converted) when needed, then loaded on a worker thread into a shared slot that the coroutine
 * reads once the work completes. The loaded model is shared as a const pointer by the recogniser,
 * CTC tokenizer and keyword spotter wrappers. The recogniser and the spotter each own a thread
 * pool and take a mutex around each call. loadCtcTokenizer never installs, so it relies on the
 * converted CTC file already being present, for example after loadCtcModels.
 */
#include "models/LiveSpeechToolkit.h"

#include "base/WendleLog.h"
#include "engines/parakeet/ConvertedFile.h"
#include "engines/parakeet/EngineError.h"
#include "engines/parakeet/ModelInstall.h"
#include "engines/parakeet/TransducerModel.h"
#include "engines/parakeet/VocabularyBiasing.h"
#include "engines/whisper/Ops.h"
#include "engines/whisper/ThreadPool.h"
#include "engines/whisper/WhisperEngine.h"
#include "models/LiveDiarizer.h"
#include "models/ModelError.h"
#include "models/OffThread.h"
#include "models/QtHttpFetcher.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <mutex>

namespace wp = wendle::parakeet;
namespace ww = wendle::whisper;

namespace {

// A loaded recogniser: one model, one pool, one recognition at a time.
class LiveParakeetRecogniser : public ParakeetRecogniser {
public:
    // Each recogniser builds its own pool with the configured thread count, so recognisers never
    // share workers.
    LiveParakeetRecogniser(std::shared_ptr<const wp::TransducerModel> model, int threads)
        : m_model(std::move(model)), m_pool(std::make_unique<ww::ThreadPool>(threads))
    {
    }

    // Reports 0 after cleanup() has released the model.
    int decoderLayerCount() const override { return m_model ? m_model->config().transducer.predictionLayers : 0; }

    // The int argument is ignored. The lock means a second transcription waits for the first, and
    // after cleanup() each call throws noModelLoaded.
    ParakeetRecognition transcribe(const AudioSamples& samples, int, const std::atomic<bool>* cancel) override
    {
        const std::lock_guard lock(m_mutex);
        if (!m_model)
            throw ModelError(ModelError::Kind::noModelLoaded);
        const wp::Recognition recognition = m_model->recognise(samples, *m_pool, cancel);
        ParakeetRecognition out;
        out.text = QString::fromStdString(recognition.text);
        QList<TokenTiming> timings;
        // Tokens are copied in the engine's order, keeping id, start, end and confidence for the
        // rescorer.
        for (const wp::RecognisedToken& token : recognition.tokens)
            timings.append(TokenTiming{QString::fromStdString(token.text), token.id, token.start, token.end,
                                       token.confidence});
        out.tokenTimings = timings;
        return out;
    }

    // Taking the same lock means cleanup waits for a running transcription; only this recogniser's
    // reference is dropped, so other holders keep the model.
    void cleanup() override
    {
        const std::lock_guard lock(m_mutex);
        m_pool.reset();
        m_model.reset();
    }

private:
    std::mutex m_mutex;
    std::shared_ptr<const wp::TransducerModel> m_model;
    std::unique_ptr<ww::ThreadPool> m_pool;
};

// Carries the loaded model through the CtcModels interface; makeKeywordSpotter gets it back with a
// dynamic_cast.
struct LiveCtcModels : CtcModels {
    std::shared_ptr<const wp::TransducerModel> model;
};

class LiveCtcTokenizer : public CtcTokenizer {
public:
    explicit LiveCtcTokenizer(std::shared_ptr<const wp::TransducerModel> model) : m_model(std::move(model)) {}
    QList<int> encode(const QString& text) const override
    {
        const std::vector<int> ids = m_model->tokenizer().encode(text.toStdString());
        return QList<int>(ids.cbegin(), ids.cend());
    }

private:
    std::shared_ptr<const wp::TransducerModel> m_model;
};

// The CTC head's log-probabilities over the samples the recogniser heard.
class LiveKeywordSpotter : public KeywordSpotter {
public:
    LiveKeywordSpotter(std::shared_ptr<const wp::TransducerModel> model, int threads)
        : m_model(std::move(model)), m_pool(threads)
    {
    }

    // Finding the terms is the rescorer's work (it knows the transcript's
    // timings); the spotter gives it the frames to look in.
    KeywordSpotting spotWithLogProbabilities(const AudioSamples& samples, const VocabularyContext&,
                                             std::optional<double>) override
    {
        const std::lock_guard lock(m_mutex);
        // Each row of the result is one audio frame, holding `width` log-probabilities, one per
        // CTC class.
        const wp::Frames rows = m_model->ctcLogProbabilities(samples, m_pool);
        KeywordSpotting spotting;
        spotting.frameDuration = m_model->frameDuration();
        spotting.logProbabilities.reserve(std::size_t(rows.count));
        // Every frame row becomes its own vector; for example, 3 frames of width 5 give 3 vectors
        // of 5 values.
        for (int r = 0; r < rows.count; ++r)
            spotting.logProbabilities.emplace_back(rows.row(r), rows.row(r) + rows.width);
        return spotting;
    }

private:
    std::mutex m_mutex;
    std::shared_ptr<const wp::TransducerModel> m_model;
    ww::ThreadPool m_pool;
};

class LiveRescorer : public VocabularyRescorer {
public:
    explicit LiveRescorer(VocabularyContext context) : m_context(std::move(context)) {}

    Rescoring rescore(const QString& text, const QList<TokenTiming>& timings, const KeywordSpotting& spotting,
                      double biasWeight, double timeMargin, double minimumSimilarity) override
    {
        // With no frames there is nothing to match against, so the text comes back unchanged with
        // zero replacements.
        if (spotting.logProbabilities.empty())
            return Rescoring{text, 0, false};
        std::vector<wp::BiasingToken> tokens;
        for (const TokenTiming& t : timings)
            tokens.push_back(wp::BiasingToken{t.tokenId, t.token.toStdString(), t.startTime, t.endTime, t.confidence});
        std::vector<wp::BiasingTerm> terms;
        // Terms keep their precomputed CTC token ids, and a term with no aliases contributes an
        // empty alias list.
        for (const VocabularyTerm& term : m_context.terms) {
            wp::BiasingTerm converted{term.text.toStdString(), {}, {term.ctcTokenIds.cbegin(), term.ctcTokenIds.cend()}};
            for (const QString& alias : term.aliases.value_or(QStringList()))
                converted.aliases.push_back(alias.toStdString());
            terms.push_back(std::move(converted));
        }
        // Thresholds come from the vocabulary context, while bias weight and time margin come from
        // each call. minimumSimilarity is also passed to rescoreTranscript alongside the context's
        // minSimilarity.
        wp::BiasingParameters parameters;
        parameters.alpha = m_context.alpha;
        parameters.minCtcScore = m_context.minCtcScore;
        parameters.minSimilarity = m_context.minSimilarity;
        parameters.minCombinedConfidence = m_context.minCombinedConfidence;
        parameters.minTermLength = m_context.minTermLength;
        parameters.biasWeight = biasWeight;
        parameters.timeMargin = timeMargin;
        // NeMo's CTC heads put the blank after the vocabulary.
        parameters.blank = int(spotting.logProbabilities.front().size()) - 1;
        parameters.frameDuration = spotting.frameDuration;
        const wp::BiasingResult result = wp::rescoreTranscript(text.toStdString(), tokens, spotting.logProbabilities,
                                                               terms, parameters, minimumSimilarity);
        // The applied flag is true only when at least one replacement was made.
        return Rescoring{QString::fromStdString(result.text), result.replacements, result.replacements > 0};
    }

private:
    VocabularyContext m_context;
};

// The hub repository's name: nvidia/<name>/resolve/...
QString folderName(const QString& hubPath) { return hubPath.section(QLatin1Char('/'), 1, 1); }

// The install request for a checkpoint; blocking work goes off the main thread.
wp::InstallRequest installRequest(const LiveSpeechToolkit::Settings& settings, const QString& hubPath,
                                  const QString& convertedPath, std::function<void(double)> progress)
{
    wp::InstallRequest request;
    QString base = settings.hubUrl;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    request.url = (base + hubPath).toStdString();
    // The download folder is the converted file's parent directory, so the fetched checkpoint and
    // its conversion sit side by side.
    request.folder = QFileInfo(convertedPath).absolutePath().toStdString();
    request.convertedPath = convertedPath.toStdString();
    // Without a configured fetcher the engine's plain-http fetcher is used, which the settings
    // note cannot carry https.
    request.fetcher = settings.fetcher ? settings.fetcher : ww::makePlainHttpFetcher();
    request.progress = std::move(progress);
    return request;
}

using ModelSlot = std::shared_ptr<std::shared_ptr<const wp::TransducerModel>>;

QFuture<OffThreadResult<bool>> installOffThread(wp::InstallRequest request)
{
    // The work returns no value; callers co_await the future and call take() on the result.
    return workOffThread([request = std::move(request)] { wp::installModel(request); });
}

// Installs first when `install` is given, then loads the converted file
// into `slot`; with `needsCtc` a model without a CTC head is an error.
QFuture<OffThreadResult<bool>> loadOffThread(std::optional<wp::InstallRequest> install, QString path, ModelSlot slot,
                                             bool needsCtc)
{
    // The slot is shared with the caller, so the model written here is what the coroutine reads
    // after the await.
    return workOffThread([install = std::move(install), path = std::move(path), slot = std::move(slot), needsCtc] {
        if (install)
            wp::installModel(*install);
        ww::useSingleThreadedBlas();
        *slot = wp::TransducerModel::load(path.toStdString());
        // The check runs after loading, so a file lacking a CTC head still fails the whole work
        // item when needsCtc is set.
        if (needsCtc && !(*slot)->hasCtcHead())
            throw wp::EngineError(wp::EngineError::Kind::BadModel, path.toStdString() + ": the model has no CTC head");
    });
}

}  // namespace

LiveSpeechToolkit::LiveSpeechToolkit(Settings settings) : m_settings(std::move(settings)) {}

LiveSpeechToolkit::Settings LiveSpeechToolkit::defaultSettings()
{
    return LocalEngineSettings::forAppFolder(QStringLiteral("Parakeet"));
}

QString LiveSpeechToolkit::hubPath(ParakeetVersion version)
{
    switch (version) {
    case ParakeetVersion::tdt06bV2:
        return QStringLiteral("nvidia/parakeet-tdt-0.6b-v2/resolve/main/parakeet-tdt-0.6b-v2.nemo");
    case ParakeetVersion::tdt06bV3:
        return QStringLiteral("nvidia/parakeet-tdt-0.6b-v3/resolve/main/parakeet-tdt-0.6b-v3.nemo");
    case ParakeetVersion::tdtCtc110m:
        return QStringLiteral("nvidia/parakeet-tdt_ctc-110m/resolve/main/parakeet-tdt_ctc-110m.nemo");
    }
    return {};
}

QString LiveSpeechToolkit::diarizerHubPath()
{
    return QStringLiteral("nvidia/diar_streaming_sortformer_4spk-v2/resolve/main/diar_streaming_sortformer_4spk-v2.nemo");
}

QString LiveSpeechToolkit::convertedPath(ParakeetVersion version) const { return convertedPathOf(hubPath(version)); }

QString LiveSpeechToolkit::convertedPathOf(const QString& hubPath) const
{
    // Example: the v2 hub path's second segment is "parakeet-tdt-0.6b-v2", giving
    // <downloadBase>/parakeet-tdt-0.6b-v2/model.wpk; each checkpoint gets its own folder.
    return QDir(m_settings.downloadBase).filePath(folderName(hubPath) + QStringLiteral("/model.wpk"));
}

bool LiveSpeechToolkit::hasParakeetModels(ParakeetVersion version) const
{
    const QString path = convertedPath(version);
    // A missing file is simply absent and produces no log.
    if (!QFileInfo::exists(path))
        return false;
    try {
        // Opening the file checks that it is readable as a converted file. Any exception is
        // logged, and false makes callers fetch and convert it again.
        wp::ConvertedFile::open(path.toStdString());
        return true;
    } catch (const std::exception& e) {
        WendleLog::log(QStringLiteral("Parakeet model at %1 is damaged and will be fetched again: %2")
                           .arg(path, QString::fromStdString(e.what())));
        return false;
    }
}

QCoro::Task<void> LiveSpeechToolkit::downloadParakeet(ParakeetVersion version, std::function<void(double)> progress)
{
    // Always installs, even when a converted copy exists; the progress callback goes to the
    // installer.
    QFuture<OffThreadResult<bool>> work =
        installOffThread(installRequest(m_settings, hubPath(version), convertedPath(version), std::move(progress)));
    (co_await work).take();
}

QCoro::Task<std::shared_ptr<ParakeetRecogniser>> LiveSpeechToolkit::loadParakeet(ParakeetVersion version,
                                                                                 bool fromCache)
{
    const QString path = convertedPath(version);
    std::optional<wp::InstallRequest> install;
    // With fromCache false the checkpoint is always reinstalled; with true it is installed only
    // when the converted file is missing or fails to open.
    if (!fromCache || !hasParakeetModels(version))
        install = installRequest(m_settings, hubPath(version), path, {});
    const ModelSlot slot = std::make_shared<std::shared_ptr<const wp::TransducerModel>>();
    QFuture<OffThreadResult<bool>> work = loadOffThread(std::move(install), path, slot, false);
    (co_await work).take();
    // Runs only if the awaited work finished, so the slot holds a loaded model at this point.
    std::shared_ptr<ParakeetRecogniser> recogniser = std::make_shared<LiveParakeetRecogniser>(*slot, m_settings.threads);
    co_return recogniser;
}

QCoro::Task<std::shared_ptr<CtcModels>> LiveSpeechToolkit::loadCtcModels()
{
    // CTC work always uses the tdt_ctc 110m checkpoint, whatever recogniser version is in use.
    const ParakeetVersion version = ParakeetVersion::tdtCtc110m;
    const QString path = convertedPath(version);
    std::optional<wp::InstallRequest> install;
    if (!hasParakeetModels(version))
        install = installRequest(m_settings, hubPath(version), path, {});
    const ModelSlot slot = std::make_shared<std::shared_ptr<const wp::TransducerModel>>();
    // needsCtc is true, so a model without a CTC head fails here rather than later in the spotter.
    QFuture<OffThreadResult<bool>> work = loadOffThread(std::move(install), path, slot, true);
    (co_await work).take();
    auto models = std::make_shared<LiveCtcModels>();
    models->model = *slot;
    std::shared_ptr<CtcModels> result = models;
    co_return result;
}

QCoro::Task<std::shared_ptr<CtcTokenizer>> LiveSpeechToolkit::loadCtcTokenizer()
{
    const ModelSlot slot = std::make_shared<std::shared_ptr<const wp::TransducerModel>>();
    // No install request is passed: if the converted CTC file is absent, loading fails instead of
    // fetching it.
    QFuture<OffThreadResult<bool>> work = loadOffThread(std::nullopt, convertedPath(ParakeetVersion::tdtCtc110m), slot, true);
    (co_await work).take();
    std::shared_ptr<CtcTokenizer> tokenizer = std::make_shared<LiveCtcTokenizer>(*slot);
    co_return tokenizer;
}

std::shared_ptr<KeywordSpotter> LiveSpeechToolkit::makeKeywordSpotter(std::shared_ptr<CtcModels> models, int blankTokenId)
{
    // Only models produced by loadCtcModels are accepted; any other CtcModels, or one whose model
    // is empty, throws toolkitUnavailable.
    const auto* live = dynamic_cast<const LiveCtcModels*>(models.get());
    if (!live || !live->model)
        throw ModelError(ModelError::Kind::toolkitUnavailable);
    // The blank is the model's own (the last CTC class), whatever the caller
    // assumed for the published model.
    const int blank = *live->model->config().ctcClasses - 1;
    if (blank != blankTokenId)
        WendleLog::log(QStringLiteral("CTC blank is token %1 in this model (asked for %2)").arg(blank).arg(blankTokenId));
    return std::make_shared<LiveKeywordSpotter>(live->model, m_settings.threads);
}

// The spotter argument is unused; the rescorer reads the frames from the KeywordSpotting passed on
// each rescore call.
QCoro::Task<std::shared_ptr<VocabularyRescorer>> LiveSpeechToolkit::makeRescorer(std::shared_ptr<KeywordSpotter>,
                                                                                 VocabularyContext context)
{
    std::shared_ptr<VocabularyRescorer> rescorer = std::make_shared<LiveRescorer>(std::move(context));
    co_return rescorer;
}

std::shared_ptr<SpeakerDiarizer> LiveSpeechToolkit::makeDiarizer()
{
    // The diarizer receives an install request rather than an installed model, and the converted
    // file goes under the diarizer checkpoint's own folder.
    return std::make_shared<LiveDiarizer>(
        installRequest(m_settings, diarizerHubPath(), convertedPathOf(diarizerHubPath()), {}), m_settings.threads);
}
