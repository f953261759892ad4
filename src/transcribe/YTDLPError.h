/*
 * Carries a failure kind together with the message users see, so callers can branch on kind()
 * while showing what(). The constructor is private, so instances come only from the static
 * factories. Only the first three kinds take a reason string; the others are built from the kind
 * alone.
 */
#pragma once

#include <QString>

#include <stdexcept>

// Why installing or running the media download tool failed; what() is the
// text users see.
class YTDLPError : public std::runtime_error {
public:
    enum class Kind {
        downloadFailed,
        extractionFailed,
        networkError,
        binaryNotFound,
        unsupportedURL,
        drmProtected,
        extractionTimeout,
        gatekeeperBlocked,  // never raised on Linux: a refused launch is extractionFailed
    };

    static YTDLPError downloadFailed(const QString& reason) { return YTDLPError(Kind::downloadFailed, reason); }
    static YTDLPError extractionFailed(const QString& reason) { return YTDLPError(Kind::extractionFailed, reason); }
    static YTDLPError networkError(const QString& reason) { return YTDLPError(Kind::networkError, reason); }
    static YTDLPError binaryNotFound() { return YTDLPError(Kind::binaryNotFound); }
    static YTDLPError unsupportedURL() { return YTDLPError(Kind::unsupportedURL); }
    static YTDLPError drmProtected() { return YTDLPError(Kind::drmProtected); }
    static YTDLPError extractionTimeout() { return YTDLPError(Kind::extractionTimeout); }

    Kind kind() const { return m_kind; }
    // Static, so the text for a kind can be produced without an error object; the reason defaults
    // to empty.
    static QString describe(Kind kind, const QString& reason = {});

private:
    explicit YTDLPError(Kind kind, const QString& reason = {});
    Kind m_kind;
};
