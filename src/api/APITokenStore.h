#pragma once

#include <QMutex>
#include <QObject>
#include <QWaitCondition>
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
// Any thread. The keychain is only reached on the application's thread
// (where its calls run anyway), and no lock is held while it is: a worker
// asks that thread and waits, with a bound, for the token to appear, so the
// application's thread never waits for a worker.
class APIBearerToken {
public:
    APIBearerToken();
    ~APIBearerToken();
    static APIBearerToken& shared();

    // The token; empty only when a worker's bounded wait ran out.
    QString current();
    // A new token in place of the old one, which stops working at once.
    // Application thread.
    QString regenerate();

    // The token once known, without waiting: nothing before the first read.
    std::optional<QString> cached();

    // How long a worker waits for the application's thread.
    static constexpr int workerWaitMs = 30'000;

private:
    // On the application's thread: reads the keychain, or stores a new token.
    void establish();
    void publish(const QString& token);

    // On the application's thread: a worker's request to establish() runs
    // in its context, so it is dropped with this object.
    std::unique_ptr<QObject> m_context;
    QMutex m_lock;  // guards m_token only
    QWaitCondition m_ready;
    std::optional<QString> m_token;
    // The one token this process would store when none is stored, made
    // before any keychain call, so calls nested in the keychain's wait store
    // the same one.
    std::optional<QString> m_candidate;
};
