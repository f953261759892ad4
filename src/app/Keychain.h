#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// The one gate to stored secrets. Callers describe an item with a query of
// attributes (class, service, account, value, return flags); the entry is
// addressed by service and account only. Every outcome is a status code and
// nothing is thrown.
//
// Two backends: the desktop's Secret Service (through QtKeychain) and an
// in-process memory store for tests. The memory store is used only after an
// explicit Keychain::useBackend(KeychainBackend::memory); nothing in the
// environment can select it, so real keys never end up in memory by accident.
namespace Keychain {

using Query = QVariantMap;
using Status = qint32;

namespace Attribute {
inline const QString itemClass = QStringLiteral("class");
inline const QString service = QStringLiteral("service");
inline const QString account = QStringLiteral("account");
inline const QString valueData = QStringLiteral("valueData");      // QByteArray
inline const QString returnData = QStringLiteral("returnData");    // bool
inline const QString accessible = QStringLiteral("accessible");
}  // namespace Attribute

namespace Value {
inline const QString genericPassword = QStringLiteral("genericPassword");
inline const QString accessibleWhenUnlocked = QStringLiteral("whenUnlocked");
}  // namespace Value

namespace StatusCode {
constexpr Status success = 0;
constexpr Status itemNotFound = -25300;
constexpr Status duplicateItem = -25299;
constexpr Status authFailed = -25293;        // access denied
constexpr Status notAvailable = -25291;      // no Secret Service reachable
constexpr Status interactionNotAllowed = -25308;  // the store did not answer (locked, waiting on a prompt)
constexpr Status noDefaultKeyring = -25294;  // no default collection to create an item in
constexpr Status userCanceled = -128;
constexpr Status internalError = -26276;
}  // namespace StatusCode

enum class KeychainBackend { secretService, memory };

// Process-wide choice; the Secret Service until a test selects memory.
void useBackend(KeychainBackend backend);
KeychainBackend backend();

// Any thread may call. Secret Service calls are carried out one at a time on
// a thread of the keychain's own and the caller waits for the answer; the
// user interface thread should therefore ask only where a short wait is
// acceptable, never on a path taken at every showing of a window.

// Reads the item the query selects. On success `result` receives its bytes
// (whatever return flags the query carries); otherwise it is left as it was.
// An item the keyring holds locked is not read (interactionNotAllowed at
// once): a read never waits on the unlock prompt, and never raises more
// than the one KeyringUnlock allows.
Status copyMatching(const Query& query, std::optional<QByteArray>* result);

// Creates the item; duplicateItem when one exists. A query without value
// data stores nothing but still reports success.
Status add(const Query& query);

// The keyring's final answer to a write. A write that waits on the keyring's
// own prompt (a keyring to create, or to unlock) outlives the time-out and
// returns interactionNotAllowed, yet the keyring may still store it once the
// user answers, minutes later; this hears that answer. Called exactly once:
// with the status add() returns, or later, from the keychain's thread, with
// what the keyring finally said (success when the item was stored).
using FinalAnswer = std::function<void(Status)>;
Status add(const Query& query, const FinalAnswer& finalAnswer);

// Whether a write now would make the keyring ask the user something first:
// there is no default collection (it asks for a password for a new keyring)
// or the default collection is locked (it asks to unlock it). Asks the
// keyring, so not for the window thread.
bool writeWouldPrompt();

// Replaces the value of an existing item with the attributes' value data;
// itemNotFound when there is none (nothing is created).
Status update(const Query& query, const Query& attributes);

// Removes the item; itemNotFound when there was none.
Status remove(const Query& query);

// Whether a read got the keyring's answer about the item: found, not there,
// or no Secret Service at all (where nothing can ever be stored). A locked or
// held keyring has not answered, and what it holds is still unknown.
bool readWasAnswered(Status status);

// Why a store or removal failed, in words for the user ("the keyring did
// not answer"); empty for success.
QString failureText(Status status);

// How long a Secret Service call may take before it counts as unanswered
// (a locked collection waiting on an unlock prompt never answers).
void setSecretServiceTimeout(int milliseconds);

// How many Secret Service jobs (reads, writes, deletions) this process has
// started, so a benchmark can tell what an action costs in keyring calls. A
// read counts the look whether its item is locked, and then the read when
// one is made.
int secretServiceJobCount();

}  // namespace Keychain
