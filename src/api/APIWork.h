#pragma once

#include <QThreadPool>

#include <atomic>

// Where the local API's own blocking work runs: two small pools of their
// own, so that however many clients send media, the shared pool the app's
// dictation and file transcription use is never taken, and decodes (the
// costly part) are bounded in number. Parsing bodies has its own pool so a
// slow decode does not hold up quick requests.
namespace APIWork {

// Decoding media into samples: at most APILimits::maxConcurrentDecodes at once.
QThreadPool* decodePool();
// Parsing request bodies (JSON, multipart forms) off the window thread.
QThreadPool* parsePool();

// Raised when the app quits: running decodes stop at their next step, so
// quitting never waits for a client's upload.
const std::atomic<bool>& stopping();
void stopAll();

}  // namespace APIWork
