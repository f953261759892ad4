#pragma once

#include <stdexcept>
#include <string>

namespace wendle::parakeet {

// Why reading, converting or running a model failed. The message names the
// file and, where one is at fault, the tensor, so a log line says what to
// fetch again.
class EngineError : public std::runtime_error {
public:
    enum class Kind {
        Io,          // a local file could not be read or written
        BadModel,    // the checkpoint or converted file is damaged or not what we read
        Unsupported, // a well-formed file uses something this engine does not read
        InvalidArgument,
        Network,     // the download failed; it resumes on the next attempt
        BadDownload, // the server sent something that is not the model (removed)
        Cancelled,   // the caller's cancel flag was raised
    };
    EngineError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

}  // namespace wendle::parakeet
