#pragma once

#include "tts/records/TTSVoice.h"

#include <QList>
#include <QString>

#include <optional>

// Turns a voice named by a client ("provider:id", a bare id or a display
// name) into one of the available voices, falling back to the first system
// voice, else the first voice; nothing only when none is available.
namespace VoiceResolver {

std::optional<TTSVoice> resolve(const QString& requested, const QList<TTSVoice>& available);
std::optional<TTSVoice> resolveExact(const QString& requested, const QList<TTSVoice>& available);

}  // namespace VoiceResolver
