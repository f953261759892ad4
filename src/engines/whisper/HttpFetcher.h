#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace wendle::whisper {

// The one HTTP operation model downloads need: a GET, optionally from a byte
// offset, whose body is streamed to a sink. The engine ships a plain
// HTTP/1.1 client for http:// addresses (makePlainHttpFetcher); callers that
// need https:// (the public hub) supply their own implementation, e.g. over
// their application's network stack.
class HttpFetcher {
public:
    struct Response {
        int status = 0;                          // final HTTP status after redirects
        std::map<std::string, std::string> headers;  // names in lower case
    };
    // Called once the status and headers are known; return false to refuse
    // the body (the fetch then ends without error).
    using HeadersHandler = std::function<bool(const Response&)>;
    // Receives the body chunk by chunk; return false to abort the transfer.
    using BodyHandler = std::function<bool(std::string_view chunk)>;

    struct Outcome {
        bool ok = false;       // the transfer ran to its end (or was refused by a handler)
        std::string error;     // why not, when !ok
        Response response;
        // The server's name did not resolve or no network was up: the
        // machine seems to be offline rather than the transfer broken.
        bool unreachable = false;
    };

    virtual ~HttpFetcher() = default;
    // `rangeStart` asks for the body from that byte on ("Range: bytes=N-").
    // Blocks until the transfer ends. Must be callable from any thread.
    virtual Outcome get(const std::string& url, std::optional<std::int64_t> rangeStart,
                        const HeadersHandler& onHeaders, const BodyHandler& onBody) = 0;
};

// HTTP/1.1 over POSIX sockets for http:// addresses, following up to five
// redirects to http:// addresses. https:// gives an error that names the need
// for a caller-supplied fetcher.
std::shared_ptr<HttpFetcher> makePlainHttpFetcher();

}  // namespace wendle::whisper
