/*
 * Holds the fixed list of speech models, built once and then searched or filtered. buildCatalogue
 * creates every ModelInfo through row, with shared language sets, and allModels keeps the result
 * in a static that each query reads. model returns a copy of the first match, and localModels
 * keeps the entries ModelInfo reports as local. models narrows those to a language and orders them
 * by accuracy tier.
 */
#include "models/records/ModelCatalog.h"

#include <algorithm>

namespace {

using Tier = ModelInfo::AccuracyTier;
using Languages = std::optional<QSet<QString>>;

// Duplicate codes collapse, since a set keeps one of each.
QSet<QString> codes(std::initializer_list<const char*> list)
{
    QSet<QString> set;
    for (const char* code : list)
        set.insert(QString::fromLatin1(code));
    return set;
}

// The arguments come in a different order from ModelInfo's fields: description is placed after
// sizeBytes and before the tier. Moving a field in ModelInfo needs the same change here.
ModelInfo row(const char* id, const char* name, const char* provider, ModelRuntime runtime, qint64 sizeBytes,
              Tier tier, Languages languages, const char* description)
{
    return ModelInfo{QString::fromUtf8(id),        QString::fromUtf8(name), QString::fromUtf8(provider), runtime,
                     sizeBytes,                    QString::fromUtf8(description), tier, std::move(languages)};
}

// Row order is the order that allModels, model and models report, and it decides the order within
// equal tiers after sorting. The two rows sharing a provider appear in the same order as that
// provider's model id list.
QList<ModelInfo> buildCatalogue()
{
    // Rows given this empty optional carry no language set, unlike english or the numbered sets.
    const Languages all = std::nullopt;
    const Languages english = codes({"en"});
    // Each set's name gives its size: 14 codes here, 11 and 25 below, matching the counts the row
    // descriptions mention.
    const Languages l14 = codes({"ar", "de", "el", "en", "es", "fr", "it", "ja", "ko", "nl", "pl", "pt", "vi", "zh"});
    const Languages l11 = codes({"ar", "de", "en", "es", "fr", "it", "ja", "ko", "pt", "ru", "zh"});
    const Languages l25 = codes({"bg", "hr", "cs", "da", "nl", "en", "et", "fi", "fr", "de", "el", "hu", "it",
                                 "lv", "lt", "mt", "pl", "pt", "ro", "sk", "sl", "es", "sv", "ru", "uk"});
    // Cloud rows carry size 0, which modelSizeText shows as "Cloud".
    const auto cloud = ModelRuntime::cloudTranscription;
    const auto parakeet = ModelRuntime::parakeet;
    const auto whisper = ModelRuntime::whisperEngine;

    // clang-format off
    return {
        row("openai-gpt-transcribe", "GPT Transcribe", "OpenAI Cloud", cloud, 0, Tier::best, all,
            "Highest-accuracy cloud transcription with multilingual code-switching"),
        row("deepgram-nova-3", "Nova-3", "Deepgram Cloud", cloud, 0, Tier::excellent, all,
            "Fast cloud transcription with smart formatting"),
        row("assemblyai-stt-3-7", "STT-3.7", "AssemblyAI Cloud", cloud, 0, Tier::excellent, all,
            "Flagship cloud transcription with Universal-2 fallback for other languages"),
        row("elevenlabs-scribe-v3", "Scribe v3", "ElevenLabs Cloud", cloud, 0, Tier::excellent, all,
            "Multilingual cloud transcription with rich timestamps"),
        row("groq-whisper-large-v3-turbo", "Whisper Large v3 Turbo", "Groq Cloud", cloud, 0, Tier::high, all,
            "Very fast hosted Whisper transcription"),
        row("groq-whisper-large-v3", "Whisper Large v3", "Groq Cloud", cloud, 0, Tier::excellent, all,
            "Hosted Whisper with higher accuracy than Turbo"),
        row("xai-grok-stt", "Grok Voice Transcribe 2.0", "xAI Cloud", cloud, 0, Tier::excellent, all,
            "xAI Grok speech-to-text with smart formatting"),
        row("mistral-voxtral-mini", "Voxtral Mini Transcribe", "Mistral Cloud", cloud, 0, Tier::excellent, all,
            "Cheap, fast multilingual transcription with diarization and context biasing"),
        row("cohere-transcribe", "Cohere Transcribe", "Cohere Cloud", cloud, 0, Tier::best, l14,
            "Top-of-leaderboard accuracy across 14 languages — requires explicit language"),
        row("speechmatics-enhanced", "Speechmatics Enhanced", "Speechmatics Cloud", cloud, 0, Tier::excellent, all,
            "Best-in-class diarization across 50+ languages — async, ~10–30s latency"),
        row("qwen3-asr-flash", "Qwen3-ASR-Flash", "Alibaba Cloud", cloud, 0, Tier::excellent, l11,
            "Strong on Chinese, Japanese, Korean, Arabic — 11 core languages"),
        row("soniox-stt-async-v5", "Soniox STT Async v5", "Soniox Cloud", cloud, 0, Tier::excellent, all,
            "Cheap multilingual transcription with diarization — async, ~10–30s latency"),
        row("parakeet-tdt-0.6b-v2", "Parakeet TDT 0.6B v2 (English)", "NVIDIA", parakeet, 1200000000, Tier::best, english,
            "Top-ranked English ASR, runs entirely on this computer"),
        row("parakeet-tdt-0.6b-v3", "Parakeet TDT 0.6B v3 (Multilingual)", "NVIDIA", parakeet, 1200000000, Tier::excellent, l25,
            "Multilingual ASR — 25 European languages"),
        row("parakeet-tdt-ctc-110m", "Parakeet TDT-CTC 110M (English)", "NVIDIA", parakeet, 455000000, Tier::good, english,
            "Smallest Parakeet — 110M hybrid TDT-CTC with fused encoder, fast on a CPU"),
        row("distil-whisper-large-v3", "Distil-Whisper Large v3", "Hugging Face", whisper, 1500000000, Tier::excellent, english,
            "Distilled large model — fast with minimal accuracy loss"),
        row("whisper-large-v3-turbo-compact", "Whisper Large v3 Turbo (Compact)", "OpenAI", whisper, 627000000, Tier::excellent, all,
            "Quantized turbo — near-turbo accuracy at under half the size"),
        row("whisper-large-v3-turbo", "Whisper Large v3 Turbo", "OpenAI", whisper, 1600000000, Tier::excellent, all,
            "Near-best accuracy at 5x speed of large-v3"),
        row("whisper-large-v3", "Whisper Large v3", "OpenAI", whisper, 2900000000, Tier::best, all,
            "Best Whisper accuracy, multilingual capable"),
        row("whisper-medium.en", "Whisper Medium (English)", "OpenAI", whisper, 1500000000, Tier::high, english,
            "High accuracy for important transcriptions"),
        row("whisper-small.en", "Whisper Small (English)", "OpenAI", whisper, 466000000, Tier::balanced, english,
            "Balanced speed and accuracy"),
        row("whisper-base.en", "Whisper Base (English)", "OpenAI", whisper, 142000000, Tier::good, english,
            "Fast with decent accuracy, great for everyday dictation"),
        row("whisper-tiny.en", "Whisper Tiny (English)", "OpenAI", whisper, 75000000, Tier::basic, english,
            "Fastest model, good for quick notes"),
    };
    // clang-format on
}

}  // namespace

namespace ModelCatalog {

// Callers get a reference to the one static list, valid for the rest of the program.
const QList<ModelInfo>& allModels()
{
    // A function-local static is initialised once, thread-safely.
    static const QList<ModelInfo> catalogue = buildCatalogue();
    return catalogue;
}

// A linear search; every id in the list is distinct, so the first match is the only match.
std::optional<ModelInfo> model(const QString& id)
{
    for (const ModelInfo& info : allModels()) {
        if (info.id == id)
            return info;
    }
    return std::nullopt;
}

// Rebuilds the filtered list on each call, in catalogue order.
QList<ModelInfo> localModels()
{
    QList<ModelInfo> local;
    for (const ModelInfo& info : allModels()) {
        if (info.isLocal())
            local.append(info);
    }
    return local;
}

// Filters the local models through supportsLanguage with the caller's lookup, then sorts by tier.
QList<ModelInfo> models(const QString& supportingLanguage, const RecogniserCodeLookup& lookup)
{
    QList<ModelInfo> kept;
    for (const ModelInfo& info : localModels()) {
        if (info.supportsLanguage(supportingLanguage, lookup))
            kept.append(info);
    }
    // Higher tier values come first. stable_sort keeps catalogue order within a tier, so
    // parakeet-tdt-0.6b-v2 stays ahead of whisper-large-v3 when both are kept, since both are
    // Tier::best.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const ModelInfo& a, const ModelInfo& b) { return a.accuracyTier > b.accuracyTier; });
    return kept;
}

}  // namespace ModelCatalog
