/*
 * Defines the manager's failure type and the user-facing text for each error kind.
 */
#include "models/ModelError.h"

// The UTF-8 text is built once and kept with the error, so the pointer returned by what() stays
// valid for the exception's lifetime.
ModelError::ModelError(Kind kind) : m_kind(kind), m_utf8(userText(kind).toUtf8()) {}

QString ModelError::userText() const { return userText(m_kind); }

QString ModelError::userText(Kind kind)
{
    switch (kind) {
    case Kind::unknownModel:
        return QStringLiteral("Unknown model");
    case Kind::noModelLoaded:
        return QStringLiteral("No model is currently loaded");
    case Kind::downloadFailed:
        return QStringLiteral("Failed to download model");
    case Kind::downloadInProgress:
        return QStringLiteral("This model is already downloading");
    case Kind::downloadCancelled:
        return QStringLiteral("The download was cancelled");
    case Kind::recogniserBusy:
        return QStringLiteral("The speech recogniser is busy with a dictation — try again in a moment");
    case Kind::diarizerNotReady:
        return QStringLiteral("Speaker identification is not ready");
    case Kind::diarizationInProgress:
        return QStringLiteral("Another recording is already being split by speaker");
    case Kind::toolkitUnavailable:
        return QStringLiteral("Parakeet models are not yet available on Linux — choose a Whisper or cloud model");
    case Kind::diarizerUnavailable:
        return QStringLiteral("Speaker identification is not yet available on Linux");
    }
    // A value outside the enum gives empty text, and what() then returns an empty string.
    return {};
}
