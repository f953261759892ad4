#pragma once

#include <QString>

// The recogniser's special tokens ("<|en|>") and one-word tags ("[MUSIC]")
// removed, then whitespace trimmed from both ends.
QString cleanTranscription(const QString& text);
