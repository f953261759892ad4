#include "api/APIWork.h"

#include "api/APILimits.h"

namespace APIWork {
namespace {

std::atomic<bool> stopFlag{false};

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
    stopFlag = true;
}

}  // namespace APIWork
