#pragma once

#include <QString>

#include <exception>

// Every failure of the mirror's sign-in, Drive calls and local reads is a
// DriveError: it carries the text the user sees, the text a log line shows
// and the name of its kind for analytics.
class DriveError : public std::exception {
public:
    const char* what() const noexcept override { return "drive error"; }
    virtual QString userText() const = 0;
    // What the failure log line shows; the user text unless a kind says more.
    virtual QString logText() const { return userText(); }
    virtual QString typeName() const = 0;
};

// A sign-in, run or wait that was stopped (newer sign-in, disconnect, stale run).
class DriveCancelled final : public DriveError {
public:
    QString userText() const override { return QStringLiteral("The operation was cancelled."); }
    QString typeName() const override { return QStringLiteral("DriveCancelled"); }
};

class GoogleDriveOAuthError final : public DriveError {
public:
    enum class Case {
        authorizationDenied,
        httpError,
        browserOpenFailed,
        invalidAuthorizationURL,
        invalidLoopbackRequest,
        loopbackServerUnavailable,
        missingCode,
        missingRefreshToken,
        randomGenerationFailed,
        stateMismatch,
        timeout,
    };
    explicit GoogleDriveOAuthError(Case c, QString detail = {}) : m_case(c), m_detail(std::move(detail)) {}

    Case errorCase() const { return m_case; }
    // The redirect's "error" value, or "HTTP <status>" of a token request.
    const QString& detail() const { return m_detail; }
    QString userText() const override;
    QString typeName() const override { return QStringLiteral("GoogleDriveOAuthError"); }

private:
    Case m_case;
    QString m_detail;
};

class GoogleDriveAuthStoreError final : public DriveError {
public:
    explicit GoogleDriveAuthStoreError(qint32 status) : m_status(status) {}
    qint32 status() const { return m_status; }
    QString userText() const override;
    QString typeName() const override { return QStringLiteral("GoogleDriveAuthStoreError"); }

private:
    qint32 m_status;
};

// A Drive call that got an HTTP answer it does not accept, or no HTTP answer.
class GoogleDriveAPIError final : public DriveError {
public:
    static GoogleDriveAPIError httpError(int status, QString body);
    static GoogleDriveAPIError transportError(QString message);

    bool isHttpError() const { return m_status != 0; }
    int status() const { return m_status; }
    const QString& body() const { return m_text; }
    QString userText() const override;
    QString logText() const override;
    QString typeName() const override { return QStringLiteral("GoogleDriveAPIError"); }

private:
    GoogleDriveAPIError(int status, QString text) : m_status(status), m_text(std::move(text)) {}
    int m_status;
    QString m_text;
};

// The connection itself failed (refused, reset, timed out); never retried.
class DriveNetworkError final : public DriveError {
public:
    explicit DriveNetworkError(QString message) : m_message(std::move(message)) {}
    QString userText() const override { return m_message; }
    QString typeName() const override { return QStringLiteral("DriveNetworkError"); }

private:
    QString m_message;
};

// A reply body that is not the JSON shape expected.
class DriveDecodingError final : public DriveError {
public:
    explicit DriveDecodingError(QString detail) : m_detail(std::move(detail)) {}
    QString userText() const override
    {
        return QStringLiteral("Google Drive sent a reply that could not be read.");
    }
    QString logText() const override { return userText() + QStringLiteral(" ") + m_detail; }
    QString typeName() const override { return QStringLiteral("DriveDecodingError"); }

private:
    QString m_detail;
};

// A local file or folder that could not be read or written.
class DriveFileError final : public DriveError {
public:
    explicit DriveFileError(QString message) : m_message(std::move(message)) {}
    QString userText() const override { return m_message; }
    QString typeName() const override { return QStringLiteral("DriveFileError"); }

private:
    QString m_message;
};

// An upload got 404 because the remote folder or file its manifest entry
// names was removed on Drive by someone else. The run fails as the 404; the
// entries under `relativePath` are forgotten so the next run finds or
// creates the remote items again instead of failing the same way forever.
class DriveRemoteItemGone final : public DriveError {
public:
    DriveRemoteItemGone(GoogleDriveAPIError error, QString relativePath)
        : m_error(std::move(error)), m_relativePath(std::move(relativePath))
    {
    }
    const QString& relativePath() const { return m_relativePath; }
    QString userText() const override { return m_error.userText(); }
    QString logText() const override { return m_error.logText(); }
    QString typeName() const override { return m_error.typeName(); }

private:
    GoogleDriveAPIError m_error;
    QString m_relativePath;
};

// The mirror's sign-in could not be read because the keyring did not answer
// (locked, an unlock prompt left open): the user is not signed out.
QString driveKeyringUnansweredText();

// A disconnect is removing the stored sign-in; the keyring may take a while.
QString driveSignInRemovingText();
// A disconnect could not remove the stored sign-in (the keychain's `status`):
// the mirror is still signed in.
QString driveSignInNotRemovedText(qint32 status);
// Google renewed the sign-in and the keyring did not take the new one (the
// keychain's `status`): it is kept only while the app runs.
QString driveRenewedSignInNotSavedText(qint32 status);
