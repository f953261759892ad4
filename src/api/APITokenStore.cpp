#include "api/APITokenStore.h"

#include "app/Keychain.h"
#include "app/OrderedKeyringCalls.h"
#include "base/WendleLog.h"

#include <QFuture>
#include <QPromise>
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

Lookup lookUp()
{
    Keychain::Query query = itemQuery();
    query.insert(Keychain::Attribute::returnData, true);
    std::optional<QByteArray> data;
    const Keychain::Status status = Keychain::copyMatching(query, &data);
    // Without any Secret Service nothing can be stored, so there is nothing
    // to keep a new token from replacing.
    Lookup lookup;
    lookup.answered = Keychain::readWasAnswered(status);
    if (status != Keychain::StatusCode::success || !data)
        return lookup;
    const QString text = QString::fromUtf8(*data);
    if (text.toUtf8() == *data)
        lookup.token = text;  // else not UTF-8: no usable token
    return lookup;
}

std::optional<QString> read()
{
    return lookUp().token;
}

QString generate()
{
    std::array<quint32, 8> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()), sizeof(words));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

namespace {

Keychain::Query itemToAdd(const QString& token)
{
    Keychain::Query item = itemQuery();
    item.insert(Keychain::Attribute::accessible, Keychain::Value::accessibleWhenUnlocked);
    item.insert(Keychain::Attribute::valueData, token.toUtf8());
    return item;
}

}  // namespace

bool write(const QString& token)
{
    remove();
    return Keychain::add(itemToAdd(token)) == Keychain::StatusCode::success;
}

void write(const QString& token, const Keychain::FinalAnswer& finalAnswer)
{
    remove();
    Keychain::add(itemToAdd(token), finalAnswer);
}

void remove()
{
    Keychain::remove(itemQuery());
}

}  // namespace APITokenStore

namespace {

// The token's keyring calls, in the order they were made: of tokens
// regenerated in quick succession the last is the one stored, and a first
// read that makes and stores a token lands before any regenerate after it.
OrderedKeyringCalls& tokenCalls()
{
    static OrderedKeyringCalls calls;
    return calls;
}

APITokenKeeping keepingAfter(Keychain::Status status)
{
    if (status == Keychain::StatusCode::success)
        return {};
    WendleLog::log(QStringLiteral("[API] the bearer token could not be stored in the keyring; "
                                  "it stays valid until Wendle quits"));
    return {APITokenKeeping::State::notKept, Keychain::failureText(status)};
}

// Stores `token` after every earlier token call. The answer comes when the
// keyring gives its last word: a store waiting on the keyring's prompt ends
// only once the user answers it, which frees the token's worker well before.
QFuture<APITokenKeeping> store(const QString& token)
{
    auto answer = std::make_shared<QPromise<APITokenKeeping>>();
    answer->start();
    QFuture<APITokenKeeping> answered = answer->future();
    tokenCalls().queue([token, answer] {
        APITokenStore::write(token, [answer](Keychain::Status status) {
            answer->addResult(keepingAfter(status));
            answer->finish();
        });
    });
    return answered;
}

struct TokenRead {
    std::optional<QString> token;  // none when the keyring did not answer
    bool made = false;             // none was stored, so this one is new
    bool storingWouldPrompt = false;
};

// The stored token, or a new one in its place when the keyring answers that
// none (or an empty one) is stored. A keyring that does not answer may well
// hold the user's token: nothing is made or replaced then.
TokenRead readOrMake()
{
    const APITokenStore::Lookup stored = APITokenStore::lookUp();
    if (!stored.answered) {
        WendleLog::log(QStringLiteral("[API] the keyring did not answer; the bearer token is read again at the "
                                      "next request"));
        return {};
    }
    if (stored.token && !stored.token->isEmpty())
        return {stored.token, false, false};
    return {APITokenStore::generate(), true, Keychain::writeWouldPrompt()};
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
    const bool unanswered = m_state->reading && m_state->reading->isFinished() && m_state->reading->result().isEmpty();
    if (!m_state->reading || unanswered) {
        // The continuation may run at once, on this thread, when the read is
        // already over: it takes only tokenLock.
        m_state->reading = tokenCalls().queue(&readOrMake).then([state = m_state](const TokenRead& read) {
            QMutexLocker settling(&state->tokenLock);
            // A token regenerated while the read was under way stays.
            if (!state->token && read.token) {
                state->token = *read.token;
                // Queued under the lock, so before any regenerate's store.
                if (read.made && read.storingWouldPrompt)
                    state->sessionOnly = true;
                else if (read.made)
                    state->keeping = store(*read.token);
            }
            return state->token.value_or(QString());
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
    QMutexLocker locker(&m_state->tokenLock);
    m_state->token = token;
    if (!m_state->sessionOnly)
        m_state->keeping = store(token);
    return token;
}

void APIBearerToken::keep()
{
    QMutexLocker locker(&m_state->tokenLock);
    if (!m_state->token)
        return;
    const bool refused = m_state->keeping && m_state->keeping->isFinished()
                         && m_state->keeping->result().state == APITokenKeeping::State::notKept;
    if (!m_state->sessionOnly && !refused)
        return;
    m_state->sessionOnly = false;
    m_state->keeping = store(*m_state->token);
}

QFuture<APITokenKeeping> APIBearerToken::keeping()
{
    QMutexLocker locker(&m_state->tokenLock);
    if (m_state->sessionOnly)
        return QtFuture::makeReadyFuture(APITokenKeeping{APITokenKeeping::State::sessionOnly, {}});
    if (!m_state->token || !m_state->keeping)
        return QtFuture::makeReadyFuture(APITokenKeeping{});
    return *m_state->keeping;
}
