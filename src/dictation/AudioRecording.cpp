/*
 * Maps each recording failure kind to its user-facing message; a device error shows the detail
 * captured when the microphone failed, or a generic sentence when that detail is empty.
 */
#include "dictation/AudioRecording.h"

QString RecordingError::userText() const
{
    switch (kind) {
    case Kind::noMicrophone: return QStringLiteral("No microphone detected");
    case Kind::converterFailed: return QStringLiteral("Failed to create audio converter");
    case Kind::engineSetupTimeout: return QStringLiteral("Audio engine took too long to start. Try again.");
    case Kind::engineSetupSuperseded: return QStringLiteral("Recording setup was superseded by a newer request.");
    case Kind::deviceError: return detail.isEmpty() ? QStringLiteral("The microphone could not be opened") : detail;
    }
    return {};
}
