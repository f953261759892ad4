/*
 * Keeps one table row per cloud provider and answers every lookup from it. rowOf indexes the table
 * by enum value, allCases and the searches walk it in order, and the accessors turn the row's
 * Latin-1 strings into Qt types.
 */
#include "models/records/CloudTranscriptionProvider.h"

#include <array>

namespace {

// Holds one provider's fixed data. canonical is the credential-store key, and in every row it
// equals the id.
struct ProviderRow {
    CloudTranscriptionProvider provider;
    const char* id;
    const char* displayName;
    std::array<const char*, 2> modelIds;  // unused slots are null
    const char* apiKeyUrl;
    const char* canonical;
};

// clang-format off
constexpr std::array<ProviderRow, 11> kProviders{{
    {CloudTranscriptionProvider::openAI, "openai", "OpenAI", {"openai-gpt-transcribe", nullptr},
     "https://platform.openai.com/api-keys", "openai"},
    {CloudTranscriptionProvider::deepgram, "deepgram", "Deepgram", {"deepgram-nova-3", nullptr},
     "https://console.deepgram.com/", "deepgram"},
    {CloudTranscriptionProvider::assemblyAI, "assemblyai", "AssemblyAI", {"assemblyai-stt-3-7", nullptr},
     "https://www.assemblyai.com/app/api-keys", "assemblyai"},
    {CloudTranscriptionProvider::elevenLabs, "elevenlabs", "ElevenLabs", {"elevenlabs-scribe-v3", nullptr},
     "https://elevenlabs.io/app/settings/api-keys", "elevenlabs"},
    {CloudTranscriptionProvider::groq, "groq", "Groq", {"groq-whisper-large-v3-turbo", "groq-whisper-large-v3"},
     "https://console.groq.com/keys", "groq"},
    {CloudTranscriptionProvider::xai, "xai", "xAI", {"xai-grok-stt", nullptr},
     "https://console.x.ai/", "xai"},
    {CloudTranscriptionProvider::mistral, "mistral", "Mistral", {"mistral-voxtral-mini", nullptr},
     "https://console.mistral.ai/api-keys", "mistral"},
    {CloudTranscriptionProvider::cohere, "cohere", "Cohere", {"cohere-transcribe", nullptr},
     "https://dashboard.cohere.com/api-keys", "cohere"},
    {CloudTranscriptionProvider::speechmatics, "speechmatics", "Speechmatics", {"speechmatics-enhanced", nullptr},
     "https://portal.speechmatics.com/settings/api-keys", "speechmatics"},
    {CloudTranscriptionProvider::qwen, "qwen", "Alibaba Qwen", {"qwen3-asr-flash", nullptr},
     "https://bailian.console.alibabacloud.com/?apiKey=1", "qwen"},
    {CloudTranscriptionProvider::soniox, "soniox", "Soniox", {"soniox-stt-async-v5", nullptr},
     "https://console.soniox.com/", "soniox"},
}};
// clang-format on

const ProviderRow& rowOf(CloudTranscriptionProvider provider)
{
    // The enum value is used directly as the index, so rows must stay in the enum's declaration
    // order. A reordered table would return another provider's data.
    return kProviders[static_cast<std::size_t>(provider)];
}

}  // namespace

namespace CloudTranscriptionProviders {

const QList<CloudTranscriptionProvider>& allCases()
{
    // Built once, on first call, from the table's order.
    static const QList<CloudTranscriptionProvider> all = [] {
        QList<CloudTranscriptionProvider> list;
        for (const ProviderRow& row : kProviders)
            list.append(row.provider);
        return list;
    }();
    return all;
}

std::optional<CloudTranscriptionProvider> fromRawValue(const QString& raw)
{
    for (const ProviderRow& row : kProviders) {
        // The comparison is case-sensitive, so "OpenAI" gives no provider.
        if (raw == QLatin1String(row.id))
            return row.provider;
    }
    return std::nullopt;
}

std::optional<CloudTranscriptionProvider> forModel(const QString& modelId)
{
    // A linear search that builds each provider's id list in turn; a model id listed under two
    // providers goes to the earlier one.
    for (CloudTranscriptionProvider provider : allCases()) {
        if (modelIds(provider).contains(modelId))
            return provider;
    }
    return std::nullopt;
}

}  // namespace CloudTranscriptionProviders

// The value returned here is exactly what fromRawValue accepts back.
QString toRawValue(CloudTranscriptionProvider provider) { return QString::fromLatin1(rowOf(provider).id); }

QString displayName(CloudTranscriptionProvider provider) { return QString::fromLatin1(rowOf(provider).displayName); }

QStringList modelIds(CloudTranscriptionProvider provider)
{
    QStringList ids;
    // Null slots are dropped, so groq yields two ids and every other provider yields one.
    for (const char* modelId : rowOf(provider).modelIds) {
        if (modelId)
            ids.append(QString::fromLatin1(modelId));
    }
    return ids;
}

// The URL is parsed from the table string on each call.
QUrl apiKeyURL(CloudTranscriptionProvider provider) { return QUrl(QString::fromLatin1(rowOf(provider).apiKeyUrl)); }

QString canonicalRawValue(CloudTranscriptionProvider provider) { return QString::fromLatin1(rowOf(provider).canonical); }
