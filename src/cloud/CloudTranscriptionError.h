#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>

// Every failure of a cloud speech-to-text request that the client recognises.
// Each value renders the one English sentence the user reads.
class CloudTranscriptionError : public std::exception {
public:
    enum class Kind {
        missingAPIKey,
        invalidAPIKey,
        outOfCredits,
        modelUnavailable,
        rateLimited,
        serverError,
        networkOffline,
        timedOut,
        requestFailed,
    };

    static CloudTranscriptionError missingAPIKey(const QString& provider);
    static CloudTranscriptionError invalidAPIKey(const QString& provider);
    static CloudTranscriptionError outOfCredits(const QString& provider);
    static CloudTranscriptionError modelUnavailable(const QString& model);
    static CloudTranscriptionError rateLimited(const QString& provider);
    static CloudTranscriptionError serverError(const QString& provider, int status);
    static CloudTranscriptionError networkOffline(const QString& provider);
    static CloudTranscriptionError timedOut(const QString& provider);
    static CloudTranscriptionError requestFailed(const QString& message);

    Kind kind() const { return m_kind; }
    // The provider's display name, the model name or the finished message,
    // depending on the kind.
    const QString& subject() const { return m_subject; }
    // Only meaningful for serverError.
    int status() const { return m_status; }

    // The user text; also the localized description.
    QString errorDescription() const;
    // Rate limits, server errors, a lost network and slow answers may pass by
    // themselves; everything else needs the user.
    bool isTransient() const;

    const char* what() const noexcept override { return m_what.constData(); }

    bool operator==(const CloudTranscriptionError& other) const
    {
        return m_kind == other.m_kind && m_subject == other.m_subject && m_status == other.m_status;
    }

private:
    CloudTranscriptionError(Kind kind, QString subject, int status = 0);

    Kind m_kind;
    QString m_subject;
    int m_status;
    QByteArray m_what;
};

// The keyring did not answer when a provider's key was read (locked, an
// unlock prompt left open, a time-out): whether a key is stored is not known.
class CloudKeyUnansweredError : public std::runtime_error {
public:
    explicit CloudKeyUnansweredError(const QString& provider);
    const QString& provider() const { return m_provider; }

private:
    QString m_provider;
};

// A cloud provider's failure in its own words (a refused key, no credit, a
// rate limit), or the keyring's when it kept the key back; none for other
// failures, which the caller words itself.
std::optional<QString> cloudFailureText(const std::exception& error);

// The task that asked for a transcription or language-model answer was
// cancelled; not an error the user needs to read.
class CloudCancelledError : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// A provider's answer did not have the shape its record requires. Thrown
// unchanged to the caller; never retried.
class CloudDecodingError : public std::runtime_error {
public:
    explicit CloudDecodingError(const QString& description);
    QString description() const { return QString::fromUtf8(what()); }
};
