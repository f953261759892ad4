/*
 * Downloads one file through an HttpFetcher into destination + ".part", resuming from that file's
 * length with a range request, and renames it into place only once it is whole and its first four
 * bytes have passed the check. onHeaders chooses from the status and Content-Range whether to
 * append, start over or stop, and opens the part file; onBody checks the head, writes and counts
 * bytes. Both record the first problem in failure, which takes precedence over the fetcher's own
 * outcome. BadDownload failures delete the part file, while other failures keep it for the next
 * attempt.
 */
#include "engines/whisper/ModelDownload.h"

#include "engines/whisper/ModelFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace wendle::whisper {

namespace {

using Kind = WhisperError::Kind;

// Returns -1 when the file cannot be stat'ed; the caller clamps that to 0, meaning no partial
// download.
std::int64_t fileSize(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? std::int64_t(st.st_size) : -1;
}

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// "bytes 100-199/1000" -> start 100, total 1000 ("*" total -> -1).
bool parseContentRange(const std::string& value, std::int64_t& start, std::int64_t& total)
{
    long long a = 0, b = 0;
    char totalText[32] = {};
    if (std::sscanf(value.c_str(), "bytes %lld-%lld/%31s", &a, &b, totalText) == 3) {
        start = a;
        total = totalText[0] == '*' ? -1 : std::atoll(totalText);
        return true;
    }
    if (std::sscanf(value.c_str(), "bytes */%31s", totalText) == 1) {
        start = -1;
        total = std::atoll(totalText);
        return true;
    }
    return false;
}

// Owns the part file's descriptor: opened for appending when resuming, truncated when starting
// over.
class PartFile {
public:
    ~PartFile() { close(); }
    bool open(const std::string& path, bool append)
    {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
        return fd_ >= 0;
    }
    // 0 on success, else errno.
    int write(std::string_view data)
    {
        // ::write may store only part of the data or be interrupted by a signal, so this loops
        // until every byte is written, retrying on EINTR.
        while (!data.empty()) {
            const ssize_t n = ::write(fd_, data.data(), data.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            data.remove_prefix(std::size_t(n));
        }
        return 0;
    }
    int close()
    {
        if (fd_ < 0)
            return 0;
        // fsync runs first so the bytes reach the disk before the file is renamed into place; the
        // descriptor is dropped even when either call fails, so a second close, as from the
        // destructor, returns 0.
        const int rc = ::fsync(fd_) == 0 && ::close(fd_) == 0 ? 0 : errno;
        fd_ = -1;
        return rc;
    }

private:
    int fd_ = -1;
};

WhisperError writeError(int err, const std::string& path)
{
    if (err == ENOSPC || err == EDQUOT)
        return makeError(Kind::StorageFull, "Not enough disk space to store the model at " + path);
    return makeError(Kind::Io, "Cannot write the model to " + path + ": " + std::strerror(err));
}

}  // namespace

Status downloadModelFile(const DownloadRequest& request)
{
    if (!request.fetcher)
        return makeError(Kind::InvalidArgument, "No HTTP client to download with");
    const std::string part = request.destination + ".part";
    const std::int64_t existing = std::max<std::int64_t>(fileSize(part), 0);

    PartFile file;
    std::int64_t received = 0;
    std::int64_t total = -1;
    bool alreadyComplete = false;
    // Once true, onBody stops buffering head; a resumed part of at least four bytes counts as
    // already checked.
    bool wroteHead = false;  // the first bytes of the file have been checked
    std::optional<WhisperError> failure;
    std::string head;

    auto onHeaders = [&](const HttpFetcher::Response& r) {
        auto header = [&](const char* name) {
            auto it = r.headers.find(name);
            return it == r.headers.end() ? std::string() : it->second;
        };
        if (lower(header("content-type")).find("text/html") != std::string::npos) {
            failure = makeError(Kind::BadDownload, "The server sent a web page instead of the model file");
            return false;
        }
        std::int64_t rangeStart = 0;
        // 416 means the server has nothing past our offset; a Content-Range total equal to the
        // part's length means an earlier attempt already received everything.
        if (r.status == 416 && existing > 0) {
            // Nothing after our offset: complete if the server's size is ours.
            std::int64_t start = 0;
            if (parseContentRange(header("content-range"), start, total) && total == existing) {
                alreadyComplete = true;
                received = existing;
            } else {
                ::unlink(part.c_str());
                failure = makeError(Kind::BadDownload, "The partial download does not match the file on the server; it was removed");
            }
            return false;
        }
        bool append = false;
        // A 206 is accepted only when its range starts exactly at the part's length, e.g. "bytes
        // 1000-4999/5000" for a 1000-byte part.
        if (r.status == 206 && existing > 0) {
            if (!parseContentRange(header("content-range"), rangeStart, total) || rangeStart != existing) {
                failure = makeError(Kind::Network, "The server resumed the download at the wrong place");
                return false;
            }
            append = true;
            received = existing;
            wroteHead = existing >= 4;
        } else if (r.status == 200) {
            const std::string length = header("content-length");
            total = length.empty() ? -1 : std::atoll(length.c_str());
        } else {
            failure = makeError(Kind::Network, "The model server answered with HTTP status " + std::to_string(r.status));
            return false;
        }
        if (request.onResponse)
            request.onResponse(r);
        if (!file.open(part, append)) {
            failure = writeError(errno, part);
            return false;
        }
        if (request.progress)
            request.progress(received, total);
        return true;
    };

    auto onBody = [&](std::string_view chunk) {
        if (request.cancel && request.cancel->load()) {
            failure = makeError(Kind::Cancelled, "The download was cancelled");
            return false;
        }
        if (!wroteHead) {
            // Collects at most the first 16 bytes across chunks; acceptsHead, when set, replaces
            // the kModelMagic comparison on the first four.
            head.append(chunk.substr(0, std::min<std::size_t>(chunk.size(), 16 - std::min<std::size_t>(head.size(), 16))));
            if (head.size() >= 4) {
                std::uint32_t magic = 0;
                std::memcpy(&magic, head.data(), 4);
                const bool accepted = request.acceptsHead ? request.acceptsHead(std::string_view(head).substr(0, 4))
                                                          : magic == kModelMagic;
                if (!accepted) {
                    // A '<' among those bytes only changes the message; either way the download
                    // fails and the part is deleted.
                    const bool html = head.find('<') != std::string::npos;
                    failure = makeError(Kind::BadDownload, html ? "The server sent a web page instead of the model file"
                                                                : "The server sent a file that is not a " + request.fileKind);
                    return false;
                }
                wroteHead = true;
            }
        }
        if (const int err = file.write(chunk); err != 0) {
            failure = writeError(err, part);
            return false;
        }
        received += std::int64_t(chunk.size());
        // The check comes after writing, so at most one chunk past the announced size reaches the
        // part file, which the BadDownload failure then deletes.
        if (total >= 0 && received > total) {
            failure = makeError(Kind::BadDownload, "The server sent more data than it announced");
            return false;
        }
        if (request.progress)
            request.progress(received, total);
        return true;
    };

    const HttpFetcher::Outcome outcome =
        request.fetcher->get(request.url, existing > 0 ? std::optional<std::int64_t>(existing) : std::nullopt, onHeaders, onBody);
    // Closed before any result is judged, so the descriptor is released on every path; a close
    // failure is reported only when nothing earlier failed.
    const int closeError = file.close();
    if (failure) {
        if (failure->kind == Kind::BadDownload)
            ::unlink(part.c_str());
        return *failure;
    }
    if (!outcome.ok && outcome.unreachable) {
        return makeError(Kind::Network, "The model server could not be reached; this computer seems to be offline ("
                                            + outcome.error + "). Check the network connection, then retry.");
    }
    if (!outcome.ok)
        return makeError(Kind::Network, "The model download was interrupted: " + outcome.error);
    if (closeError != 0)
        return writeError(closeError, part);

    const std::int64_t size = fileSize(part);
    // A short file is kept so the next attempt can resume it, while a file longer than announced
    // cannot be resumed and is removed.
    if (total >= 0 && size != total) {
        if (size < total)
            return makeError(Kind::Network, "The model download was interrupted (" + std::to_string(size) + " of "
                                                + std::to_string(total) + " bytes); it resumes on the next attempt");
        ::unlink(part.c_str());
        return makeError(Kind::BadDownload, "The downloaded model has the wrong size");
    }
    // Also catches a body that ended before four bytes arrived, so its head was never checked.
    if (size < 4 || (!wroteHead && !alreadyComplete)) {
        ::unlink(part.c_str());
        return makeError(Kind::BadDownload, "The server sent a file that is not a " + request.fileKind);
    }
    if (std::rename(part.c_str(), request.destination.c_str()) != 0)
        return makeError(Kind::Io, "Cannot move the model into place at " + request.destination + ": " + std::strerror(errno));
    // The already-complete path returned from onHeaders before reporting progress, so it reports
    // the final count here.
    if (alreadyComplete && request.progress)
        request.progress(received, total);
    return Done{};
}

}  // namespace wendle::whisper
