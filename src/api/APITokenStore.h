#pragma once

#include <QFuture>
#include <QMutex>
#include <QString>

#include <memory>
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

// The token the API checks. Read from the keychain once (made and stored
// there when none exists) and then kept in memory, so checking a request
// costs no keychain call; regenerating replaces both. When the keychain
// cannot keep a token (no Secret Service), the one made stays valid for
// this process.
//
// Any thread. The keychain is read and written on a worker, never on the
// caller's thread: the window thread awaits known() (or takes cached()), so
// a slow or locked keyring never stops it.
class APIBearerToken {
public:
    APIBearerToken();
    ~APIBearerToken();
    static APIBearerToken& shared();

    // The token once it is known; the first call starts the one read.
    QFuture<QString> known();
    // known(), waited for. Never on the window thread.
    QString current();
    // A new token in place of the old one, which stops working at once. It
    // is stored in the keychain afterwards, off the caller's thread and after
    // every earlier store. Application thread.
    QString regenerate();

    // The token once known, without waiting: nothing before the first read.
    std::optional<QString> cached();

private:
    // Shared with a read in flight, which may end after this object.
    struct State {
        QMutex startLock;  // guards reading; taken before tokenLock
        std::optional<QFuture<QString>> reading;
        QMutex tokenLock;  // guards token only
        std::optional<QString> token;
    };
    std::shared_ptr<State> m_state;
};
