#include "app/Keychain.h"
#include "drive/DriveErrors.h"
#include "drive/GoogleDriveOAuth.h"

namespace GoogleDriveAuthStore {
namespace {

Keychain::Query itemQuery()
{
    return {{Keychain::Attribute::itemClass, Keychain::Value::genericPassword},
            {Keychain::Attribute::service, QStringLiteral("com.wendle.speech.google-drive")},
            {Keychain::Attribute::account, QStringLiteral("refresh-token")}};
}

}  // namespace

std::optional<QString> loadRefreshToken()
{
    Keychain::Query query = itemQuery();
    query.insert(Keychain::Attribute::returnData, true);
    std::optional<QByteArray> data;
    if (Keychain::copyMatching(query, &data) != Keychain::StatusCode::success || !data)
        return std::nullopt;
    const QString token = QString::fromUtf8(*data);
    if (token.isEmpty() || token.toUtf8() != *data)
        return std::nullopt;
    return token;
}

void saveRefreshToken(const QString& token)
{
    Keychain::Query query = itemQuery();
    query.insert(Keychain::Attribute::accessible, Keychain::Value::accessibleWhenUnlocked);
    const Keychain::Query change{{Keychain::Attribute::valueData, token.toUtf8()}};
    Keychain::Status status = Keychain::update(query, change);
    if (status == Keychain::StatusCode::itemNotFound) {
        query.insert(Keychain::Attribute::valueData, token.toUtf8());
        status = Keychain::add(query);
    }
    if (status != Keychain::StatusCode::success)
        throw GoogleDriveAuthStoreError(status);
}

void deleteRefreshToken()
{
    Keychain::remove(itemQuery());
}

}  // namespace GoogleDriveAuthStore
