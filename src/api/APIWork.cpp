#include "api/APIWork.h"

#include "api/APILimits.h"

#include <mutex>
#include <vector>

namespace APIWork {
namespace {

std::atomic<bool> stopFlag{false};
std::atomic<qint64> queuedBytes{0};

// The cancellations of requests still running, so quitting reaches them all.
struct Running {
    std::mutex lock;
    std::vector<std::weak_ptr<Cancellation>> cancellations;
};

Running& running()
{
    // Never destroyed: requests may still end while the app exits.
    static auto* instance = new Running;
    return *instance;
}

QThreadPool* makePool(int threads, const QString& name)
{
    auto* pool = new QThreadPool;
    pool->setMaxThreadCount(threads);
    pool->setObjectName(name);
    return pool;
}

}  // namespace

QThreadPool* decodePool()
{
    // Never destroyed: quitting does not wait for a client's work.
    static QThreadPool* pool = makePool(APILimits::maxConcurrentDecodes, QStringLiteral("wendle-api-decode"));
    return pool;
}

QThreadPool* parsePool()
{
    static QThreadPool* pool = makePool(2, QStringLiteral("wendle-api-parse"));
    return pool;
}

const std::atomic<bool>& stopping()
{
    return stopFlag;
}

void stopAll()
{
    Running& all = running();
    std::lock_guard guard(all.lock);
    stopFlag = true;
    for (const std::weak_ptr<Cancellation>& held : all.cancellations) {
        if (const std::shared_ptr<Cancellation> cancellation = held.lock())
            cancellation->cancel();
    }
    all.cancellations.clear();
}

std::shared_ptr<Cancellation> newCancellation()
{
    auto cancellation = std::make_shared<Cancellation>();
    Running& all = running();
    std::lock_guard guard(all.lock);
    if (stopFlag) {
        cancellation->cancel();
        return cancellation;
    }
    std::erase_if(all.cancellations, [](const std::weak_ptr<Cancellation>& held) { return held.expired(); });
    all.cancellations.push_back(cancellation);
    return cancellation;
}

std::shared_ptr<QueuedBodies> QueuedBodies::reserve(qint64 bytes)
{
    qint64 held = queuedBytes.load();
    do {
        // One body alone is always taken, so no upload within the body limit
        // is refused for its size alone.
        if (held > 0 && held + bytes > APILimits::maxQueuedBodyBytes)
            return nullptr;
    } while (!queuedBytes.compare_exchange_weak(held, held + bytes));
    return std::shared_ptr<QueuedBodies>(new QueuedBodies(bytes));
}

qint64 QueuedBodies::held()
{
    return queuedBytes.load();
}

QueuedBodies::~QueuedBodies()
{
    queuedBytes -= m_bytes;
}

}  // namespace APIWork
