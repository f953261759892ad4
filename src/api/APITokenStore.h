#pragma once

#include <QMutex>
#include <QString>

#include <optional>

// The bearer token of the local API, in the keychain (service
// "com.wendle.apiserver", account "bearer"): 32 random bytes as URL-safe
// Base64 without padding.
namespace APITokenStore {

std::optional<QString> read();
QString generate();
// Replaces any earlier token; whether the keychain took it.
bool write(const QString& token);
void remove();

}  // namespace APITokenStore

// The token the API checks, read from the keychain for every request. When
// the keychain cannot keep a token (no Secret Service), the one made for
// this process is kept in memory instead, so requests are not all refused
// with a token that changes each time. Any thread.
class APIBearerToken {
public:
    static APIBearerToken& shared();

    // The stored token; one is made (and stored) when none exists.
    QString current();
    // A new token in place of the old one, which stops working at once.
    QString regenerate();

private:
    QString adopt(const QString& token);

    QMutex m_lock;
    std::optional<QString> m_unstored;
};
