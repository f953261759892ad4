#include "app/Keychain.h"

#include "app/KeyringUnlock.h"
#include "base/WendleLog.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QEventLoop>
#include <QHash>
#include <QMutex>
#include <QThread>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <atomic>
#include <mutex>
#include <utility>

namespace Keychain {
namespace {

std::atomic<KeychainBackend> selectedBackend{KeychainBackend::secretService};
std::atomic<int> secretServiceTimeoutMs{30000};
std::atomic<int> secretServiceJobs{0};

QString textAttribute(const Query& query, const QString& attribute)
{
    const QVariant value = query.value(attribute);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

std::optional<QByteArray> valueData(const Query& query)
{
    const QVariant value = query.value(Attribute::valueData);
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return value.toByteArray();
}

// ---- memory backend ----

struct MemoryStore {
    QMutex lock;
    QHash<QString, QByteArray> entries;
};

MemoryStore& memory()
{
    static MemoryStore store;
    return store;
}

QString entryKey(const Query& query)
{
    return textAttribute(query, Attribute::service) + QChar(u'\0') + textAttribute(query, Attribute::account);
}

Status memoryCopyMatching(const Query& query, std::optional<QByteArray>* result)
{
    MemoryStore& store = memory();
    QMutexLocker locker(&store.lock);
    const auto found = store.entries.constFind(entryKey(query));
    if (found == store.entries.constEnd())
        return StatusCode::itemNotFound;
    if (result)
        *result = *found;
    return StatusCode::success;
}

Status memoryAdd(const Query& query)
{
    MemoryStore& store = memory();
    QMutexLocker locker(&store.lock);
    const QString key = entryKey(query);
    if (store.entries.contains(key))
        return StatusCode::duplicateItem;
    if (const auto data = valueData(query))
        store.entries.insert(key, *data);
    return StatusCode::success;
}

Status memoryUpdate(const Query& query, const Query& attributes)
{
    MemoryStore& store = memory();
    QMutexLocker locker(&store.lock);
    const auto found = store.entries.find(entryKey(query));
    if (found == store.entries.end())
        return StatusCode::itemNotFound;
    if (const auto data = valueData(attributes))
        *found = *data;
    return StatusCode::success;
}

Status memoryRemove(const Query& query)
{
    MemoryStore& store = memory();
    QMutexLocker locker(&store.lock);
    return store.entries.remove(entryKey(query)) > 0 ? StatusCode::success : StatusCode::itemNotFound;
}

// ---- Secret Service backend ----

Status statusOf(const QKeychain::Job& job)
{
    switch (job.error()) {
    case QKeychain::NoError: return StatusCode::success;
    case QKeychain::EntryNotFound: return StatusCode::itemNotFound;
    case QKeychain::AccessDeniedByUser: return StatusCode::userCanceled;
    case QKeychain::AccessDenied: return StatusCode::authFailed;
    case QKeychain::NoBackendAvailable: return StatusCode::notAvailable;
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError: return StatusCode::internalError;
    }
    return StatusCode::internalError;
}

void logNoAnswer(const char* operation)
{
    WendleLog::log(QStringLiteral("Keychain: the Secret Service did not answer a %1 within %2 ms (is the keyring locked?)")
                       .arg(QLatin1String(operation))
                       .arg(secretServiceTimeoutMs.load()));
}

// QtKeychain works asynchronously; the keychain's callers expect an answer,
// so each job runs in a local event loop bounded by the time-out.
Status runJob(QKeychain::Job& job, const char* operation)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(secretServiceTimeoutMs.load());
    ++secretServiceJobs;
    job.start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (!finished) {
        // The job keeps running; let it delete itself whenever it ends.
        logNoAnswer(operation);
        return StatusCode::interactionNotAllowed;
    }
    const Status status = statusOf(job);
    if (status != StatusCode::success && status != StatusCode::itemNotFound) {
        WendleLog::log(QStringLiteral("Keychain: Secret Service %1 failed: %2")
                           .arg(QLatin1String(operation), job.errorString()));
    }
    return status;
}

template <typename JobType>
JobType* makeJob(const Query& query)
{
    auto* job = new JobType(textAttribute(query, Attribute::service));
    job->setKey(textAttribute(query, Attribute::account));
    return job;
}

// A job that outlived its time-out still runs; it must delete itself when it
// ends instead of being destroyed under the running backend call.
template <typename JobType>
struct JobHolder {
    JobType* job;
    Status status = StatusCode::internalError;
    explicit JobHolder(JobType* j) : job(j) {}
    ~JobHolder()
    {
        if (status == StatusCode::interactionNotAllowed)
            QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
        else
            delete job;
    }
};

// The Secret Service answers a lookup in a locked collection with "nothing
// found"; telling the two apart keeps a locked keyring from looking like a
// missing key (which would, for one, let a migration believe nothing is stored).
bool defaultCollectionIsLocked()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusInterface collection(QStringLiteral("org.freedesktop.secrets"),
                              QStringLiteral("/org/freedesktop/secrets/aliases/default"),
                              QStringLiteral("org.freedesktop.Secret.Collection"), bus);
    if (!collection.isValid())
        return false;
    return collection.property("Locked").toBool();
}

Status serviceRead(const Query& query, std::optional<QByteArray>* result)
{
    JobHolder holder(makeJob<QKeychain::ReadPasswordJob>(query));
    holder.status = runJob(*holder.job, "read");
    if (holder.status == StatusCode::success && result)
        *result = holder.job->binaryData();
    if (holder.status == StatusCode::itemNotFound && defaultCollectionIsLocked()) {
        WendleLog::log(QStringLiteral("Keychain: the keyring is locked; unlock it to use stored keys"));
        return StatusCode::interactionNotAllowed;
    }
    return holder.status;
}

// Whether the Secret Service has a default collection, where new items go.
// Without one (no login keyring) a write asks the desktop to create it, and
// fails where no prompt can be shown or the user declines.
bool hasDefaultCollection()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return true;
    QDBusInterface service(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"), bus);
    if (!service.isValid())
        return true;
    const QDBusReply<QDBusObjectPath> alias = service.call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
    return !alias.isValid() || alias.value().path() != QLatin1String("/");
}

// A write's status as the user should hear it: a write refused where there
// is no default collection was refused for want of one.
Status writeOutcome(Status status)
{
    const bool refused = status != StatusCode::success && status != StatusCode::interactionNotAllowed
                         && status != StatusCode::notAvailable;
    if (refused && !hasDefaultCollection()) {
        WendleLog::log(QStringLiteral("Keychain: the Secret Service has no default collection to store keys in"));
        return StatusCode::noDefaultKeyring;
    }
    return status;
}

Status serviceWrite(const Query& query, const QByteArray& data, const FinalAnswer& finalAnswer)
{
    JobHolder holder(makeJob<QKeychain::WritePasswordJob>(query));
    holder.job->setBinaryData(data);
    holder.status = runJob(*holder.job, "write");
    if (holder.status == StatusCode::interactionNotAllowed && finalAnswer) {
        // Connected before the holder hands the job over to delete itself, on
        // this thread, where the job's finished signal comes from as well.
        QObject::connect(holder.job, &QKeychain::Job::finished, holder.job, [finalAnswer](QKeychain::Job* job) {
            const Status status = writeOutcome(statusOf(*job));
            WendleLog::log(QStringLiteral("Keychain: a write that waited on the keyring ended: %1")
                               .arg(status == StatusCode::success ? QStringLiteral("stored") : job->errorString()));
            finalAnswer(status);
        });
        return holder.status;
    }
    const Status status = writeOutcome(holder.status);
    if (finalAnswer)
        finalAnswer(status);
    return status;
}

bool serviceWriteWouldPrompt()
{
    return !hasDefaultCollection() || defaultCollectionIsLocked();
}

// A read never waits on the keyring's unlock prompt: an item the keyring
// holds locked is not read, and KeyringUnlock decides whether the prompt
// shows. (Writes and removals still unlock: the user asked for them.)
Status serviceCopyMatching(const Query& query, std::optional<QByteArray>* result)
{
    ++secretServiceJobs;
    switch (KeyringUnlock::beforeReading(textAttribute(query, Attribute::service),
                                         textAttribute(query, Attribute::account), secretServiceTimeoutMs.load())) {
    case KeyringUnlock::Read::locked: return StatusCode::interactionNotAllowed;
    case KeyringUnlock::Read::unanswered: logNoAnswer("read"); return StatusCode::interactionNotAllowed;
    case KeyringUnlock::Read::canRead: break;
    }
    return serviceRead(query, result);
}

Status serviceAdd(const Query& query, const FinalAnswer& finalAnswer)
{
    const auto answered = [&finalAnswer](Status status) {
        if (finalAnswer)
            finalAnswer(status);
        return status;
    };
    const Status existing = serviceRead(query, nullptr);
    if (existing == StatusCode::success)
        return answered(StatusCode::duplicateItem);
    if (existing != StatusCode::itemNotFound)
        return answered(existing);
    const auto data = valueData(query);
    return data ? serviceWrite(query, *data, finalAnswer) : answered(StatusCode::success);
}

Status serviceUpdate(const Query& query, const Query& attributes)
{
    const Status existing = serviceRead(query, nullptr);
    if (existing != StatusCode::success)
        return existing;
    const auto data = valueData(attributes);
    return data ? serviceWrite(query, *data, {}) : StatusCode::success;
}

Status serviceRemove(const Query& query)
{
    const Status existing = serviceRead(query, nullptr);
    if (existing != StatusCode::success)
        return existing;
    JobHolder holder(makeJob<QKeychain::DeletePasswordJob>(query));
    holder.status = runJob(*holder.job, "delete");
    return holder.status;
}

bool usesMemory()
{
    return selectedBackend.load() == KeychainBackend::memory;
}

// QtKeychain's job queue lives on the thread that first used it and is not
// safe to share, and each job is awaited in a local event loop. Both happen on
// one thread of the keychain's own: a caller anywhere waits for it there, and
// no nested event loop ever runs on the user interface thread, where it would
// let timers, queued calls and deferred deletions run in the middle of
// whatever asked for a key.
class KeyringThread {
public:
    static KeyringThread* running()
    {
        static std::mutex lock;
        static KeyringThread* instance = nullptr;
        static bool stopped = false;
        const std::lock_guard guard(lock);
        if (!instance && !stopped && QCoreApplication::instance()) {
            instance = new KeyringThread;
            // Ended with the application object, before static destruction.
            qAddPostRoutine([] {
                const std::lock_guard guard(lock);
                stopped = true;
                delete std::exchange(instance, nullptr);
            });
        }
        return instance;
    }

    template <typename Call>
    Status run(Call call)
    {
        if (QThread::currentThread() == &m_thread)
            return call();
        Status status = StatusCode::internalError;
        QMetaObject::invokeMethod(&m_context, [&] { status = call(); }, Qt::BlockingQueuedConnection);
        return status;
    }

private:
    KeyringThread()
    {
        m_thread.setObjectName(QStringLiteral("Keyring"));
        m_context.moveToThread(&m_thread);
        m_thread.start();
    }
    ~KeyringThread()
    {
        m_thread.quit();
        m_thread.wait();
    }

    QThread m_thread;
    QObject m_context;
};

template <typename Call>
Status onKeyringThread(Call call)
{
    KeyringThread* thread = KeyringThread::running();
    return thread ? thread->run(call) : call();
}

}  // namespace

void useBackend(KeychainBackend backend)
{
    selectedBackend.store(backend);
}

KeychainBackend backend()
{
    return selectedBackend.load();
}

bool readWasAnswered(Status status)
{
    return status == StatusCode::success || status == StatusCode::itemNotFound || status == StatusCode::notAvailable;
}

QString failureText(Status status)
{
    switch (status) {
    case StatusCode::success: return {};
    case StatusCode::interactionNotAllowed:
        return QStringLiteral("the keyring did not answer (it may be locked or waiting for its password)");
    case StatusCode::noDefaultKeyring:
        return QStringLiteral("the keyring has no default collection to keep it in (create a login keyring, for "
                              "example in Passwords and Keys)");
    case StatusCode::notAvailable: return QStringLiteral("no keyring service is running");
    case StatusCode::userCanceled: return QStringLiteral("the keyring's prompt was cancelled");
    case StatusCode::authFailed: return QStringLiteral("the keyring refused access");
    case StatusCode::itemNotFound: return QStringLiteral("the keyring holds no such item");
    }
    return QStringLiteral("the keyring reported an error");
}

void setSecretServiceTimeout(int milliseconds)
{
    secretServiceTimeoutMs.store(milliseconds);
}

int secretServiceJobCount() { return secretServiceJobs.load(); }

Status copyMatching(const Query& query, std::optional<QByteArray>* result)
{
    if (usesMemory())
        return memoryCopyMatching(query, result);
    return onKeyringThread([&] { return serviceCopyMatching(query, result); });
}

Status add(const Query& query)
{
    return add(query, {});
}

Status add(const Query& query, const FinalAnswer& finalAnswer)
{
    if (usesMemory()) {
        const Status status = memoryAdd(query);
        if (finalAnswer)
            finalAnswer(status);
        return status;
    }
    return onKeyringThread([&] { return serviceAdd(query, finalAnswer); });
}

bool writeWouldPrompt()
{
    if (usesMemory())
        return false;
    return onKeyringThread([] { return serviceWriteWouldPrompt() ? StatusCode::interactionNotAllowed
                                                                 : StatusCode::success; })
           != StatusCode::success;
}

Status update(const Query& query, const Query& attributes)
{
    if (usesMemory())
        return memoryUpdate(query, attributes);
    return onKeyringThread([&] { return serviceUpdate(query, attributes); });
}

Status remove(const Query& query)
{
    if (usesMemory())
        return memoryRemove(query);
    return onKeyringThread([&] { return serviceRemove(query); });
}

}  // namespace Keychain
