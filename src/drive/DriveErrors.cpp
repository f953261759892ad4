/*
 * Turns each Drive failure kind into the sentence shown to the user, and for API errors also the
 * line written to the log. OAuth errors pick one fixed sentence per case and add the detail only
 * for a denied authorization. Keyring failures insert Keychain::failureText for their status. API
 * errors choose a sentence by HTTP status. The free functions build the keyring hints that the
 * sync service shows while it reads, removes or renews the stored sign-in.
 */
#include "drive/DriveErrors.h"

#include "app/Keychain.h"

QString GoogleDriveOAuthError::userText() const
{
    // Every enumerator returns inside the switch, so the empty string after it is reached only for
    // a value outside the enum.
    switch (m_case) {
    case Case::authorizationDenied:
        // Only the denied case shows the detail, which is the redirect's error value, placed after
        // the colon.
        return QStringLiteral("Google sign-in was denied: ") + m_detail;
    case Case::httpError:
        return QStringLiteral("Google sign-in failed. Try again.");
    case Case::browserOpenFailed:
        return QStringLiteral("Could not open the browser for Google sign-in.");
    case Case::invalidAuthorizationURL:
        return QStringLiteral("Could not build the Google sign-in URL.");
    case Case::invalidLoopbackRequest:
        return QStringLiteral("Google sign-in returned an invalid callback.");
    case Case::loopbackServerUnavailable:
        return QStringLiteral("Could not start the local Google sign-in callback server.");
    case Case::missingCode:
        return QStringLiteral("Google sign-in did not return an authorization code.");
    case Case::missingRefreshToken:
        return QStringLiteral("Google did not return a refresh token. Try disconnecting and connecting again.");
    case Case::randomGenerationFailed:
        return QStringLiteral("Could not generate Google sign-in security tokens.");
    case Case::stateMismatch:
        return QStringLiteral("Google sign-in security check failed.");
    case Case::timeout:
        return QStringLiteral("Google sign-in timed out.");
    }
    return {};
}

QString GoogleDriveAuthStoreError::userText() const
{
    return QStringLiteral("Google Drive was not connected: the sign-in could not be saved, because %1.")
        .arg(Keychain::failureText(m_status));
}

QString driveKeyringUnansweredText()
{
    return QStringLiteral("The keyring did not answer, so Google Drive sync could not read its sign-in. Unlock the "
                          "keyring; sync tries again when the window next opens or with the next change.");
}

QString driveSignInRemovingText()
{
    return QStringLiteral("Disconnecting: removing the Google Drive sign-in from the keyring…");
}

namespace {

// A keyring that did not answer in time may still carry the call out later.
bool mayLandLate(qint32 status)
{
    // Only interactionNotAllowed counts as possibly late, and every other failure status gets the
    // definite wording.
    return status == Keychain::StatusCode::interactionNotAllowed;
}

}  // namespace

QString driveSignInNotRemovedText(qint32 status)
{
    // For example, a status of interactionNotAllowed gives "so it may still be stored" and any
    // other failure status gives "so it is still stored".
    return QStringLiteral("Google Drive was not disconnected: the sign-in could not be removed from the keyring, "
                          "because %1, so it %2 stored. Press Disconnect to try again.")
        .arg(Keychain::failureText(status), mayLandLate(status) ? QStringLiteral("may still be")
                                                                : QStringLiteral("is still"));
}

QString driveRenewedSignInNotSavedText(qint32 status)
{
    // The second placeholder reads "may" when the save could still land later and "will"
    // otherwise.
    return QStringLiteral("Google Drive's renewed sign-in could not be saved, because %1. Sync uses it until Wendle "
                          "quits; after that you %2 have to connect Google Drive again.")
        .arg(Keychain::failureText(status), mayLandLate(status) ? QStringLiteral("may") : QStringLiteral("will"));
}

GoogleDriveAPIError GoogleDriveAPIError::httpError(int status, QString body)
{
    // HTTP and transport errors share one constructor, and a status of 0 is what marks the
    // transport kind, so httpError needs a nonzero status or it reads as a transport error.
    return GoogleDriveAPIError(status, std::move(body));
}

GoogleDriveAPIError GoogleDriveAPIError::transportError(QString message)
{
    // Status 0 makes isHttpError false, so userText and logText both return this message
    // unchanged.
    return GoogleDriveAPIError(0, std::move(message));
}

QString GoogleDriveAPIError::userText() const
{
    if (!isHttpError())
        return m_text;
    // 401 and 403 are both read as an invalid sign-in, while 404, 429 and the 5xx range each get
    // their own sentence. Any other status, such as 400 or 409, falls through to the generic
    // sentence.
    if (m_status == 401 || m_status == 403)
        return QStringLiteral("Google Drive sign-in is no longer valid. Reconnect Google Drive in Settings.");
    if (m_status == 404)
        return QStringLiteral("A file was not found on Google Drive.");
    if (m_status == 429)
        return QStringLiteral("Google Drive is rate-limiting requests. Sync will retry shortly.");
    if (m_status >= 500 && m_status <= 599)
        return QStringLiteral("Google Drive is temporarily unavailable. Sync will retry.");
    return QStringLiteral("Google Drive request failed.");
}

QString GoogleDriveAPIError::logText() const
{
    if (!isHttpError())
        return m_text;
    // The raw body goes only to the log, after the status. For example, a 404 with body "x" logs
    // as "HTTP 404: x".
    return QStringLiteral("HTTP %1: %2").arg(m_status).arg(m_text);
}
