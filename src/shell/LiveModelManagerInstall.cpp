/*
 * Installs the process-wide model manager over the defaults store and the given analytics sink,
 * and returns the shared instance it becomes.
 */
#include "shell/LiveServices.h"

#include "models/LiveModelManager.h"

ModelManaging& installLiveModelManager(DefaultsStore& store,
                                       std::function<void(const QString&, const QVariantMap&)> analytics)
{
    ModelManager::installShared(std::make_unique<ModelManager>(
        liveModelManagerDependencies(defaultsStoreAccess(store), std::move(analytics))));
    return ModelManager::shared();
}

ModelManaging& sharedModelManager() { return ModelManager::shared(); }
