#pragma once

#include "FakeHttpServer.h"

#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace wendle::test {

// Google's OAuth endpoints on loopback: the authorization endpoint redirects
// to the caller's redirect URI with a code and the state; the token endpoint
// checks the client, the redirect URI and the PKCE verifier, issues
// short-lived access tokens and rotates refresh tokens; revocation forgets a
// token.
class FakeGoogleOAuth {
public:
    FakeGoogleOAuth(QString clientId, QString clientSecret);

    QUrl authorizationUrl() const;
    QUrl tokenUrl() const;
    QUrl revocationUrl() const;
    FakeHttpServer& http() { return m_http; }

    // What the authorization endpoint puts into its redirect instead of a code.
    std::optional<QString> redirectError;  // "error=<value>"
    bool redirectEmptyCode = false;
    bool rotateRefreshTokens = true;
    // Called as a refresh request arrives, before it is answered.
    std::function<void()> onRefresh;

    // A refresh token as if a sign-in had happened.
    QString grantRefreshToken();
    bool isValidAccessToken(const QString& token) const { return m_accessTokens.contains(token); }
    bool isValidRefreshToken(const QString& token) const { return m_refreshTokens.contains(token); }
    // Every access token issued so far stops working (the next call gets 401).
    void expireAccessTokens() { m_accessTokens.clear(); }
    const QStringList& revoked() const { return m_revoked; }
    // Every refresh token handed out, oldest first.
    const QStringList& granted() const { return m_granted; }
    int refreshGrants() const { return m_refreshGrants; }

private:
    FakeResponse authorize(const RecordedRequest& request);
    FakeResponse token(const RecordedRequest& request);
    FakeResponse revoke(const RecordedRequest& request);
    QString issueAccessToken();

    FakeHttpServer m_http;
    QString m_clientId;
    QString m_clientSecret;
    struct PendingCode {
        QString challenge;
        QString redirectUri;
    };
    QHash<QString, PendingCode> m_codes;
    QSet<QString> m_accessTokens;
    QSet<QString> m_refreshTokens;
    QStringList m_revoked;
    QStringList m_granted;
    int m_counter = 0;
    int m_refreshGrants = 0;
};

}  // namespace wendle::test
