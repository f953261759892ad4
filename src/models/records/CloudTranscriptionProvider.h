#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The cloud speech-to-text services. A provider is identified, stored and
// exchanged by its lower-case raw value.
enum class CloudTranscriptionProvider {
    openAI,
    deepgram,
    assemblyAI,
    elevenLabs,
    groq,
    xai,
    mistral,
    cohere,
    speechmatics,
    qwen,
    soniox,
};

namespace CloudTranscriptionProviders {

// Every provider, in declaration order (the order providers are searched in).
const QList<CloudTranscriptionProvider>& allCases();

// Exactly the lower-case ids; any other text gives no provider.
std::optional<CloudTranscriptionProvider> fromRawValue(const QString& raw);

// The provider that serves a catalogue model: the first in declaration order
// whose model ids list it.
std::optional<CloudTranscriptionProvider> forModel(const QString& modelId);

}  // namespace CloudTranscriptionProviders

// The id and raw value, e.g. "openai".
QString toRawValue(CloudTranscriptionProvider provider);
QString displayName(CloudTranscriptionProvider provider);
// Catalogue ids this provider serves, in catalogue order.
QStringList modelIds(CloudTranscriptionProvider provider);
// The console page where an account holder creates an API key.
QUrl apiKeyURL(CloudTranscriptionProvider provider);
// Raw value of the credential-store key (a CanonicalProvider case) under which
// the provider's API key is kept.
QString canonicalRawValue(CloudTranscriptionProvider provider);
