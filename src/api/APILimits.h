#pragma once

#include <QtGlobal>

// Every bound the local API puts on what a client sends, in one place: the
// server, the handlers, the MCP tools and the OpenAPI document read them
// from here, and the error texts name them.
namespace APILimits {

// A request body (the header does not count against it): an upload to
// transcribe. Only a request whose token was checked gets this far; the
// other endpoints take far less (below).
constexpr qint64 maxBodyBytes = 104'857'600;
// A JSON-RPC message to /mcp: tool arguments are paths and texts.
constexpr qint64 maxMCPBodyBytes = 1'048'576;
// A speech request: at most maxSpeechCharacters of input, each of which
// JSON may write as a six-byte escape, and a few short fields.
constexpr qint64 maxSpeechBodyBytes = 65'536;
// Any other request (the public pages, the lists, unknown paths).
constexpr qint64 maxOtherBodyBytes = 65'536;
// What the bodies of all connections together may hold.
constexpr qint64 bodyBudgetBytes = 256LL * 1024 * 1024;
// The header block before the blank line, request line included, and the
// number of its lines.
constexpr qint64 maxHeaderBytes = 65'536;
constexpr int maxHeaderLines = 128;
// Decoded audio per transcription request: one hour of 16 kHz mono floats
// is 230 MB, the most one request may make the app hold (the decoder
// gathers it in blocks, so it never holds more while growing).
constexpr int maxAudioSeconds = 3'600;
// Decodes running at once; further ones wait their turn.
constexpr int maxConcurrentDecodes = 2;
// Upload bodies that are read and wait for a decoder or are being decoded,
// all together: a full upload per decoder. Beyond it an upload is refused
// with 503, to be retried after busyRetryAfterSeconds.
constexpr qint64 maxQueuedBodyBytes = maxConcurrentDecodes * maxBodyBytes;
constexpr int busyRetryAfterSeconds = 5;
// A decode that has not finished in this time is stopped: an hour of audio
// decodes in seconds.
constexpr int maxDecodeSeconds = 120;
// A multipart boundary, as RFC 2046 caps it.
constexpr int maxBoundaryCharacters = 70;
// A file the MCP transcribe tool is asked to read.
constexpr qint64 maxMCPFileBytes = 2LL * 1024 * 1024 * 1024;
// Text one speech request may synthesise, whether it is sent back, saved or
// played aloud: the one eSpeak worker that also reads aloud for the user is
// held for the whole render, the audio of one request may wait whole for a
// slow client (the render never waits for it), M4A and the cloud voices'
// audio are made whole before sending, and cloud voices bill by the
// character.
constexpr int maxSpeechCharacters = 4'096;

}  // namespace APILimits
