#include "models/LiveCloudTranscriber.h"

#include "cloud/CloudTranscriptionError.h"
#include "cloud/CloudTranscriptionService.h"
#include "models/CancelFlagWatch.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>

namespace {

// A key already read, handed to the requests so that none of them reads the
// store again on the calling thread.
class ReadKeySource final : public CloudKeySource {
public:
    ReadKeySource(CloudTranscriptionProvider provider, std::optional<QString> key)
        : m_provider(provider), m_key(std::move(key))
    {
    }
    std::optional<QString> loadKey(CloudTranscriptionProvider provider) const override
    {
        return provider == m_provider ? m_key : std::nullopt;
    }

private:
    CloudTranscriptionProvider m_provider;
    std::optional<QString> m_key;
};

QFuture<CloudKeySource::StoredKey> readStoredKeyOffThread(std::shared_ptr<const CloudKeySource> keys,
                                                          CloudTranscriptionProvider provider)
{
    return QtConcurrent::run([keys = std::move(keys), provider] { return keys->readStoredKey(provider); });
}

}  // namespace

LiveCloudTranscriber::LiveCloudTranscriber(CloudContext context) : m_context(std::move(context)) {}

std::optional<bool> LiveCloudTranscriber::hasUsableKey(CloudTranscriptionProvider provider) const
{
    if (!m_context.keys)
        return false;
    return m_context.keys->hasKey(provider);
}

std::exception_ptr LiveCloudTranscriber::missingKeyError(const QString& providerName) const
{
    return std::make_exception_ptr(CloudTranscriptionError::missingAPIKey(providerName));
}

QCoro::Task<void> LiveCloudTranscriber::requireStoredKey(CloudTranscriptionProvider provider, QString providerName)
{
    if (!m_context.keys)
        throw CloudTranscriptionError::missingAPIKey(providerName);
    // The keyring may be slow or waiting on an unlock: read on a worker.
    QFuture<CloudKeySource::StoredKey> read = readStoredKeyOffThread(m_context.keys, provider);
    const CloudKeySource::StoredKey stored = co_await read;
    if (!stored.answered)
        throw CloudKeyUnansweredError(providerName);
    if (!stored.key || stored.key->trimmed().isEmpty())
        throw CloudTranscriptionError::missingAPIKey(providerName);
}

QCoro::Task<QString> LiveCloudTranscriber::transcribe(AudioSamples audio, QString modelId,
                                                      std::optional<QString> language, RecognitionCancel cancel)
{
    // Made here, on the thread the requests run on, and kept until they end.
    const CancelFlagWatch watch(std::move(cancel));
    CloudContext context = m_context;
    if (watch.token())
        context.cancel = watch.token();
    const std::optional<CloudTranscriptionProvider> provider = CloudTranscriptionProviders::forModel(modelId);
    if (provider && context.keys) {
        // The keyring may be slow or waiting on an unlock: read on a worker.
        // One that did not answer may well hold the key, so the user hears
        // that rather than that the key is missing.
        QFuture<CloudKeySource::StoredKey> read = readStoredKeyOffThread(context.keys, *provider);
        CloudKeySource::StoredKey stored = co_await read;
        if (!stored.answered)
            throw CloudKeyUnansweredError(displayName(*provider));
        context.keys = std::make_shared<const ReadKeySource>(*provider, std::move(stored.key));
    }
    QCoro::Task<QString> requests = CloudTranscriptionService::transcribe(std::move(audio), std::move(modelId),
                                                                         std::move(language), std::move(context));
    QString text = co_await requests;
    co_return text;
}
