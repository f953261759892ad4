/*
 * Gives the API its voice list, its speech-to-text model list and its audio decoding, drawing on
 * the app's model manager, voice catalogue, engine registry and audio file loader. Uploaded bytes
 * and passed file descriptors are decoded under the same bounds: a deadline and the caller's stop
 * flag. Both also map the loader's refusals to APIMediaError in the same way.
 */
#include "api/live/LiveAPIServices.h"

#include "api/APILimits.h"
#include "dictation/AudioFileLoader.h"
#include "models/ModelManaging.h"
#include "tts/playback/TTSVoiceCatalog.h"
#include "tts/providers/TTSEngineRegistry.h"

#include <QCoroFuture>
#include <QFileInfo>

QCoro::Task<QList<TTSVoice>> LiveCatalogAdapter::voices()
{
    QList<TTSVoice> all;
    // The catalogue getter is called here, on first use, and not when the adapter is built.
    TTSVoiceCatalog& catalog = m_voices();
    const auto& byProvider = catalog.voicesByProvider();
    // Voices are gathered in TTSProviderIDs::all() order; a provider missing from the map adds
    // nothing.
    for (const TTSProviderID id : TTSProviderIDs::all())
        all += byProvider.value(id);
    if (!all.isEmpty())
        co_return all;

    // An empty catalogue fills itself in the background; this request asks
    // the engines directly meanwhile.
    catalog.warmAll();
    // Engines are asked one after another, so the list follows the registry's order of available
    // providers. An ID whose provider cannot be fetched is skipped.
    const QList<TTSProviderID> available = m_registry.availableProviderIDs();
    for (const TTSProviderID id : available) {
        const std::shared_ptr<TTSProvider> engine = m_registry.provider(id);
        if (!engine)
            continue;
        QFuture<QList<TTSVoice>> listing = engine->voices();
        const QList<TTSVoice> voices = co_await listing;
        all += voices;
    }
    co_return all;
}

QCoro::Task<QList<APIModelDTO>> LiveCatalogAdapter::sttModels()
{
    // The same models as ever, but "downloaded" tells whether one can be
    // used: a cloud model without its provider's key cannot.
    const std::optional<QString> loaded = m_models.loadedModelId();
    const QStringList listed = m_models.downloadedModels();
    QCoro::Task<QStringList> check = m_models.usableModels();
    // The usable list fills the DTO's third field, so a listed model that cannot run is reported
    // as not downloaded.
    const QStringList usable = co_await std::move(check);
    QList<APIModelDTO> models;
    for (const QString& id : listed)
        models.append(APIModelDTO{id, QStringLiteral("model"), usable.contains(id), loaded == id});
    co_return models;
}

namespace {

audio::DecodeBounds decodeBounds(const std::atomic<bool>& stop)
{
    // The deadline is fixed when decoding starts, at now plus maxDecodeSeconds. The stop flag is
    // held by address, so it must outlive the decode.
    return audio::DecodeBounds{std::chrono::steady_clock::now() + std::chrono::seconds(APILimits::maxDecodeSeconds),
                               &stop};
}

// The samples, or the loader's refusal as the client's error under the name
// the client knows the file by.
std::vector<float> samplesForClient(AudioFileLoader::Result<AudioFileLoader::LoadedAudio> loaded)
{
    if (auto* error = std::get_if<AudioFileLoader::Error>(&loaded)) {
        // Only tooLong keeps its kind; every other loader error reaches the client as unreadable.
        const auto kind = error->kind == AudioFileLoader::Error::Kind::tooLong ? APIMediaError::Kind::tooLong
                                                                               : APIMediaError::Kind::unreadable;
        throw APIMediaError(kind, error->userText());
    }
    return std::move(std::get<AudioFileLoader::LoadedAudio>(loaded).samples);
}

}  // namespace

std::vector<float> LiveCatalogAdapter::decodeAudio(QByteArray data, std::optional<QString> filename,
                                                    const std::atomic<bool>& stop)
{
    // Only the last path segment is kept: "notes/memo.m4a" becomes "memo.m4a". An absent or empty
    // name becomes "upload".
    const QString clientName = filename ? filename->section(u'/', -1) : QString();
    return samplesForClient(AudioFileLoader::loadBytes(std::move(data),
                                                       clientName.isEmpty() ? QStringLiteral("upload") : clientName,
                                                       double(APILimits::maxAudioSeconds), decodeBounds(stop)));
}

std::vector<float> LiveCatalogAdapter::decodeAudioFile(FileDescriptor file, QString path, const std::atomic<bool>& stop)
{
    // release() hands the descriptor over to the loader.
    return samplesForClient(AudioFileLoader::loadDescriptor(file.release(), QFileInfo(path).fileName(),
                                                            double(APILimits::maxAudioSeconds), decodeBounds(stop)));
}
