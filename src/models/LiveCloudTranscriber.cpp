#include "models/LiveCloudTranscriber.h"

#include "cloud/CloudTranscriptionError.h"
#include "cloud/CloudTranscriptionService.h"

LiveCloudTranscriber::LiveCloudTranscriber(CloudContext context) : m_context(std::move(context)) {}

bool LiveCloudTranscriber::hasUsableKey(CloudTranscriptionProvider provider) const
{
    try {
        CloudTranscriptionService::requireAPIKey(provider, m_context);
        return true;
    } catch (const CloudTranscriptionError&) {
        return false;
    }
}

std::exception_ptr LiveCloudTranscriber::missingKeyError(const QString& providerName) const
{
    return std::make_exception_ptr(CloudTranscriptionError::missingAPIKey(providerName));
}

QCoro::Task<QString> LiveCloudTranscriber::transcribe(AudioSamples audio, QString modelId,
                                                      std::optional<QString> language)
{
    CloudContext context = m_context;
    co_return co_await CloudTranscriptionService::transcribe(std::move(audio), std::move(modelId),
                                                             std::move(language), std::move(context));
}
