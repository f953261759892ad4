#pragma once

#include <string>
#include <utility>
#include <variant>

namespace wendle::whisper {

// Why an engine operation failed. The message is meant for a log line or a
// user-facing error text; the kind lets callers react (retry a download,
// report a full disk, drop a corrupt file).
struct WhisperError {
    enum class Kind {
        InvalidArgument,  // caller passed something unusable
        Io,               // reading or writing a local file failed
        StorageFull,      // the disk ran out of space while writing
        BadModel,         // the model file is truncated, corrupt or not a model
        Network,          // connection, protocol or HTTP status failure
        BadDownload,      // the server sent something that is not the model
        Cancelled,        // the caller's cancel flag was raised
    };
    Kind kind = Kind::InvalidArgument;
    std::string message;
};

// A value or the error that prevented it.
template <typename T>
class Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(WhisperError error) : state_(std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const WhisperError& error() const { return std::get<1>(state_); }

private:
    std::variant<T, WhisperError> state_;
};

// For operations without a value.
struct Done {};
using Status = Result<Done>;

inline WhisperError makeError(WhisperError::Kind kind, std::string message)
{
    return WhisperError{kind, std::move(message)};
}

}  // namespace wendle::whisper
