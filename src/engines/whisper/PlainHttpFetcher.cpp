#include "engines/whisper/HttpFetcher.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>

namespace wendle::whisper {

namespace {

constexpr int kMaxRedirects = 5;
// Set as both the receive and the send timeout on each socket, so a stalled peer makes recv or
// send fail after a minute instead of blocking.
constexpr int kSocketTimeoutSeconds = 60;

struct Url {
    std::string host;
    std::string port = "80";
    std::string target = "/";
};

bool parseUrl(const std::string& url, Url& out, std::string& error)
{
    const std::string scheme = "http://";
    if (url.rfind("https://", 0) == 0) {
        error = "HTTPS addresses need a fetcher supplied by the application";
        return false;
    }
    if (url.rfind(scheme, 0) != 0) {
        error = "Unsupported address " + url;
        return false;
    }
    const std::string rest = url.substr(scheme.size());
    const auto slash = rest.find('/');
    const std::string authority = rest.substr(0, slash);
    out.target = slash == std::string::npos ? "/" : rest.substr(slash);
    const auto colon = authority.rfind(':');
    // A colon counts as the port separator only when the authority has no ']', so colons inside a
    // bracketed address are not split off.
    if (colon != std::string::npos && authority.find(']') == std::string::npos) {
        out.host = authority.substr(0, colon);
        out.port = authority.substr(colon + 1);
    } else {
        out.host = authority;
    }
    if (out.host.empty()) {
        error = "Address without host: " + url;
        return false;
    }
    return true;
}

class Connection {
public:
    ~Connection()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    // Tries each resolved address in order and keeps the first socket that connects; unresolved_
    // is set only when name resolution itself fails.
    bool open(const Url& url, std::string& error)
    {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (const int rc = getaddrinfo(url.host.c_str(), url.port.c_str(), &hints, &found); rc != 0) {
            error = "Cannot resolve " + url.host + ": " + gai_strerror(rc);
            unresolved_ = true;
            return false;
        }
        for (addrinfo* a = found; a; a = a->ai_next) {
            // SOCK_CLOEXEC keeps the descriptor out of processes started with exec.
            fd_ = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
            if (fd_ < 0)
                continue;
            timeval tv{kSocketTimeoutSeconds, 0};
            setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            if (::connect(fd_, a->ai_addr, a->ai_addrlen) == 0)
                break;
            ::close(fd_);
            fd_ = -1;
        }
        freeaddrinfo(found);
        if (fd_ < 0) {
            error = "Cannot connect to " + url.host + ":" + url.port + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }

    // Loops because send may write only part of the data; MSG_NOSIGNAL turns a closed peer into an
    // error instead of SIGPIPE.
    bool sendAll(const std::string& data)
    {
        std::size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += std::size_t(n);
        }
        return true;
    }

    // Next bytes from the socket into `buffer_`; false at end of stream or error.
    bool fill()
    {
        // Reads at most 64 KiB per call; recv is retried only when a signal interrupted it.
        char chunk[65536];
        ssize_t n;
        do {
            n = ::recv(fd_, chunk, sizeof chunk, 0);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            // A clean close (0) leaves failed_ false, while an error or timeout sets it; readBody
            // uses this to tell a finished unsized body from a broken one.
            failed_ = n < 0;
            return false;
        }
        buffer_.append(chunk, std::size_t(n));
        return true;
    }

    // Returns the text before the next CRLF and removes it and the CRLF from the buffer, reading
    // more as needed.
    bool readLine(std::string& line)
    {
        for (;;) {
            const auto end = buffer_.find("\r\n");
            if (end != std::string::npos) {
                line = buffer_.substr(0, end);
                buffer_.erase(0, end + 2);
                return true;
            }
            // Gives up once more than 64 KiB is buffered without a CRLF, or when the stream ends.
            if (buffer_.size() > 65536 || !fill())
                return false;
        }
    }

    std::string& buffer() { return buffer_; }
    bool failed() const { return failed_; }

    // open() failed because the host name did not resolve.
    bool unresolved() const { return unresolved_; }

private:
    int fd_ = -1;
    bool unresolved_ = false;
    std::string buffer_;
    bool failed_ = false;
};

// Header names are stored lowercased, so lookups such as "location" match whatever case the server
// sent.
std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Strips spaces and tabs at both ends; an all-blank string gives an empty one.
std::string trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t");
    const auto e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

class PlainHttpFetcher final : public HttpFetcher {
public:
    // Each hop that returns a Location restarts with that address, keeping the same range and
    // handlers; if all six requests redirect, the result is an error.
    Outcome get(const std::string& url, std::optional<std::int64_t> rangeStart, const HeadersHandler& onHeaders,
                const BodyHandler& onBody) override
    {
        std::string current = url;
        for (int hop = 0; hop <= kMaxRedirects; ++hop) {
            std::string location;
            Outcome outcome = once(current, rangeStart, onHeaders, onBody, location);
            if (location.empty())
                return outcome;
            if (location.rfind("http", 0) != 0) {
                Url u;
                std::string ignored;
                // The result is ignored because once only returns a redirect after this same
                // address parsed successfully.
                parseUrl(current, u, ignored);
                location = "http://" + u.host + ":" + u.port + (location.starts_with('/') ? "" : "/") + location;
            }
            current = location;
        }
        Outcome tooMany;
        tooMany.error = "Too many redirects";
        return tooMany;
    }

private:
    // Makes one request; on a redirect it fills `redirect` and returns without calling onHeaders
    // or reading the body.
    Outcome once(const std::string& url, std::optional<std::int64_t> rangeStart, const HeadersHandler& onHeaders,
                 const BodyHandler& onBody, std::string& redirect)
    {
        Outcome outcome;
        Url u;
        if (!parseUrl(url, u, outcome.error))
            return outcome;
        Connection c;
        if (!c.open(u, outcome.error)) {
            // Marks the outcome unreachable only for a failed lookup, not for a refused
            // connection.
            outcome.unreachable = c.unresolved();
            return outcome;
        }
        // The Host header always carries the port, even the default 80.
        std::string request = "GET " + u.target + " HTTP/1.1\r\nHost: " + u.host + ":" + u.port
                              + "\r\nUser-Agent: Wendle\r\nAccept: */*\r\nConnection: close\r\n";
        // Asks for the resource from byte N to its end; the status the server answers with is
        // passed on unchecked.
        if (rangeStart)
            request += "Range: bytes=" + std::to_string(*rangeStart) + "-\r\n";
        request += "\r\n";
        if (!c.sendAll(request)) {
            outcome.error = "Cannot send the request to " + u.host;
            return outcome;
        }
        std::string line;
        // The line must start with HTTP/1. and be at least 12 characters long, so offset 9 holds
        // the code: in "HTTP/1.1 206 Partial Content", atoi reads 206.
        if (!c.readLine(line) || line.rfind("HTTP/1.", 0) != 0 || line.size() < 12) {
            outcome.error = "The server sent no valid HTTP response";
            return outcome;
        }
        outcome.response.status = std::atoi(line.c_str() + 9);
        for (;;) {
            if (!c.readLine(line)) {
                outcome.error = "The server's response headers are cut short";
                return outcome;
            }
            if (line.empty())
                break;
            // Lines without a colon are skipped; a repeated header keeps only its last value.
            const auto colon = line.find(':');
            if (colon != std::string::npos)
                outcome.response.headers[lower(trim(line.substr(0, colon)))] = trim(line.substr(colon + 1));
        }
        const int status = outcome.response.status;
        // A 3xx other than 304 that carries a Location counts as a successful hop, and its body is
        // never read.
        if (status >= 300 && status < 400 && status != 304 && outcome.response.headers.count("location")) {
            redirect = outcome.response.headers["location"];
            outcome.ok = true;
            return outcome;
        }
        // onHeaders returning false ends the transfer without error, before any body byte is read.
        if (onHeaders && !onHeaders(outcome.response)) {
            outcome.ok = true;
            return outcome;
        }
        return readBody(c, outcome, onBody);
    }

    Outcome readBody(Connection& c, Outcome& outcome, const BodyHandler& onBody)
    {
        const auto& h = outcome.response.headers;
        // Empty pieces and a missing onBody count as delivered; otherwise a false from onBody ends
        // the transfer, still with ok set.
        auto deliver = [&](std::string_view chunk) { return chunk.empty() || !onBody || onBody(chunk); };
        if (auto te = h.find("transfer-encoding"); te != h.end() && lower(te->second).find("chunked") != std::string::npos) {
            std::string line;
            for (;;) {
                if (!c.readLine(line)) {
                    outcome.error = "The connection closed in the middle of the transfer";
                    return outcome;
                }
                // The size line is hex, and strtoull stops at a ';' extension; a size of 0 (also
                // what an unparsable line gives) ends the body, and any trailers are left unread.
                const std::uint64_t size = std::strtoull(line.c_str(), nullptr, 16);
                if (size == 0)
                    break;
                std::uint64_t left = size;
                while (left > 0) {
                    // Uses bytes left in the buffer before reading the socket, so one chunk may
                    // reach onBody in several pieces.
                    if (c.buffer().empty() && !c.fill()) {
                        outcome.error = "The connection closed in the middle of the transfer";
                        return outcome;
                    }
                    const std::size_t take = std::size_t(std::min<std::uint64_t>(left, c.buffer().size()));
                    if (!deliver(std::string_view(c.buffer()).substr(0, take))) {
                        outcome.ok = true;
                        return outcome;
                    }
                    c.buffer().erase(0, take);
                    left -= take;
                }
                c.readLine(line);  // the CRLF after each chunk
            }
            outcome.ok = true;
            return outcome;
        }
        // Without chunked encoding, Content-Length bounds the body when present; otherwise the
        // body ends when the server closes the connection.
        std::optional<std::uint64_t> length;
        if (auto cl = h.find("content-length"); cl != h.end())
            length = std::strtoull(cl->second.c_str(), nullptr, 10);
        std::uint64_t received = 0;
        for (;;) {
            // Buffered bytes go out first, capped by what the length still allows: length 100,
            // received 90 and 30 buffered gives take 10, and the whole buffer is then cleared.
            if (!c.buffer().empty()) {
                std::size_t take = c.buffer().size();
                if (length)
                    take = std::size_t(std::min<std::uint64_t>(take, *length - received));
                if (!deliver(std::string_view(c.buffer()).substr(0, take))) {
                    outcome.ok = true;
                    return outcome;
                }
                received += take;
                c.buffer().clear();
            }
            if (length && received >= *length)
                break;
            // At end of stream, a known length not yet reached or a recv error or timeout means
            // failure; a clean close with no length is the normal end.
            if (!c.fill()) {
                if (length || c.failed()) {
                    outcome.error = "The connection closed in the middle of the transfer";
                    return outcome;
                }
                break;
            }
        }
        outcome.ok = true;
        return outcome;
    }
};

}  // namespace

// Each call returns a new fetcher, and each request it makes opens its own connection.
std::shared_ptr<HttpFetcher> makePlainHttpFetcher() { return std::make_shared<PlainHttpFetcher>(); }

}  // namespace wendle::whisper
