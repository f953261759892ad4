#pragma once

#include "engines/whisper/HttpFetcher.h"

// Model transfers over Qt's network stack (https included). Each call runs
// its own network manager and event loop on the calling worker thread.
class QtHttpFetcher : public wendle::whisper::HttpFetcher {
public:
    Outcome get(const std::string& url, std::optional<std::int64_t> rangeStart, const HeadersHandler& onHeaders,
                const BodyHandler& onBody) override;
};
