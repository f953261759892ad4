#include "app/Keychain.h"
#include "app/OrderedKeyringCalls.h"
#include "drive/GoogleDriveOAuth.h"

#include <mutex>

namespace GoogleDriveAuthStore {
namespace {

Keychain::Query itemQuery()
{
    return {{Keychain::Attribute::itemClass, Keychain::Value::genericPassword},
            {Keychain::Attribute::service, QStringLiteral("com.wendle.speech.google-drive")},
            {Keychain::Attribute::account, QStringLiteral("refresh-token")}};
}

OrderedKeyringCalls& calls()
{
    static OrderedKeyringCalls queue;
    return queue;
}

// A renewed token the keyring did not take, used in place of the stored one
// until the app quits, and the keychain's word on why it was not saved.
struct UnsavedToken {
    QString token;
    Keychain::Status status = Keychain::StatusCode::success;
};

std::mutex unsavedLock;
std::optional<UnsavedToken> unsaved;

std::optional<UnsavedToken> unsavedToken()
{
    const std::lock_guard lock(unsavedLock);
    return unsaved;
}

void setUnsavedToken(std::optional<UnsavedToken> token)
{
    const std::lock_guard lock(unsavedLock);
    unsaved = std::move(token);
}

RefreshTokenRead lookUp()
{
    if (const std::optional<UnsavedToken> held = unsavedToken())
        return RefreshTokenRead{true, held->token};
    Keychain::Query query = itemQuery();
    query.insert(Keychain::Attribute::returnData, true);
    std::optional<QByteArray> data;
    const Keychain::Status status = Keychain::copyMatching(query, &data);
    RefreshTokenRead read;
    // Without any Secret Service no sign-in can be stored: that is an answer.
    read.answered = Keychain::readWasAnswered(status);
    if (status != Keychain::StatusCode::success || !data)
        return read;
    const QString token = QString::fromUtf8(*data);
    if (!token.isEmpty() && token.toUtf8() == *data)
        read.token = token;
    return read;
}

std::optional<QString> read()
{
    return lookUp().token;
}

// A sign-in's token, stored in place of any other.
Keychain::Status write(const QString& token)
{
    Keychain::Query query = itemQuery();
    query.insert(Keychain::Attribute::accessible, Keychain::Value::accessibleWhenUnlocked);
    const Keychain::Query change{{Keychain::Attribute::valueData, token.toUtf8()}};
    Keychain::Status status = Keychain::update(query, change);
    if (status == Keychain::StatusCode::itemNotFound) {
        query.insert(Keychain::Attribute::valueData, token.toUtf8());
        status = Keychain::add(query);
    }
    if (status == Keychain::StatusCode::success)
        setUnsavedToken(std::nullopt);
    return status;
}

// A renewed token: stored, or else kept for this session, since Google may
// no longer take the one stored before.
Keychain::Status keepRenewed(const QString& token)
{
    const Keychain::Status status = write(token);
    if (status != Keychain::StatusCode::success)
        setUnsavedToken(UnsavedToken{token, status});
    return status;
}

// Success when nothing stays stored: removed, never there, or no keyring
// where anything could be.
Keychain::Status remove()
{
    Keychain::Status status = Keychain::remove(itemQuery());
    if (status == Keychain::StatusCode::itemNotFound || status == Keychain::StatusCode::notAvailable)
        status = Keychain::StatusCode::success;
    if (status == Keychain::StatusCode::success)
        setUnsavedToken(std::nullopt);
    return status;
}

}  // namespace

QFuture<RefreshTokenRead> readRefreshToken()
{
    return calls().queue(&lookUp);
}

QFuture<std::optional<QString>> loadRefreshToken()
{
    return calls().queue(&read);
}

QFuture<qint32> saveRefreshToken(const QString& token)
{
    return calls().queue([token] { return write(token); });
}

QFuture<qint32> keepRenewedRefreshToken(const QString& token)
{
    return calls().queue([token] { return keepRenewed(token); });
}

std::optional<qint32> renewedSignInNotSaved()
{
    const std::optional<UnsavedToken> held = unsavedToken();
    return held ? std::optional<qint32>(held->status) : std::nullopt;
}

QFuture<RefreshTokenRemoval> takeRefreshToken()
{
    return calls().queue([] {
        RefreshTokenRemoval removal;
        removal.token = read();
        removal.status = remove();
        return removal;
    });
}

QFuture<void> forgetRefreshToken(const QString& token)
{
    return calls().queue([token] {
        if (read() == token)
            remove();
    });
}

}  // namespace GoogleDriveAuthStore
