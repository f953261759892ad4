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

// The stored token; none when none is stored or the keyring did not answer.
std::optional<QString> read();
// The stored token as the keyring answers: `answered` is false when it did
// not (locked, an unlock prompt left open, a time-out), and then nothing is
// known of what it holds.
struct Lookup {
    bool answered = false;
    std::optional<QString> token;
};
Lookup lookUp();
QString generate();
// Replaces any earlier token; whether the keychain took it.
bool write(const QString& token);
void remove();

}  // namespace APITokenStore

// The token the API checks. Read from the keychain once and then kept in
// memory, so checking a request costs no keychain call; regenerating
// replaces both. A new token is made (and stored) only when the keychain
// answers that it holds none: while it does not answer, the token is not
// known, every request is refused, and the next request or showing of the
// API page reads again. When the keychain cannot keep a token, the one
// made stays valid for this process, and storeFailure() says why.
//
// Any thread. The keychain is read and written on a worker, never on the
// caller's thread: the window thread awaits known() (or takes cached()), so
// a slow or locked keyring never stops it.
class APIBearerToken {
public:
    APIBearerToken();
    ~APIBearerToken();
    static APIBearerToken& shared();

    // The token once it is known; empty when the keychain did not answer.
    // The first call starts the read, and so does the first call after a
    // read the keychain did not answer.
    QFuture<QString> known();
    // known(), waited for. Never on the window thread.
    QString current();
    // A new token in place of the old one, which stops working at once. It
    // is stored in the keychain afterwards, off the caller's thread and after
    // every earlier store. Application thread.
    QString regenerate();
    // Why the keychain does not keep the current token, once it has
    // answered: empty when it keeps it (and while no token is known).
    QFuture<QString> storeFailure();

    // The token once known, without waiting: nothing before the first read.
    std::optional<QString> cached();

private:
    // Shared with a read in flight, which may end after this object.
    struct State {
        QMutex startLock;  // guards reading; taken before tokenLock
        std::optional<QFuture<QString>> reading;
        QMutex tokenLock;  // guards token and storing
        std::optional<QString> token;
        // The current token's store: why it failed, empty when it did not.
        QFuture<QString> storing;
    };
    std::shared_ptr<State> m_state;
};
