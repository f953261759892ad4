#pragma once

// The real model manager over the real Whisper engine, fetching its
// whisper-tiny.en model (generated weights of the true layout) from a hub at
// the given address.
#include "models/ModelManaging.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace wendle::test {

inline constexpr char kTinyHubPath[] = "/ggerganov/whisper.cpp/resolve/main/ggml-tiny.en.bin";

// The generated model file's bytes, as the fake hub serves them.
QByteArray generatedTinyModel();

// `stored` is the manager's settings store; it must outlive the manager.
// Handed out through its interface, so callers need no engine headers.
// `threads` as the engine takes it: 0 is every core, as the app runs it.
std::unique_ptr<ModelManaging> makeWhisperManager(const QString& hubBaseUrl, const QString& downloadBase, QVariantMap& stored,
                                                  int threads = 2);

}  // namespace wendle::test
