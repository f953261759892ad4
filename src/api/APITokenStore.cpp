#include "api/APITokenStore.h"

#include "app/Keychain.h"
#include "app/OrderedKeyringCalls.h"
#include "base/WendleLog.h"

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

namespace {

// A token the keychain did not take is still this process's token.
void storeOrWarn(const QString& token)
{
    if (!APITokenStore::write(token)) {
        WendleLog::log(QStringLiteral("[API] the bearer token could not be stored in the keyring; "
                                      "it stays valid until Wendle quits"));
    }
}

// The token's keyring calls, in the order they were made: of tokens
// regenerated in quick succession the last is the one stored, and a first
// read that makes and stores a token lands before any regenerate after it.
OrderedKeyringCalls& tokenCalls()
{
    static OrderedKeyringCalls calls;
    return calls;
}

// The stored token, or a new one stored in its place when none (or an empty
// one) is stored.
std::optional<QString> readOrMake()
{
    if (const std::optional<QString> stored = APITokenStore::read(); stored && !stored->isEmpty())
        return stored;
    const QString made = APITokenStore::generate();
    storeOrWarn(made);
    return made;
}

}  // namespace

APIBearerToken::APIBearerToken()
    : m_state(std::make_shared<State>())
{
}

APIBearerToken::~APIBearerToken() = default;

APIBearerToken& APIBearerToken::shared()
{
    static APIBearerToken token;
    return token;
}

std::optional<QString> APIBearerToken::cached()
{
    QMutexLocker locker(&m_state->tokenLock);
    return m_state->token;
}

QFuture<QString> APIBearerToken::known()
{
    QMutexLocker starting(&m_state->startLock);
    if (const std::optional<QString> token = cached())
        return QtFuture::makeReadyFuture(*token);
    if (!m_state->reading) {
        // The continuation may run at once, on this thread, when the read is
        // already over: it takes only tokenLock.
        m_state->reading = tokenCalls().queue(&readOrMake).then([state = m_state](std::optional<QString> read) {
            QMutexLocker settling(&state->tokenLock);
            // A token regenerated while the read was under way stays.
            if (!state->token)
                state->token = read.value_or(QString());
            return *state->token;
        });
    }
    return *m_state->reading;
}

QString APIBearerToken::current()
{
    return known().result();
}

QString APIBearerToken::regenerate()
{
    const QString token = APITokenStore::generate();
    {
        QMutexLocker locker(&m_state->tokenLock);
        m_state->token = token;
    }
    tokenCalls().queue([token] { storeOrWarn(token); });
    return token;
}
