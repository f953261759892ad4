// The Whisper engine adapter of the model manager: variant names, fetching,
// loading and the "downloadedModelPaths" entries of Whisper models.
#include "base/WendleLog.h"
#include "cloud/CancellationToken.h"
#include "models/DownloadProgressEstimator.h"
#include "models/DownloadedModelPaths.h"
#include "models/ModelManager.h"
#include "models/records/ModelCatalog.h"

#include <QFileInfo>

#include <array>
#include <utility>

QString ModelManager::whisperVariantName(const QString& modelId)
{
    static constexpr std::array<std::pair<const char*, const char*>, 8> variants{{
        {"whisper-tiny.en", "openai_whisper-tiny.en"},
        {"whisper-base.en", "openai_whisper-base.en"},
        {"whisper-small.en", "openai_whisper-small.en"},
        {"whisper-medium.en", "openai_whisper-medium.en"},
        {"whisper-large-v3", "openai_whisper-large-v3"},
        {"whisper-large-v3-turbo", "openai_whisper-large-v3-v20240930_turbo"},
        {"whisper-large-v3-turbo-compact", "openai_whisper-large-v3-v20240930_626MB"},
        {"distil-whisper-large-v3", "distil-whisper_distil-large-v3"},
    }};
    for (const auto& [id, variant] : variants) {
        if (modelId == QLatin1String(id))
            return QString::fromLatin1(variant);
    }
    return modelId;
}

QCoro::Task<void> ModelManager::downloadWhisperModel(QString modelId, qint64 expectedBytes,
                                                     DownloadProgress progress,
                                                     std::shared_ptr<CancellationToken> cancel)
{
    const QString variant = whisperVariantName(modelId);
    WendleLog::log(QStringLiteral("Starting download of model variant: ") + variant);
    std::shared_ptr<const WhisperModel> model;
    {
        // Destroyed on both outcomes before anything else is reported.
        DownloadProgressEstimator estimator(expectedBytes, m_deps.timing.estimatedBytesPerSecond,
                                            m_deps.timing.progressInterval, progress);
        WhisperCreateRequest request{variant, std::nullopt, false, cancel};
        model = co_await m_deps.whisper->create(std::move(request));
    }
    // A fetch that finished as it was cancelled is not recorded either.
    if (cancel && cancel->isCancelled())
        throw ModelError(ModelError::Kind::downloadCancelled);
    if (progress)
        progress(1.0);
    WendleLog::log(QStringLiteral("Download complete for ") + variant);
    if (const std::optional<QString> folder = model->modelFolder()) {
        DownloadedModelPaths::setEntry(m_deps.settings, modelId, *folder);
        WendleLog::log(QStringLiteral("Model stored at: ") + *folder);
    }
}

QCoro::Task<std::shared_ptr<const WhisperModel>> ModelManager::createWhisperModel(QString modelId,
                                                                                   DownloadProgress progress)
{
    const QString variant = whisperVariantName(modelId);
    const QHash<QString, QString> paths = downloadedModelPaths();
    const QString recorded = paths.value(modelId);
    bool refetch = false;
    if (!recorded.isEmpty() && QFileInfo::exists(recorded)) {
        try {
            WhisperCreateRequest request{variant, recorded, false, {}};
            co_return co_await m_deps.whisper->create(std::move(request));
        } catch (const WhisperFailure& failure) {
            // A partial or corrupt copy would fail every load from now on:
            // fetch it again instead. Other failures are the caller's.
            if (failure.kind() != WhisperFailure::Kind::badModel && failure.kind() != WhisperFailure::Kind::io)
                throw;
            WendleLog::log(QStringLiteral("Model files of %1 at %2 are unusable (%3) — fetching them again")
                               .arg(variant, recorded, QString::fromStdString(failure.what())));
            refetch = true;
        }
    }

    const qint64 expectedBytes = ModelCatalog::model(modelId) ? ModelCatalog::model(modelId)->sizeBytes : 0;
    std::shared_ptr<const WhisperModel> model;
    {
        std::optional<DownloadProgressEstimator> estimator;
        if (progress)
            estimator.emplace(expectedBytes, m_deps.timing.estimatedBytesPerSecond, m_deps.timing.progressInterval,
                              progress);
        WhisperCreateRequest request{variant, std::nullopt, refetch, {}};
        model = co_await m_deps.whisper->create(std::move(request));
    }
    if (progress)
        progress(1.0);
    if (const std::optional<QString> folder = model->modelFolder())
        DownloadedModelPaths::setEntry(m_deps.settings, modelId, *folder);
    co_return model;
}
