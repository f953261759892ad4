#pragma once

#include <chrono>
#include <optional>
#include <string>

// One look at the sound server: is it there, is its default input a real
// microphone, and does a recording stream on it open.
struct MicrophoneProbe {
    enum class Result {
        noServer,        // no server answered in time
        noMicrophone,    // the default input is missing or is the monitor of an output
        recordFailed,    // a recording stream on it did not open
        recording,       // a stream opened (and was closed again)
    };

    static Result probe(std::chrono::milliseconds timeout);
    // The same look for a caller that asks again and again (a permission
    // poll): a default input named `opened`, on which a stream opened
    // before, is taken as recording without opening another. When a stream
    // opens, `opened` becomes the input's name.
    static Result probe(std::chrono::milliseconds timeout, std::string& opened);

    // What a meeting recording needs of the server, asked without opening
    // any stream: a default input that exists, and a monitor on the default
    // output (the computer's own sound). Both false when no server answers.
    struct MeetingDevices {
        bool defaultSource = false;
        bool defaultSinkMonitor = false;
    };
    static MeetingDevices meetingDevices(std::chrono::milliseconds timeout);

    // The name of the input the user chose as the default, asked without
    // opening any stream; none when no server answers in time or it has no
    // default input.
    static std::optional<std::string> defaultSourceName(std::chrono::milliseconds timeout);
};
