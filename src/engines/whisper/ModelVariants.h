#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace wendle::whisper {

// Where a catalogue variant lives on the model hub.
struct ModelVariant {
    std::string name;      // the catalogue's variant name
    std::string hubPath;   // path below the hub's base address
    std::string fileName;  // the file's name, on the hub and on disk
    // SHA-1 of the hub's file in lower-case hex, where the model's publisher
    // lists one; empty otherwise.
    std::string sha1;
};

std::span<const ModelVariant> modelVariants();

// The variant of that name; a bare hub file name ("ggml-small.en.bin") is
// accepted too and fetched from the main model repository.
std::optional<ModelVariant> findModelVariant(std::string_view name);

}  // namespace wendle::whisper
