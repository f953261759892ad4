#pragma once

// A stretch of spoken text with its timing. Positions are UTF-16 offsets into
// the request's text (end exclusive); seconds count from the start of the audio.
struct TTSWordSpan {
    int startChar = 0;
    int endChar = 0;
    double startSeconds = 0;
    double endSeconds = 0;

    bool operator==(const TTSWordSpan&) const = default;
};
