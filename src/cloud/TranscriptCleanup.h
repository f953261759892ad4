#pragma once

#include <QString>

// The recogniser's special tokens ("<|en|>") and one-word tags ("[MUSIC]")
// removed, then whitespace trimmed from both ends. The model manager keeps
// the same rule for local engines; the cloud library cannot link the manager,
// which itself links the cloud library.
QString cleanTranscription(const QString& text);
