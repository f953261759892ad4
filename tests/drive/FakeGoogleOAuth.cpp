/*
 * Imitates Google's OAuth endpoints on a FakeHttpServer. The constructor installs a fallback
 * handler that routes GET /o/oauth2/v2/auth, POST /token and POST /revoke to authorize, token and
 * revoke, and answers 404 to anything else. authorize records each code it mints together with the
 * PKCE challenge and redirect URI it was issued for. token consumes one such record, or accepts a
 * known refresh token, and draws codes and tokens from one shared counter; revoke removes tokens
 * from the same sets. Tests steer the flow through the public switches and read back what was
 * granted, revoked and refreshed.
 */
#include "FakeGoogleOAuth.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace wendle::test {
namespace {

// Reads one field of a form-encoded request body, taking the body as Latin-1 bytes; a missing
// field comes back as an empty string, so it compares like an empty value.
QString formValue(const RecordedRequest& request, const QString& name)
{
    const QUrlQuery form(QString::fromLatin1(request.body));
    return form.queryItemValue(name, QUrl::FullyDecoded);
}

// Builds the OAuth error body {"error":"<name>"} with the given status; every caller here passes a
// fixed OAuth error name.
FakeResponse oauthError(int status, const char* error)
{
    return FakeResponse::json(status, QByteArray("{\"error\":\"") + error + "\"}");
}

}  // namespace

FakeGoogleOAuth::FakeGoogleOAuth(QString clientId, QString clientSecret)
    : m_clientId(std::move(clientId)), m_clientSecret(std::move(clientSecret))
{
    // The fallback gets every request the server has no other answer for; both method and path
    // must match, so for example a GET to /token gets the 404 below rather than a token.
    m_http.setFallback([this](const RecordedRequest& request) {
        if (request.method == "GET" && request.path == QLatin1String("/o/oauth2/v2/auth"))
            return authorize(request);
        if (request.method == "POST" && request.path == QLatin1String("/token"))
            return token(request);
        if (request.method == "POST" && request.path == QLatin1String("/revoke"))
            return revoke(request);
        return FakeResponse::json(404, "{}");
    });
}

// Each endpoint URL is the server's base URL with a fixed path appended as text, the same paths
// the fallback routes.
QUrl FakeGoogleOAuth::authorizationUrl() const
{
    return QUrl(m_http.baseUrl().toString() + QStringLiteral("/o/oauth2/v2/auth"));
}

QUrl FakeGoogleOAuth::tokenUrl() const
{
    return QUrl(m_http.baseUrl().toString() + QStringLiteral("/token"));
}

QUrl FakeGoogleOAuth::revocationUrl() const
{
    return QUrl(m_http.baseUrl().toString() + QStringLiteral("/revoke"));
}

// Codes, refresh tokens and access tokens share one counter, so no two are equal: after refresh-1,
// the next access token is access-2.
QString FakeGoogleOAuth::grantRefreshToken()
{
    const QString token = QStringLiteral("refresh-%1").arg(++m_counter);
    m_refreshTokens.insert(token);
    // m_granted keeps every refresh token ever handed out, including ones later rotated away or
    // revoked; m_refreshTokens holds only those still valid.
    m_granted.append(token);
    return token;
}

QString FakeGoogleOAuth::issueAccessToken()
{
    // Access tokens live only in the valid set, so expireAccessTokens can invalidate them all by
    // clearing it.
    const QString token = QStringLiteral("access-%1").arg(++m_counter);
    m_accessTokens.insert(token);
    return token;
}

FakeResponse FakeGoogleOAuth::authorize(const RecordedRequest& request)
{
    const QString redirectUri = request.query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
    const QString state = request.query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    // A wrong client id or a PKCE method other than S256 gets a plain 400 here instead of a
    // redirect.
    if (request.query.queryItemValue(QStringLiteral("client_id"), QUrl::FullyDecoded) != m_clientId
        || request.query.queryItemValue(QStringLiteral("code_challenge_method")) != QLatin1String("S256"))
        return FakeResponse::text(400, "invalid_request");
    QByteArray back;
    // redirectError takes precedence over a code: the redirect carries error=<value>, and no
    // pending code is stored.
    if (redirectError) {
        back = "error=" + QUrl::toPercentEncoding(*redirectError);
    } else {
        // With redirectEmptyCode the redirect carries an empty code= and nothing is stored, so
        // nothing can be exchanged later; otherwise the third counter value gives 4/code-3.
        const QString code = redirectEmptyCode ? QString() : QStringLiteral("4/code-%1").arg(++m_counter);
        if (!code.isEmpty())
            m_codes.insert(code, {request.query.queryItemValue(QStringLiteral("code_challenge"), QUrl::FullyDecoded),
                                  redirectUri});
        back = "code=" + QUrl::toPercentEncoding(code);
    }
    // state is echoed back percent-encoded whichever branch ran, so the caller can match the
    // redirect to its request.
    back += "&state=" + QUrl::toPercentEncoding(state);
    FakeResponse r = FakeResponse::text(302, "");
    // The Location is the redirect URI, then '?', then the query, e.g.
    // redirectUri?code=4%2Fcode-1&state=xyz, since percent-encoding turns '/' into %2F.
    return r.withHeader("Location", redirectUri.toUtf8() + '?' + back);
}

FakeResponse FakeGoogleOAuth::token(const RecordedRequest& request)
{
    // Client authentication comes first: a wrong id or secret gets 401 invalid_client whatever the
    // grant type.
    if (formValue(request, QStringLiteral("client_id")) != m_clientId
        || formValue(request, QStringLiteral("client_secret")) != m_clientSecret)
        return oauthError(401, "invalid_client");
    const QString grant = formValue(request, QStringLiteral("grant_type"));
    QJsonObject reply;
    if (grant == QLatin1String("authorization_code")) {
        const QString code = formValue(request, QStringLiteral("code"));
        // Codes are looked up by exact value; an unknown code, including one already exchanged,
        // gets invalid_grant.
        const auto pending = m_codes.constFind(code);
        if (pending == m_codes.constEnd())
            return oauthError(400, "invalid_grant");
        const QByteArray verifier = formValue(request, QStringLiteral("code_verifier")).toUtf8();
        // The verifier is hashed the way S256 PKCE does it, SHA-256 then unpadded base64url, so
        // the result can be compared with the challenge stored at authorization.
        const QString challenge = QString::fromLatin1(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                                          .toBase64(QByteArray::Base64UrlEncoding
                                                                    | QByteArray::OmitTrailingEquals));
        // Both the challenge and the exact redirect URI must match. On a mismatch the code stays
        // pending and can still be exchanged with the right values.
        if (challenge != pending->challenge || formValue(request, QStringLiteral("redirect_uri")) != pending->redirectUri)
            return oauthError(400, "invalid_grant");
        // The code is removed only after every check passes, which makes a successful exchange
        // single-use.
        m_codes.remove(code);
        reply.insert(QStringLiteral("refresh_token"), grantRefreshToken());
    } else if (grant == QLatin1String("refresh_token")) {
        const QString refresh = formValue(request, QStringLiteral("refresh_token"));
        if (!m_refreshTokens.contains(refresh))
            return oauthError(400, "invalid_grant");
        // Only refreshes with a known token are counted. onRefresh runs before any token for this
        // reply is issued, so whatever state it changes is already in place when the reply is
        // built.
        ++m_refreshGrants;
        if (onRefresh)
            onRefresh();
        // With rotation the presented refresh token stops working and a new one is returned.
        // Without rotation the reply holds only an access token, and the old refresh token stays
        // valid.
        if (rotateRefreshTokens) {
            m_refreshTokens.remove(refresh);
            reply.insert(QStringLiteral("refresh_token"), grantRefreshToken());
        }
    } else {
        return oauthError(400, "unsupported_grant_type");
    }
    // Every successful grant gets a fresh access token that advertises 60 seconds. The fake never
    // expires it by time; only expireAccessTokens or revocation removes it.
    reply.insert(QStringLiteral("access_token"), issueAccessToken());
    reply.insert(QStringLiteral("expires_in"), 60);
    return FakeResponse::json(200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

FakeResponse FakeGoogleOAuth::revoke(const RecordedRequest& request)
{
    // Every presented token is logged in m_revoked before it is checked, so revoked() also lists
    // unknown tokens. The refresh set is tried first, and the access set only when that removal
    // finds nothing.
    const QString token = formValue(request, QStringLiteral("token"));
    m_revoked.append(token);
    if (!m_refreshTokens.remove(token) && !m_accessTokens.remove(token))
        return oauthError(400, "invalid_token");
    return FakeResponse::json(200, "{}");
}

}  // namespace wendle::test
