#include "api/live/LiveAPIServices.h"

#include "api/APILimits.h"
#include "dictation/AudioFileLoader.h"
#include "models/ModelManaging.h"
#include "tts/playback/TTSVoiceCatalog.h"
#include "tts/providers/TTSEngineRegistry.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

QCoro::Task<QList<TTSVoice>> LiveCatalogAdapter::voices()
{
    QList<TTSVoice> all;
    TTSVoiceCatalog& catalog = m_voices();
    const auto& byProvider = catalog.voicesByProvider();
    for (const TTSProviderID id : TTSProviderIDs::all())
        all += byProvider.value(id);
    if (!all.isEmpty())
        co_return all;

    // An empty catalogue fills itself in the background; this request asks
    // the engines directly meanwhile.
    catalog.warmAll();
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
    const std::optional<QString> loaded = m_models.loadedModelId();
    QList<APIModelDTO> models;
    for (const QString& id : m_models.downloadedModels())
        models.append(APIModelDTO{id, QStringLiteral("model"), true, loaded == id});
    co_return models;
}

QString LiveCatalogAdapter::temporaryExtension(const std::optional<QString>& filename)
{
    QString extension;
    if (filename) {
        const QString last = filename->section(u'/', -1);
        const qsizetype dot = last.lastIndexOf(u'.');
        if (dot >= 0) {
            for (const QChar c : last.mid(dot + 1).toLower()) {
                if (c.isLetterOrNumber() && c.unicode() < 128)
                    extension += c;
            }
        }
    }
    extension.truncate(8);
    return extension.isEmpty() ? QStringLiteral("wav") : extension;
}

namespace {

// The samples, or the loader's refusal as the client's error under the name
// the client knows the file by.
std::vector<float> loadForClient(const QString& path, const QString& clientName)
{
    AudioFileLoader::Result<AudioFileLoader::LoadedAudio> loaded =
        AudioFileLoader::loadFile(path, double(APILimits::maxAudioSeconds));
    if (auto* error = std::get_if<AudioFileLoader::Error>(&loaded)) {
        error->fileName = clientName;
        const auto kind = error->kind == AudioFileLoader::Error::Kind::tooLong ? APIMediaError::Kind::tooLong
                                                                               : APIMediaError::Kind::unreadable;
        throw APIMediaError(kind, error->userText());
    }
    return std::move(std::get<AudioFileLoader::LoadedAudio>(loaded).samples);
}

}  // namespace

std::vector<float> LiveCatalogAdapter::decodeAudio(QByteArray data, std::optional<QString> filename)
{
    const QString path = QDir(QDir::tempPath())
                             .filePath(QStringLiteral("wendle-api-%1.%2")
                                           .arg(QUuid::createUuid().toString(QUuid::WithoutBraces),
                                                temporaryExtension(filename)));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
            const QString reason = file.errorString();
            file.remove();
            throw APIServiceError(QStringLiteral("The upload could not be stored for decoding: %1").arg(reason).toStdString());
        }
    }
    data = {};
    const QString clientName = filename ? filename->section(u'/', -1) : QString();
    try {
        std::vector<float> samples = loadForClient(path, clientName.isEmpty() ? QStringLiteral("upload") : clientName);
        QFile::remove(path);
        return samples;
    } catch (...) {
        QFile::remove(path);
        throw;
    }
}

std::vector<float> LiveCatalogAdapter::decodeAudioFile(QString path)
{
    return loadForClient(path, QFileInfo(path).fileName());
}
