#pragma once

#include "engines/whisper/HttpFetcher.h"
#include "engines/whisper/WhisperError.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace wendle::whisper {

struct DownloadRequest {
    std::string url;
    std::string destination;  // final path; the transfer writes destination + ".part"
    std::shared_ptr<HttpFetcher> fetcher;
    std::function<void(std::int64_t received, std::int64_t total)> progress;
    const std::atomic<bool>* cancel = nullptr;
    // Whether the file's first four bytes look like the expected file; the
    // Whisper model's magic when unset. `fileKind` names it in errors.
    std::function<bool(std::string_view head)> acceptsHead;
    std::string fileKind = "Whisper model";
    // Sees each accepted response's headers (a checksum the hub announces).
    std::function<void(const HttpFetcher::Response&)> onResponse;
};

// Fetches a model file. A ".part" file left by an earlier attempt is resumed
// with a Range request; the file is renamed into place only once its size
// matches what the server announced and it starts like a model file. An HTML
// page, a wrong size, a full disk or a broken connection give a clear error;
// the partial file stays for the next attempt unless its content is wrong.
Status downloadModelFile(const DownloadRequest& request);

}  // namespace wendle::whisper
