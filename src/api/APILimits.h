#pragma once

#include <QtGlobal>

// Every bound the local API puts on what a client sends, in one place: the
// server, the handlers, the MCP tools and the OpenAPI document read them
// from here, and the error texts name them.
namespace APILimits {

// A request body (the header does not count against it).
constexpr qint64 maxBodyBytes = 104'857'600;
// The header block before the blank line, request line included, and the
// number of its lines.
constexpr qint64 maxHeaderBytes = 65'536;
constexpr int maxHeaderLines = 128;
// Decoded audio per transcription request: one hour of 16 kHz mono floats
// is 230 MB, the most one request may make the app hold.
constexpr int maxAudioSeconds = 3'600;
// A file the MCP transcribe tool is asked to read.
constexpr qint64 maxMCPFileBytes = 2LL * 1024 * 1024 * 1024;
// Text one speech request may synthesise. The system voice's WAV streams in
// bounded memory whatever the length, but the limit stays: the one eSpeak
// worker that also reads aloud for the user is held for the whole render,
// M4A and the cloud voices' audio are still made whole before sending, and
// cloud voices bill by the character.
constexpr int maxSpeechCharacters = 4'096;

}  // namespace APILimits
