#pragma once

#include <QString>

#include <chrono>

// The files the speak tool writes when the agent names no path: the app's
// own, in its private runtime folder (memory-backed on most systems), kept
// while the agent may still read them and removed after that. The newest
// few of them stay for an hour at most; all are removed when the app quits,
// and any an earlier run left are removed when the API is set up.
namespace MCPSpeechOutputs {

// How many of them are kept, the newest, and for how long at most.
constexpr int keptFiles = 8;
constexpr std::chrono::minutes keptFor{60};

// A fresh path for one, with the extension `ext`; the older ones beyond
// the limits are removed first, leaving room for it.
QString newPath(const QString& ext);
// Removes every one of them.
void removeAll();

}  // namespace MCPSpeechOutputs
