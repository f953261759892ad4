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

// The default voice among a provider's `voices`: the one stored as
// `storedId`; without it, `systemDefault` (the voice the system speaks with
// unless told otherwise) where the list holds it, else the list's first;
// `systemDefault` for an empty list. What speaks and what the screens show.
TTSVoice storedOrDefault(const QString& storedId, const QList<TTSVoice>& voices, const TTSVoice& systemDefault);

}  // namespace VoiceResolver
