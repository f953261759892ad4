#pragma once

#include "app/Keychain.h"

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
// Replaces any earlier token; `finalAnswer` hears the keychain's last word,
// also when the write outlives its time-out waiting on the keyring's prompt.
void write(const QString& token, const Keychain::FinalAnswer& finalAnswer);
void remove();

}  // namespace APITokenStore

// How far the keyring keeps the API's current token.
struct APITokenKeeping {
    enum class State {
        kept,         // the keyring holds it
        sessionOnly,  // made at this launch and not stored: the keyring would have prompted
        notKept,      // the keyring did not take it; `failure` says why
    };
    State state = State::kept;
    QString failure;
};

// The token the API checks. Read from the keychain once and then kept in
// memory, so checking a request costs no keychain call; regenerating
// replaces both. A new token is made only when the keychain answers that it
// holds none: while it does not answer, the token is not known, every
// request is refused, and the next request or showing of the API page reads
// again. A token made is the token at once; storing it follows, and never
// holds a request. Where storing it would make the keyring prompt (no login
// keyring yet, or a locked one), a launch stores nothing: the token lasts
// for the session until the user asks to keep it. When the keychain cannot
// keep a token, the one made stays valid for this process, and keeping()
// says why.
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
    // A new token in place of the old one, which stops working at once. A
    // token the user keeps (or kept) is replaced in the keychain afterwards,
    // off the caller's thread and after every earlier store; one that lasts
    // for the session is followed by one that does too. Application thread.
    QString regenerate();
    // Stores the current token when it lasts only for this session or the
    // keychain did not take it: the user asked, so the keyring may prompt.
    void keep();
    // How far the keychain keeps the current token: unfinished while a store
    // is under way, however long the keyring's prompt waits for an answer,
    // and then what the keyring finally answered. Kept while no token is known.
    QFuture<APITokenKeeping> keeping();

    // The token once known, without waiting: nothing before the first read.
    std::optional<QString> cached();

private:
    // Shared with a read in flight, which may end after this object.
    struct State {
        QMutex startLock;  // guards reading; taken before tokenLock
        std::optional<QFuture<QString>> reading;
        QMutex tokenLock;  // guards token, keeping and sessionOnly
        std::optional<QString> token;
        // The current token's store, when one was made.
        std::optional<QFuture<APITokenKeeping>> keeping;
        // The current token was made at this launch and the user has not asked to keep it.
        bool sessionOnly = false;
    };
    std::shared_ptr<State> m_state;
};
