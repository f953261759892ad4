/*
 * Installs a ModelManager built over the defaults store as the process-wide shared instance and
 * returns it.
 */
#include "app/shell/LiveServices.h"

#include "models/LiveModelManager.h"

ModelManaging& installLiveModelManager(DefaultsStore& store)
{
    ModelManager::installShared(
        std::make_unique<ModelManager>(liveModelManagerDependencies(defaultsStoreAccess(store), {})));
    return ModelManager::shared();
}

ModelManaging& sharedModelManager() { return ModelManager::shared(); }
