/*
 * Carries why a meeting recording could not start, as a kind plus user-facing text. The
 * constructor builds the text once from userText and keeps it UTF-8 encoded in m_text, so the
 * pointer what() returns stays valid for as long as the exception lives.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// Why a meeting recording could not start; what() is the user text.
class MeetingRecorderError : public std::exception {
public:
    enum class Kind { insufficientDiskSpace, noDisplay, noMicrophone, engineSetupTimeout, audioFormatUnavailable };

    explicit MeetingRecorderError(Kind kind) : m_kind(kind), m_text(userText(kind).toUtf8()) {}
    Kind kind() const { return m_kind; }
    const char* what() const noexcept override { return m_text.constData(); }

    static QString userText(Kind kind)
    {
        switch (kind) {
        case Kind::insufficientDiskSpace: return QStringLiteral("Not enough disk space. At least 200MB required.");
        case Kind::noDisplay: return QStringLiteral("No display found for system audio capture.");
        case Kind::noMicrophone: return QStringLiteral("No microphone available.");
        case Kind::engineSetupTimeout: return QStringLiteral("Microphone setup timed out. Try restarting Wendle.");
        case Kind::audioFormatUnavailable: return QStringLiteral("Could not initialize the recording audio format.");
        }
        // This is reached only when kind holds a value outside the listed enumerators; the
        // exception's what() is then an empty string.
        return {};
    }

private:
    Kind m_kind;
    QByteArray m_text;
};
