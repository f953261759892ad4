/*
 * Runs Google's OAuth flows for Drive. authorize creates a PKCE verifier and a state value, waits
 * on a loopback server for the browser's redirect, and trades the code for tokens.
 * refreshAccessToken trades a refresh token for an access token and hands any rotated refresh
 * token to GoogleDriveAuthStore. revokeToken posts a token to the revocation endpoint. Every
 * request goes through postForm as one form-encoded POST, and failing replies are logged with
 * their body and thrown as httpError.
 */
#include "drive/GoogleDriveOAuth.h"

#include "app/Keychain.h"
#include "base/WendleLog.h"
#include "cloud/CancellationToken.h"
#include "drive/DriveErrors.h"
#include "drive/OAuthLoopbackServer.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <QCoro/QCoroFuture>

namespace GoogleDriveOAuthService {
namespace {

// Base64 output is ASCII, so Latin-1 decoding keeps it intact; the URL alphabet without "=" suits
// both the verifier and the state.
QString base64url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// One attempt with no retry; the cancel token goes straight to DriveHttp::send.
QCoro::Task<DriveHttpResponse> postForm(QUrl endpoint, QueryItems form, QNetworkAccessManager* network,
                                        std::shared_ptr<CancellationToken> cancel)
{
    DriveHttpRequest request;
    request.method = "POST";
    request.url = endpoint;
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.body = DriveHttp::encodeQuery(form);
    DriveHttpResponse response = co_await DriveHttp::send(network, request, cancel);
    co_return response;
}

QCoro::Task<GoogleDriveTokenResponse> requestToken(QueryItems form, DriveEndpoints endpoints,
                                                   QNetworkAccessManager* network,
                                                   std::shared_ptr<CancellationToken> cancel)
{
    const DriveHttpResponse response = co_await postForm(endpoints.token, form, network, cancel);
    // Any 2xx status counts as success, yet fromJson still throws DriveDecodingError when the
    // reply has no string access_token.
    if (response.status >= 200 && response.status <= 299) {
        GoogleDriveTokenResponse token = GoogleDriveTokenResponse::fromJson(response.body);
        co_return token;
    }
    // The body goes only to the log; the thrown error carries just the status.
    WendleLog::log(QStringLiteral("[DriveSync] Token request failed: HTTP %1: %2")
                       .arg(response.status)
                       .arg(QString::fromUtf8(response.body)));
    throw GoogleDriveOAuthError(GoogleDriveOAuthError::Case::httpError,
                                QStringLiteral("HTTP %1").arg(response.status));
}

}  // namespace

QString randomBase64URL(int byteCount)
{
    // Whole 32-bit words are filled first, then the byteCount % 4 bytes left over one at a time:
    // for 18 bytes, four words cover bytes 0–15, then bytes 16 and 17 are drawn singly.
    QByteArray bytes(byteCount, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                         reinterpret_cast<quint32*>(bytes.data()) + byteCount / 4);
    for (int i = byteCount - byteCount % 4; i < byteCount; ++i)
        bytes[i] = static_cast<char>(QRandomGenerator::system()->bounded(256));
    // 32 bytes give 43 characters and 18 bytes give 24, since no "=" padding is added.
    return base64url(bytes);
}

QString codeChallenge(const QString& verifier)
{
    // SHA-256 of the verifier's UTF-8 text, base64url without padding; this matches the "S256"
    // method sent in authorizationUrl.
    return base64url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

QUrl authorizationUrl(const QUrl& endpoint, const GoogleDriveOAuthCredentials& credentials, const QString& redirectUri,
                      const QString& challenge, const QString& state)
{
    // offline access with a forced consent prompt asks Google for a refresh token, which authorize
    // requires in the reply.
    return DriveHttp::withQuery(endpoint, {{QStringLiteral("client_id"), credentials.clientID},
                                           {QStringLiteral("redirect_uri"), redirectUri},
                                           {QStringLiteral("response_type"), QStringLiteral("code")},
                                           {QStringLiteral("scope"), kDriveFileScope},
                                           {QStringLiteral("access_type"), QStringLiteral("offline")},
                                           {QStringLiteral("prompt"), QStringLiteral("consent")},
                                           {QStringLiteral("include_granted_scopes"), QStringLiteral("true")},
                                           {QStringLiteral("code_challenge"), challenge},
                                           {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
                                           {QStringLiteral("state"), state}});
}

QCoro::Task<QString> authorize(GoogleDriveOAuthCredentials credentials, DriveSignInContext context)
{
    // 32 random bytes make a 43-character verifier, the shortest length PKCE accepts.
    const QString verifier = randomBase64URL(32);
    const QString state = randomBase64URL(18);
    // The receiver gets the state, and its redirect URI is reused in the code exchange below,
    // where it must equal the one in the authorization URL.
    OAuthLoopbackServer receiver(state);
    const QString redirectUri = receiver.redirectUri();
    const QUrl url = authorizationUrl(context.endpoints.authorization, credentials, redirectUri,
                                      codeChallenge(verifier), state);
    if (!url.isValid())
        throw GoogleDriveOAuthError(GoogleDriveOAuthError::Case::invalidAuthorizationURL);

    QMetaObject::Connection stopOnCancel;
    // A token already cancelled stops before anything opens; a later cancellation stops the
    // receiver through the signal connection, which is dropped once a code arrives.
    if (context.cancel) {
        if (context.cancel->isCancelled())
            throw DriveCancelled();
        stopOnCancel = QObject::connect(context.cancel.get(), &CancellationToken::cancelled, &receiver,
                                        &OAuthLoopbackServer::cancel);
    }
    // Listening starts before the browser opens, with callbackTimeout as its limit.
    receiver.startWaiting(context.callbackTimeout);
    // A missing openBrowser callback counts as a failed open; the receiver is cancelled before the
    // throw.
    if (!context.openBrowser || !context.openBrowser(url)) {
        receiver.cancel();
        throw GoogleDriveOAuthError(GoogleDriveOAuthError::Case::browserOpenFailed);
    }
    const QString code = co_await receiver.waitForCode();
    QObject::disconnect(stopOnCancel);

    // The verifier proves this client made the challenge, and redirect_uri repeats the one used in
    // the authorization request.
    const QueryItems form{{QStringLiteral("client_id"), credentials.clientID},
                          {QStringLiteral("client_secret"), credentials.clientSecret},
                          {QStringLiteral("code"), code},
                          {QStringLiteral("code_verifier"), verifier},
                          {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                          {QStringLiteral("redirect_uri"), redirectUri}};
    const GoogleDriveTokenResponse reply = co_await requestToken(form, context.endpoints, context.network, context.cancel);
    // An empty refresh token is treated as missing.
    if (!reply.refreshToken || reply.refreshToken->isEmpty())
        throw GoogleDriveOAuthError(GoogleDriveOAuthError::Case::missingRefreshToken);
    const QString refreshToken = *reply.refreshToken;
    co_return refreshToken;
}

QCoro::Task<QString> refreshAccessToken(QString refreshToken, GoogleDriveOAuthCredentials credentials,
                                        DriveEndpoints endpoints, QNetworkAccessManager* network,
                                        std::shared_ptr<CancellationToken> cancel)
{
    const QueryItems form{{QStringLiteral("client_id"), credentials.clientID},
                          {QStringLiteral("client_secret"), credentials.clientSecret},
                          {QStringLiteral("refresh_token"), refreshToken},
                          {QStringLiteral("grant_type"), QStringLiteral("refresh_token")}};
    const GoogleDriveTokenResponse reply = co_await requestToken(form, endpoints, network, cancel);
    // Only a non-empty token that differs from the one sent is stored; an absent or unchanged one
    // leaves the store untouched.
    if (reply.refreshToken && !reply.refreshToken->isEmpty() && *reply.refreshToken != refreshToken) {
        QFuture<qint32> saving = GoogleDriveAuthStore::keepRenewedRefreshToken(*reply.refreshToken);
        // A failed save is only logged: the store keeps the token for this process, and the access
        // token is still returned.
        const qint32 saved = co_await saving;
        if (saved != Keychain::StatusCode::success) {
            const GoogleDriveAuthStoreError error(saved);
            WendleLog::log(QStringLiteral("[DriveSync] Failed to persist rotated refresh token, kept until quit: ")
                           + error.userText());
        }
    }
    const QString accessToken = reply.accessToken;
    co_return accessToken;
}

QCoro::Task<> revokeToken(QString token, DriveEndpoints endpoints, QNetworkAccessManager* network)
{
    // Revocation sends only the token, with no client credentials and no cancel token.
    const QueryItems form{{QStringLiteral("token"), token}};
    const DriveHttpResponse response = co_await postForm(endpoints.revocation, form, network, nullptr);
    // 400 ends the call without error, just as 200 does; any other status is logged and thrown.
    if (response.status == 200 || response.status == 400)
        co_return;
    WendleLog::log(QStringLiteral("[DriveSync] Token revoke failed: HTTP %1: %2")
                       .arg(response.status)
                       .arg(QString::fromUtf8(response.body)));
    throw GoogleDriveOAuthError(GoogleDriveOAuthError::Case::httpError, QStringLiteral("HTTP %1").arg(response.status));
}

}  // namespace GoogleDriveOAuthService

GoogleDriveTokenResponse GoogleDriveTokenResponse::fromJson(const QByteArray& body)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    const QJsonObject o = document.object();
    // A parse error and a missing or non-string access_token both throw; a document that is not an
    // object gives an empty object, so it throws as well.
    if (parseError.error != QJsonParseError::NoError || !o.value(QStringLiteral("access_token")).isString())
        throw DriveDecodingError(QStringLiteral("token reply without access_token"));
    GoogleDriveTokenResponse r;
    r.accessToken = o.value(QStringLiteral("access_token")).toString();
    // expires_in is kept only when it is a JSON number, and refresh_token only when it is a
    // string; otherwise each stays empty.
    if (o.value(QStringLiteral("expires_in")).isDouble())
        r.expiresIn = o.value(QStringLiteral("expires_in")).toInteger();
    if (o.value(QStringLiteral("refresh_token")).isString())
        r.refreshToken = o.value(QStringLiteral("refresh_token")).toString();
    return r;
}
