/*
 * Downloads a .nemo checkpoint into a folder, checks it against a SHA-256 the hub may announce in
 * an entity tag, and hands it to convertNemo. One progress fraction is reported across both
 * stages. installModel drives the whisper engine's downloader, and kindOf maps that downloader's
 * error kinds onto EngineError kinds. The response callback records the announced checksum. After
 * a successful download, a scope guard deletes the checkpoint on every exit. Both checksum helpers
 * yield lowercase hex, so their results compare directly.
 */
#include "engines/parakeet/ModelInstall.h"

#include "engines/parakeet/EngineError.h"
#include "engines/whisper/ModelDownload.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace wendle::parakeet {

namespace {

// The download fills progress 0 to 0.9 and conversion fills 0.9 to 1. A half-finished download
// reports 0.45, and a half-finished conversion reports 0.95.
constexpr double kDownloadShare = 0.9;

// Cancellation is reported as a Network error and a full disk as Io. The final return covers
// values outside the listed enumerators.
EngineError::Kind kindOf(whisper::WhisperError::Kind kind)
{
    switch (kind) {
    case whisper::WhisperError::Kind::Network:
    case whisper::WhisperError::Kind::Cancelled:
        return EngineError::Kind::Network;
    case whisper::WhisperError::Kind::BadDownload:
        return EngineError::Kind::BadDownload;
    case whisper::WhisperError::Kind::BadModel:
        return EngineError::Kind::BadModel;
    case whisper::WhisperError::Kind::InvalidArgument:
        return EngineError::Kind::InvalidArgument;
    case whisper::WhisperError::Kind::Io:
    case whisper::WhisperError::Kind::StorageFull:
        return EngineError::Kind::Io;
    }
    return EngineError::Kind::Io;
}

}  // namespace

std::string checksumOfEntityTag(std::string tag)
{
    // For example, W/"ABC…" with 64 hex digits comes back lowercased without W/ or quotes. A tag
    // of any other length, or one holding a non-hex character, yields "".
    if (tag.rfind("W/", 0) == 0)
        tag = tag.substr(2);
    tag.erase(std::remove(tag.begin(), tag.end(), '"'), tag.end());
    std::transform(tag.begin(), tag.end(), tag.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const bool hex = tag.size() == 64 && std::all_of(tag.begin(), tag.end(), [](unsigned char c) { return std::isxdigit(c); });
    return hex ? tag : std::string();
}

std::string sha256OfFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw EngineError(EngineError::Kind::Io, "cannot read " + path);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    // The file is read in 1 MiB blocks. The last, partial read is still hashed through gcount
    // before the stream's failed state ends the loop.
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), std::streamsize(buffer.size()));
        EVP_DigestUpdate(context.get(), buffer.data(), std::size_t(in.gcount()));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    // Each digest byte becomes two lowercase digits, high nibble first, matching the form
    // checksumOfEntityTag returns.
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(digits[digest[i] >> 4]);
        hex.push_back(digits[digest[i] & 15]);
    }
    return hex;
}

void installModel(const InstallRequest& request)
{
    std::error_code error;
    std::filesystem::create_directories(request.folder, error);
    if (error)
        throw EngineError(EngineError::Kind::Io, "cannot create " + request.folder + ": " + error.message());
    // The name is taken after the last '/'. A URL ending in '/' falls back to model.nemo, and a
    // URL without a slash is used whole, because npos + 1 is 0.
    const std::string name = request.url.substr(request.url.rfind('/') + 1);
    const std::string checkpoint = request.folder + "/" + (name.empty() ? std::string("model.nemo") : name);

    std::string announced;
    whisper::DownloadRequest download;
    download.url = request.url;
    download.destination = checkpoint;
    download.fetcher = request.fetcher;
    download.fileKind = "NeMo checkpoint";
    // A .nemo is a tar (its first bytes are a member name) or a gzipped tar;
    // a web page is what a wrong address usually gives.
    download.acceptsHead = [](std::string_view head) { return !head.empty() && head[0] != '<'; };
    download.onResponse = [&](const whisper::HttpFetcher::Response& response) {
        // x-linked-etag is tried before etag, and the first header holding a SHA-256 wins. If
        // neither does, announced stays empty and no checksum is compared.
        for (const char* header : {"x-linked-etag", "etag"}) {
            const auto it = response.headers.find(header);
            if (it != response.headers.end() && !checksumOfEntityTag(it->second).empty()) {
                announced = checksumOfEntityTag(it->second);
                return;
            }
        }
    };
    // Nothing is reported while the total size is unknown, that is zero or negative.
    download.progress = [&](std::int64_t received, std::int64_t total) {
        if (request.progress && total > 0)
            request.progress(kDownloadShare * double(received) / double(total));
    };
    const whisper::Status fetched = whisper::downloadModelFile(download);
    if (!fetched)
        throw EngineError(kindOf(fetched.error().kind), fetched.error().message);

    // The checkpoint goes whatever happens next: converted, or refused and
    // fetched afresh next time.
    struct Removed {
        std::string path;
        // The destructor runs on the checksum throw, on a conversion throw and on normal return
        // alike, so no checkpoint is left behind after this point.
        ~Removed() { std::remove(path.c_str()); }
    } removed{checkpoint};
    // Hashing happens only when the hub announced a checksum. Otherwise the downloader's own
    // checks are all the file gets.
    if (!announced.empty() && sha256OfFile(checkpoint) != announced)
        throw EngineError(EngineError::Kind::BadDownload,
                          "The downloaded checkpoint " + checkpoint + " does not match the hub's checksum; it was removed");
    // Conversion fractions are scaled into the last tenth, so progress never moves backwards
    // between the two stages.
    convertNemo(checkpoint, request.convertedPath, request.conversion, [&](double fraction) {
        if (request.progress)
            request.progress(kDownloadShare + (1.0 - kDownloadShare) * fraction);
    });
}

}  // namespace wendle::parakeet
