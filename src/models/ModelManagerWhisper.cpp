// The Whisper engine adapter of the model manager: variant names, fetching,
// loading and the "downloadedModelPaths" entries of Whisper models.
#include "base/WendleLog.h"
#include "cloud/CancellationToken.h"
#include "models/FoundModelFile.h"
#include "models/DownloadedModelPaths.h"
#include "models/ModelManager.h"
#include "models/records/ModelCatalog.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <array>
#include <atomic>
#include <stdexcept>
#include <utility>

// Maps a catalogue id to the Whisper engine's variant name; an id not in the table is returned
// unchanged, so a name that is already an engine variant passes through as itself.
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

// Builds the byte callback handed to the engine's fetch, which calls it on the fetching worker; it
// thins the reports and queues the survivors to the manager's thread, where they update
// m_downloadedBytes and the caller's progress.
std::function<void(qint64, qint64)> ModelManager::byteReporter(const QString& modelId, DownloadProgress progress,
                                                               std::shared_ptr<std::atomic<bool>> ended)
{
    const std::optional<ModelInfo> info = ModelCatalog::model(modelId);
    // Falls back to the catalogue size for servers that send no length; 0 when the id has no
    // catalogue entry.
    const qint64 catalogueBytes = info ? info->sizeBytes : 0;
    QPointer<ModelManager> self(this);
    // One report per thousandth of the file (per megabyte while its size is
    // unknown) reaches this thread; the counter is the fetching worker's own.
    auto lastStep = std::make_shared<qint64>(-1);
    return [self, modelId, progress, ended, catalogueBytes, lastStep](qint64 received, qint64 total) {
        const qint64 whole = total > 0 ? total : catalogueBytes;
        // With a size of 1,000,000,000 bytes, 1,500,000 received gives step 1, and every later
        // report up to 1,999,999 bytes is dropped; with no size known at all, the step is whole
        // mebibytes (received >> 20).
        const qint64 step = whole > 0 ? received * 1000 / whole : received >> 20;
        // The report that reaches the announced total always passes, so the final count is never
        // swallowed by the thinning.
        if (step == *lastStep && received != total)
            return;
        *lastStep = step;
        QMetaObject::invokeMethod(
            self.data(),
            [self, modelId, progress, ended, catalogueBytes, received, total] {
                // `ended` is raised by fetchWhisperModel before it removes the entry, so reports
                // still queued when the fetch ends are dropped instead of putting the entry back.
                if (!self || ended->load())
                    return;
                self->m_downloadedBytes.insert(modelId, DownloadedBytes{received, total});
                if (!progress)
                    return;
                if (total > 0)
                    progress(double(received) / double(total));
                else if (catalogueBytes > 0)  // a server that does not tell the size: the catalogue's, never "done"
                    progress(std::min(double(received) / double(catalogueBytes), 0.9));
            },
            Qt::QueuedConnection);
    };
}

// Answered from the map that byteReporter's queued reports fill; std::nullopt before the first
// report and after the fetch has ended.
std::optional<DownloadedBytes> ModelManager::downloadedBytes(const QString& modelId) const
{
    const auto found = m_downloadedBytes.constFind(modelId);
    if (found == m_downloadedBytes.cend())
        return std::nullopt;
    return *found;
}

QCoro::Task<ModelManager::FetchedWhisperModel> ModelManager::fetchWhisperModel(QString modelId, DownloadProgress progress,
                                                                               std::shared_ptr<CancellationToken> cancel,
                                                                               bool refetch)
{
    const QString variant = whisperVariantName(modelId);
    QPointer<ModelManager> self(this);
    FetchedWhisperModel fetched;
    // A refetch skips any copy already on disk and goes straight to the engine's download.
    const std::optional<WhisperStoredCopy> stored = refetch ? std::nullopt : m_deps.whisper->storedCopy(variant);
    if (stored) {
        // Put there by the user (an offline machine) or by a download whose
        // record is lost: used only once it is the catalogue's model.
        const std::optional<ModelInfo> info = ModelCatalog::model(modelId);
        ModelFileExpectation expected;
        expected.modelName = info ? info->name : modelId;
        expected.approximateBytes = info ? info->sizeBytes : 0;
        expected.sha1 = stored->sha1;
        // The check runs off the main thread and is handed the catalogue's name and approximate
        // size together with the stored copy's SHA-1.
        QFuture<FoundModelCheck> checking = checkFoundModelFileOffThread(stored->path, expected);
        const FoundModelCheck check = co_await checking;
        WendleLog::log(check.description);
        // A mismatch throws FoundModelFileRefused carrying the file's path, and nothing is
        // downloaded.
        if (!check.matches)
            throw FoundModelFileRefused(check.description, stored->path);
        // Loads from the stored file's folder with no refetch and no byte reporter, since nothing
        // is transferred.
        WhisperCreateRequest request{variant, QFileInfo(stored->path).absolutePath(), false, cancel, {}};
        fetched.model = co_await m_deps.whisper->create(std::move(request));
        fetched.foundInPlace = true;
        co_return fetched;
    }

    WendleLog::log(QStringLiteral("Starting download of model variant: ") + variant);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    WhisperCreateRequest request{variant, std::nullopt, refetch, cancel, byteReporter(modelId, progress, ended)};
    // The failure is kept and rethrown only after the cleanup below, so that cleanup runs whether
    // create succeeds or throws, and the engine's own exception still reaches the caller
    // unchanged.
    std::exception_ptr failure;
    try {
        fetched.model = co_await m_deps.whisper->create(std::move(request));
    } catch (...) {
        failure = std::current_exception();
    }
    ended->store(true);
    // The manager may have been destroyed while the engine was fetching; its map is only touched
    // when it still exists.
    if (self)
        m_downloadedBytes.remove(modelId);
    if (failure)
        std::rethrow_exception(failure);
    co_return fetched;
}

QCoro::Task<void> ModelManager::downloadWhisperModel(QString modelId, DownloadProgress progress,
                                                     std::shared_ptr<CancellationToken> cancel)
{
    const QString variant = whisperVariantName(modelId);
    QPointer<ModelManager> self(this);
    FetchedWhisperModel fetched = co_await fetchWhisperModel(modelId, progress, cancel, false);
    // Nothing is recorded when the manager went away during the fetch.
    if (!self)
        co_return;
    // A fetch that finished as it was cancelled is not recorded either.
    if (!fetched.foundInPlace && cancel && cancel->isCancelled())
        throw ModelError(ModelError::Kind::downloadCancelled);
    if (progress)
        progress(1.0);
    if (!fetched.foundInPlace)
        WendleLog::log(QStringLiteral("Download complete for ") + variant);
    // The engine's folder becomes the model's downloadedModelPaths entry, which createWhisperModel
    // reads back to load without fetching.
    if (const std::optional<QString> folder = fetched.model->modelFolder()) {
        DownloadedModelPaths::setEntry(m_deps.settings, modelId, *folder);
        WendleLog::log((fetched.foundInPlace ? QStringLiteral("Model found in place at: ")
                                             : QStringLiteral("Model stored at: "))
                       + *folder);
    }
}

QCoro::Task<std::shared_ptr<const WhisperModel>> ModelManager::createWhisperModel(QString modelId,
                                                                                   DownloadProgress progress)
{
    const QString variant = whisperVariantName(modelId);
    const QHash<QString, QString> paths = downloadedModelPaths();
    const QString recorded = paths.value(modelId);
    bool refetch = false;
    // A recorded folder that still exists is tried first, without a cancel token or byte reporter.
    if (!recorded.isEmpty() && QFileInfo::exists(recorded)) {
        try {
            WhisperCreateRequest request{variant, recorded, false, {}, {}};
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

    QPointer<ModelManager> self(this);
    // With refetch set, the fetch ignores any stored copy and the engine fetches the files again;
    // this path has no cancel token.
    FetchedWhisperModel fetched = co_await fetchWhisperModel(modelId, progress, {}, refetch);
    std::shared_ptr<const WhisperModel> model = std::move(fetched.model);
    if (progress)
        progress(1.0);
    if (const std::optional<QString> folder = model->modelFolder(); folder && self)
        DownloadedModelPaths::setEntry(m_deps.settings, modelId, *folder);
    co_return model;
}
