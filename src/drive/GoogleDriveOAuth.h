#pragma once

#include "drive/DriveEndpoints.h"
#include "drive/DriveHttp.h"

#include <QFuture>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class CancellationToken;
class QNetworkAccessManager;

struct GoogleDriveOAuthCredentials {
    QString clientID;
    QString clientSecret;
};

struct GoogleDriveTokenResponse {
    QString accessToken;
    std::optional<qint64> expiresIn;
    std::optional<QString> refreshToken;

    // Throws DriveDecodingError when "access_token" is missing.
    static GoogleDriveTokenResponse fromJson(const QByteArray& body);
};

namespace GoogleDriveOAuthConfig {

// The compiled-in value when it is non-blank (as stored), else the
// environment variable trimmed, else nothing.
std::optional<QString> readValue(const QString& compiledIn, const char* envKey);
// The client of this build: both values, or nothing when either is missing.
std::optional<GoogleDriveOAuthCredentials> credentials();

}  // namespace GoogleDriveOAuthConfig

// What a sign-in needs of its surroundings.
struct DriveSignInContext {
    DriveEndpoints endpoints;
    QNetworkAccessManager* network = nullptr;
    // Opens the URL in the user's browser; false when that failed.
    std::function<bool(const QUrl&)> openBrowser;
    std::chrono::milliseconds callbackTimeout{std::chrono::seconds(180)};
    std::shared_ptr<CancellationToken> cancel;
};

namespace GoogleDriveOAuthService {

// Base64url of `byteCount` secure random bytes, without "=".
QString randomBase64URL(int byteCount);
// The PKCE S256 challenge of a verifier.
QString codeChallenge(const QString& verifier);
QUrl authorizationUrl(const QUrl& endpoint, const GoogleDriveOAuthCredentials& credentials, const QString& redirectUri,
                      const QString& challenge, const QString& state);

// The whole browser sign-in; returns the refresh token.
QCoro::Task<QString> authorize(GoogleDriveOAuthCredentials credentials, DriveSignInContext context);
// A fresh access token; stores a rotated refresh token.
QCoro::Task<QString> refreshAccessToken(QString refreshToken, GoogleDriveOAuthCredentials credentials,
                                        DriveEndpoints endpoints, QNetworkAccessManager* network,
                                        std::shared_ptr<CancellationToken> cancel);
QCoro::Task<> revokeToken(QString token, DriveEndpoints endpoints, QNetworkAccessManager* network);

}  // namespace GoogleDriveOAuthService

// The one refresh token, in the keychain under "com.wendle.speech.google-drive".
// Each call runs off the caller's thread, and all of them in the order they
// were made: a sign-out's removal lands before a later sign-in's save, and a
// read sees every call made before it. The window thread awaits the futures.
namespace GoogleDriveAuthStore {

// The stored sign-in as the keyring answers: `answered` is false when it
// did not (locked, an unlock prompt left open, a time-out), which says
// nothing of whether the user is signed in.
struct RefreshTokenRead {
    bool answered = false;
    std::optional<QString> token;
};
[[nodiscard]] QFuture<RefreshTokenRead> readRefreshToken();
// The stored token; none when none is stored or the keyring did not answer.
[[nodiscard]] QFuture<std::optional<QString>> loadRefreshToken();
// The keychain's status: success, or why the token was not stored.
[[nodiscard]] QFuture<qint32> saveRefreshToken(const QString& token);
// A token Google renewed: stored, or, where the keyring does not take it,
// kept in this process and read in place of the stored one until the app
// quits. The keychain's status: success, or why it was not stored.
[[nodiscard]] QFuture<qint32> keepRenewedRefreshToken(const QString& token);
// Why the renewed token in use was not stored; none when the keyring holds it.
std::optional<qint32> renewedSignInNotSaved();
// What a sign-out did: the token it removed, for revoking, and the
// keychain's status: success when no sign-in stays stored, else why the
// stored one could not be removed.
struct RefreshTokenRemoval {
    std::optional<QString> token;
    qint32 status = 0;
};
// Removes the stored token (and one kept for the session) and gives it.
[[nodiscard]] QFuture<RefreshTokenRemoval> takeRefreshToken();
// Removes the stored token while it is still `token`: one a later sign-in
// stored stays.
QFuture<void> forgetRefreshToken(const QString& token);

}  // namespace GoogleDriveAuthStore
