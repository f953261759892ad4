/*
 * Maps each YTDLPError kind to its user-facing message and builds the exception with that text,
 * keeping the kind as well.
 */
#include "transcribe/YTDLPError.h"

// Only downloadFailed, extractionFailed and networkError include the reason; the other kinds
// ignore it.
QString YTDLPError::describe(Kind kind, const QString& reason)
{
    switch (kind) {
    case Kind::downloadFailed: return QStringLiteral("Failed to download yt-dlp: ") + reason;
    case Kind::extractionFailed: return QStringLiteral("Media extraction failed: ") + reason;
    case Kind::networkError: return QStringLiteral("Network error during extraction: ") + reason;
    case Kind::binaryNotFound: return QStringLiteral("yt-dlp binary not found. Please install it first.");
    case Kind::unsupportedURL: return QStringLiteral("The provided URL is not supported by yt-dlp.");
    case Kind::drmProtected:
        return QStringLiteral("This content is DRM-protected and cannot be downloaded. Try a non-DRM source (YouTube, "
                              "public podcasts, etc.).");
    case Kind::extractionTimeout: return QStringLiteral("Media extraction timed out.");
    case Kind::gatekeeperBlocked:
        return QStringLiteral("yt-dlp was blocked by macOS Gatekeeper. Strip quarantine or re-download.");
    }
    // Reached only for a value outside the listed kinds, which gives an empty message.
    return {};
}

// The message is built before the base class is constructed, so what() holds it; m_kind lets
// handlers tell kinds apart without parsing the text.
YTDLPError::YTDLPError(Kind kind, const QString& reason)
    : std::runtime_error(describe(kind, reason).toStdString()), m_kind(kind)
{
}
