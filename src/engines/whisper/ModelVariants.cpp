#include "engines/whisper/ModelVariants.h"

#include <vector>

namespace wendle::whisper {

namespace {

const std::string kMainRepository = "ggerganov/whisper.cpp/resolve/main/";

ModelVariant mainRepositoryFile(std::string name, std::string file)
{
    return {std::move(name), kMainRepository + file, file};
}

const std::vector<ModelVariant>& table()
{
    static const std::vector<ModelVariant> variants = {
        mainRepositoryFile("openai_whisper-tiny.en", "ggml-tiny.en.bin"),
        mainRepositoryFile("openai_whisper-base.en", "ggml-base.en.bin"),
        mainRepositoryFile("openai_whisper-small.en", "ggml-small.en.bin"),
        mainRepositoryFile("openai_whisper-medium.en", "ggml-medium.en.bin"),
        mainRepositoryFile("openai_whisper-large-v3", "ggml-large-v3.bin"),
        mainRepositoryFile("openai_whisper-large-v3-v20240930_turbo", "ggml-large-v3-turbo.bin"),
        mainRepositoryFile("openai_whisper-large-v3-v20240930_626MB", "ggml-large-v3-turbo-q5_0.bin"),
        {"distil-whisper_distil-large-v3", "distil-whisper/distil-large-v3-ggml/resolve/main/ggml-distil-large-v3.bin",
         "ggml-distil-large-v3.bin"},
    };
    return variants;
}

}  // namespace

std::span<const ModelVariant> modelVariants() { return table(); }

std::optional<ModelVariant> findModelVariant(std::string_view name)
{
    for (const ModelVariant& v : table())
        if (v.name == name)
            return v;
    const bool safeFileName = name.starts_with("ggml-") && name.ends_with(".bin") && name.size() > 9
                              && name.find('/') == std::string_view::npos && name.find("..") == std::string_view::npos;
    if (safeFileName)
        return mainRepositoryFile(std::string(name), std::string(name));
    return std::nullopt;
}

}  // namespace wendle::whisper
