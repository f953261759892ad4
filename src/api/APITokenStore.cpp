#include "api/APITokenStore.h"

#include "app/Keychain.h"
#include "app/WendleLog.h"

#include <QRandomGenerator>

#include <array>

namespace APITokenStore {
namespace {

Keychain::Query itemQuery()
{
    return Keychain::Query{{Keychain::Attribute::itemClass, Keychain::Value::genericPassword},
                           {Keychain::Attribute::service, QStringLiteral("com.wendle.apiserver")},
                           {Keychain::Attribute::account, QStringLiteral("bearer")}};
}

}  // namespace

std::optional<QString> read()
{
    Keychain::Query query = itemQuery();
    query.insert(Keychain::Attribute::returnData, true);
    std::optional<QByteArray> data;
    if (Keychain::copyMatching(query, &data) != Keychain::StatusCode::success || !data)
        return std::nullopt;
    const QString text = QString::fromUtf8(*data);
    if (text.toUtf8() != *data)
        return std::nullopt;  // not UTF-8
    return text;
}

QString generate()
{
    std::array<quint32, 8> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()), sizeof(words));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool write(const QString& token)
{
    remove();
    Keychain::Query item = itemQuery();
    item.insert(Keychain::Attribute::accessible, Keychain::Value::accessibleWhenUnlocked);
    item.insert(Keychain::Attribute::valueData, token.toUtf8());
    return Keychain::add(item) == Keychain::StatusCode::success;
}

void remove()
{
    Keychain::remove(itemQuery());
}

}  // namespace APITokenStore

APIBearerToken& APIBearerToken::shared()
{
    static APIBearerToken token;
    return token;
}

QString APIBearerToken::current()
{
    if (const auto stored = APITokenStore::read(); stored && !stored->isEmpty())
        return *stored;
    QMutexLocker locker(&m_lock);
    // A token that could not be stored stays the token of this process;
    // making another one on every request would refuse every request.
    if (m_unstored)
        return *m_unstored;
    return adopt(APITokenStore::generate());
}

QString APIBearerToken::regenerate()
{
    QMutexLocker locker(&m_lock);
    return adopt(APITokenStore::generate());
}

QString APIBearerToken::adopt(const QString& token)
{
    if (APITokenStore::write(token)) {
        m_unstored.reset();
        return token;
    }
    m_unstored = token;
    WendleLog::log(QStringLiteral("[API] the bearer token could not be stored in the keyring; "
                                  "it stays valid until Wendle quits"));
    return token;
}
