/*
 * Keeps a fixed catalogue of downloadable model variants and turns a requested name into a hub
 * path, a file name and an optional checksum. Catalogue names are tried first; a bare file name
 * that passes a shape check falls back to the main repository, with no checksum.
 */
#include "engines/whisper/ModelVariants.h"

#include <vector>

namespace wendle::whisper {

namespace {

// The prefix of every main-repository hub path; mainRepositoryFile appends the file name to it.
const std::string kMainRepository = "ggerganov/whisper.cpp/resolve/main/";

ModelVariant mainRepositoryFile(std::string name, std::string file, std::string sha1 = {})
{
    return {std::move(name), kMainRepository + file, file, std::move(sha1)};
}

// Built on the first call and kept for the rest of the program, so spans returned by modelVariants
// stay valid.
const std::vector<ModelVariant>& table()
{
    // The checksums are those the main repository's maintainers publish
    // beside its files.
    static const std::vector<ModelVariant> variants = {
        mainRepositoryFile("openai_whisper-tiny.en", "ggml-tiny.en.bin", "c78c86eb1a8faa21b369bcd33207cc90d64ae9df"),
        mainRepositoryFile("openai_whisper-base.en", "ggml-base.en.bin", "137c40403d78fd54d454da0f9bd998f78703390c"),
        mainRepositoryFile("openai_whisper-small.en", "ggml-small.en.bin", "db8a495a91d927739e50b3fc1cc4c6b8f6c2d022"),
        mainRepositoryFile("openai_whisper-medium.en", "ggml-medium.en.bin", "8c30f0e44ce9560643ebd10bbe50cd20eafd3723"),
        mainRepositoryFile("openai_whisper-large-v3", "ggml-large-v3.bin", "ad82bf6a9043ceed055076d0fd39f5f186ff8062"),
        mainRepositoryFile("openai_whisper-large-v3-v20240930_turbo", "ggml-large-v3-turbo.bin",
                           "4af2b29d7ec73d781377bfd1758ca957a807e941"),
        mainRepositoryFile("openai_whisper-large-v3-v20240930_626MB", "ggml-large-v3-turbo-q5_0.bin",
                           "e050f7970618a659205450ad97eb95a18d69c9ee"),
        {"distil-whisper_distil-large-v3", "distil-whisper/distil-large-v3-ggml/resolve/main/ggml-distil-large-v3.bin",
         "ggml-distil-large-v3.bin", ""},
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
    // The name must start with ggml- and end with .bin with at least one character between them
    // (ggml-.bin, nine characters, fails). It must also contain no slash and no "..", so it stays
    // a single path component.
    const bool safeFileName = name.starts_with("ggml-") && name.ends_with(".bin") && name.size() > 9
                              && name.find('/') == std::string_view::npos && name.find("..") == std::string_view::npos;
    if (safeFileName)
        return mainRepositoryFile(std::string(name), std::string(name));
    return std::nullopt;
}

}  // namespace wendle::whisper
