#pragma once

#include <map>
#include <string>

namespace wendle::parakeet {

// What a .nemo file (a tar archive, plain or gzipped) holds: the model's
// YAML configuration, its weights checkpoint and the small side files the
// configuration refers to by name (the tokenizer). The weights are written
// to a file in a folder the caller owns, as they can be gigabytes.
struct NemoContents {
    std::string configYaml;
    std::string weightsPath;
    std::map<std::string, std::string> sideFiles;  // by member name without folders
};

// Unpacks `nemoPath`; the weights go to `weightsPath`. Throws EngineError
// naming the file when it is not a readable archive or lacks the
// configuration or the weights.
NemoContents unpackNemo(const std::string& nemoPath, const std::string& weightsPath);

}  // namespace wendle::parakeet
