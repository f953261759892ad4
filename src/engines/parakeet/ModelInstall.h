#pragma once

#include "engines/parakeet/Conversion.h"
#include "engines/whisper/HttpFetcher.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace wendle::parakeet {

struct InstallRequest {
    std::string url;            // the .nemo checkpoint on the hub
    std::string folder;         // where the checkpoint is fetched to and converted
    std::string convertedPath;  // our model file, written last
    std::shared_ptr<whisper::HttpFetcher> fetcher;
    std::function<void(double)> progress;  // 0..1 over download and conversion
    ConversionOptions conversion;
};

// Fetches a .nemo checkpoint (resuming a partial one), checks its size and,
// where the hub announces one in its ETag, its SHA-256; then converts it and
// deletes it, so only our model file stays. A checkpoint that fails its
// checksum or conversion is deleted, so the next attempt fetches it afresh.
// Throws EngineError.
void installModel(const InstallRequest& request);

// The SHA-256 an entity tag holds (64 hex digits, quotes and W/ dropped), or
// "" when it holds something else.
std::string checksumOfEntityTag(std::string tag);
std::string sha256OfFile(const std::string& path);

}  // namespace wendle::parakeet
