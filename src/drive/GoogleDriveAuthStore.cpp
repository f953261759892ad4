#include "app/Keychain.h"
#include "app/OrderedKeyringCalls.h"
#include "drive/GoogleDriveOAuth.h"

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

RefreshTokenRead lookUp()
{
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
    return status;
}

void remove()
{
    Keychain::remove(itemQuery());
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

QFuture<std::optional<QString>> takeRefreshToken()
{
    return calls().queue([] {
        std::optional<QString> stored = read();
        remove();
        return stored;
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
