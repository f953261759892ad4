/*
 * Provides the app's Whisper backend over the whisper engine. Variant names resolve to files under
 * the download folder. Creation builds an engine configuration from the settings and the request,
 * then runs engine creation on a worker thread that polls a cancel flag raised by the caller's
 * token. Engine errors become WhisperFailure exceptions, and a created engine is wrapped in a
 * model object for transcription and tokenisation.
 */
#include "models/LiveWhisperBackend.h"

#include "base/WendleLog.h"
#include "cloud/CancellationToken.h"
#include "engines/whisper/ModelVariants.h"
#include "engines/whisper/WhisperEngine.h"
#include "models/QtHttpFetcher.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>

namespace ww = wendle::whisper;

namespace {

// Maps each engine error kind to the matching failure kind; a value outside the enum falls back to
// invalidArgument.
WhisperFailure::Kind kindOf(ww::WhisperError::Kind kind)
{
    switch (kind) {
    case ww::WhisperError::Kind::InvalidArgument:
        return WhisperFailure::Kind::invalidArgument;
    case ww::WhisperError::Kind::Io:
        return WhisperFailure::Kind::io;
    case ww::WhisperError::Kind::StorageFull:
        return WhisperFailure::Kind::storageFull;
    case ww::WhisperError::Kind::BadModel:
        return WhisperFailure::Kind::badModel;
    case ww::WhisperError::Kind::Network:
        return WhisperFailure::Kind::network;
    case ww::WhisperError::Kind::BadDownload:
        return WhisperFailure::Kind::badDownload;
    case ww::WhisperError::Kind::Cancelled:
        return WhisperFailure::Kind::cancelled;
    }
    return WhisperFailure::Kind::invalidArgument;
}

WhisperFailure failureOf(const ww::WhisperError& error)
{
    return WhisperFailure(kindOf(error.kind), QString::fromStdString(error.message));
}

class LiveWhisperModel : public WhisperModel {
public:
    LiveWhisperModel(std::shared_ptr<ww::WhisperEngine> engine, int threads)
        : m_engine(std::move(engine)), m_threads(threads)
    {
    }

    std::optional<QString> modelFolder() const override
    {
        // An engine with an empty folder path reports no folder at all.
        if (m_engine->modelFolder().empty())
            return std::nullopt;
        return QString::fromStdString(m_engine->modelFolder());
    }

    QList<WhisperResult> transcribe(const AudioSamples& samples, const WhisperDecoding& decoding) const override
    {
        // Only threads, language, prompt and cancel are set per call; an unset language or prompt
        // keeps the engine's default.
        ww::DecodingOptions options;  // the engine's defaults are the app's fixed options
        options.threads = m_threads;
        if (decoding.language)
            options.language = decoding.language->toStdString();
        if (decoding.promptTokens)
            options.promptTokens.assign(decoding.promptTokens->cbegin(), decoding.promptTokens->cend());
        // The caller's copy of `decoding` keeps the flag alive while this runs.
        options.cancel = decoding.cancel.get();
        ww::Result<ww::TranscriptionResult> result = m_engine->transcribe(samples, options);
        // An engine error becomes a WhisperFailure exception instead of a returned value.
        if (!result)
            throw failureOf(result.error());
        WhisperResult converted;
        converted.language = QString::fromStdString(result.value().language);
        for (const ww::Segment& segment : result.value().segments) {
            converted.segments.append(WhisperSegment{QString::fromStdString(segment.text), double(segment.start),
                                                     double(segment.end), double(segment.noSpeechProb),
                                                     double(segment.avgLogProb)});
        }
        // The list always holds exactly one result.
        return {converted};
    }

    std::optional<QList<int>> encode(const QString& text) const override
    {
        const std::vector<int> ids = m_engine->tokenizer().encode(text.toStdString());
        // Never returns nullopt; any text yields a token list, possibly empty.
        return QList<int>(ids.cbegin(), ids.cend());
    }

    int specialTokenBegin() const override { return m_engine->tokenizer().specialTokenBegin(); }

private:
    std::shared_ptr<ww::WhisperEngine> m_engine;
    int m_threads;
};

// Holds either a created engine or the engine's error, never both.
struct CreateOutcome {
    std::shared_ptr<ww::WhisperEngine> engine;
    std::optional<ww::WhisperError> error;
};

// The engine polls a flag from its worker thread; the token lives on the
// main thread and raises it.
std::shared_ptr<std::atomic<bool>> cancelFlagFor(const std::shared_ptr<CancellationToken>& token)
{
    auto flag = std::make_shared<std::atomic<bool>>(false);
    // Without a token the flag is returned unraised.
    if (!token)
        return flag;
    // Copying the current state covers a token that was cancelled before this connection was made.
    flag->store(token->isCancelled());
    // Using the token as context ends the connection when the token is destroyed, and the lambda's
    // copy of the shared pointer keeps the flag alive.
    QObject::connect(token.get(), &CancellationToken::cancelled, token.get(), [flag] { flag->store(true); });
    return flag;
}

QFuture<CreateOutcome> createOffThread(ww::EngineConfig config, std::shared_ptr<std::atomic<bool>> cancel)
{
    // The raw pointer stays valid because the worker lambda holds the shared flag for the whole
    // creation.
    config.cancel = cancel.get();
    return QtConcurrent::run([config = std::move(config), cancel = std::move(cancel)] {
        ww::Result<std::shared_ptr<ww::WhisperEngine>> created = ww::WhisperEngine::create(config);
        if (!created)
            return CreateOutcome{nullptr, created.error()};
        return CreateOutcome{created.value(), std::nullopt};
    });
}

}  // namespace

LiveWhisperBackend::LiveWhisperBackend(Settings settings) : m_settings(std::move(settings)) {}

LiveWhisperBackend::Settings LiveWhisperBackend::defaultSettings()
{
    return LocalEngineSettings::forAppFolder(QStringLiteral("Whisper"));
}

std::optional<QString> LiveWhisperBackend::placeOfCopy(const QString& variantName) const
{
    const std::optional<ww::ModelVariant> variant = ww::findModelVariant(variantName.toStdString());
    if (!variant)
        return std::nullopt;
    // Example: a variant named "base" with file "m.bin" resolves to <downloadBase>/base/m.bin;
    // unknown names give nullopt.
    return QDir(m_settings.downloadBase)
        .filePath(QString::fromStdString(variant->name) + QLatin1Char('/') + QString::fromStdString(variant->fileName));
}

std::optional<WhisperStoredCopy> LiveWhisperBackend::storedCopy(const QString& variantName) const
{
    const std::optional<QString> path = placeOfCopy(variantName);
    // Only a regular file at that path counts as a stored copy.
    if (!path || !QFileInfo(*path).isFile())
        return std::nullopt;
    const std::optional<ww::ModelVariant> variant = ww::findModelVariant(variantName.toStdString());
    // The variant lookup cannot fail here, because placeOfCopy found it for the same name.
    return WhisperStoredCopy{*path, QString::fromStdString(variant->sha1)};
}

QCoro::Task<std::shared_ptr<const WhisperModel>> LiveWhisperBackend::create(WhisperCreateRequest request)
{
    const std::optional<ww::ModelVariant> variant = ww::findModelVariant(request.variant.toStdString());
    // An unknown name fails before any file is touched or any work is started.
    if (!variant)
        throw WhisperFailure(WhisperFailure::Kind::invalidArgument, QStringLiteral("Unknown Whisper model ") + request.variant);

    ww::EngineConfig config;
    config.variant = variant->name;
    config.downloadBase = m_settings.downloadBase.toStdString();
    config.hubUrl = m_settings.hubUrl.toStdString();
    config.fetcher = m_settings.fetcher;
    config.verbose = true;
    config.log = [](const std::string& line) { WendleLog::log(QStringLiteral("WhisperEngine: ") + QString::fromStdString(line)); };
    if (request.bytesReceived) {
        // Adapts the engine's byte counts to the request's qint64 callback.
        config.downloadProgress = [report = request.bytesReceived](std::int64_t received, std::int64_t total) {
            report(qint64(received), qint64(total));
        };
    }
    // An explicit model folder takes precedence, and refetch is then ignored.
    if (request.modelFolder) {
        config.modelFolder = request.modelFolder->toStdString();
    } else if (request.refetch) {
        // The copy that failed to load goes, so the engine fetches a fresh one.
        const QString stale = QDir(m_settings.downloadBase)
                                  .filePath(QString::fromStdString(variant->name) + QLatin1Char('/') +
                                            QString::fromStdString(variant->fileName));
        // This is the same path placeOfCopy builds. The result of the removal is not checked.
        QFile::remove(stale);
    }

    QFuture<CreateOutcome> work = createOffThread(std::move(config), cancelFlagFor(request.cancel));
    CreateOutcome outcome = co_await work;
    // Creation errors, including cancellation, are rethrown here as WhisperFailure on the awaiting
    // side.
    if (outcome.error)
        throw failureOf(*outcome.error);
    co_return std::make_shared<LiveWhisperModel>(std::move(outcome.engine), m_settings.threads);
}
