#include "api/APITokenStore.h"

#include "app/Keychain.h"
#include "base/WendleLog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QThread>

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

}  // namespace

APIBearerToken::APIBearerToken()
    : m_context(std::make_unique<QObject>())
{
    if (QCoreApplication* app = QCoreApplication::instance())
        m_context->moveToThread(app->thread());
}

APIBearerToken::~APIBearerToken() = default;

APIBearerToken& APIBearerToken::shared()
{
    static APIBearerToken token;
    return token;
}

std::optional<QString> APIBearerToken::cached()
{
    QMutexLocker locker(&m_lock);
    return m_token;
}

void APIBearerToken::publish(const QString& token)
{
    QMutexLocker locker(&m_lock);
    m_token = token;
    m_ready.wakeAll();
}

QString APIBearerToken::current()
{
    if (const auto token = cached())
        return *token;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        establish();
        return cached().value_or(QString());
    }
    QMetaObject::invokeMethod(m_context.get(), [this] { establish(); }, Qt::QueuedConnection);
    QMutexLocker locker(&m_lock);
    QDeadlineTimer deadline(workerWaitMs);
    while (!m_token) {
        if (!m_ready.wait(&m_lock, deadline))
            break;
    }
    return m_token.value_or(QString());
}

void APIBearerToken::establish()
{
    if (cached())
        return;
    if (!m_candidate)
        m_candidate = APITokenStore::generate();
    // The keychain's wait runs the event loop, so another establish() may run
    // nested in it; both settle on the stored token or on the same candidate.
    const QString candidate = *m_candidate;
    const std::optional<QString> stored = APITokenStore::read();
    if (cached())
        return;
    if (stored && !stored->isEmpty()) {
        publish(*stored);
        return;
    }
    storeOrWarn(candidate);
    if (!cached())
        publish(candidate);
}

QString APIBearerToken::regenerate()
{
    const QString token = APITokenStore::generate();
    storeOrWarn(token);
    publish(token);
    return token;
}
