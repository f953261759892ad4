/*
 * Writes model download progress and the downloaded-model set into the central state, for any
 * screen that downloads models.
 */
#include "ui/settings/ModelStateUpdates.h"

#include "app/AppState.h"
#include "cloud/CancellationToken.h"

DownloadProgress progressInto(QPointer<AppState> state, QString modelId, std::shared_ptr<CancellationToken> cancel)
{
    // The callback captures a guarded state pointer and the token, so reports arriving after the
    // state is gone or after cancellation are dropped.
    return [state, modelId, cancel](double fraction) {
        if (!state || (cancel && cancel->isCancelled()))
            return;
        state->modifyModelDownloadProgress([&](QHash<QString, double>& progress) { progress.insert(modelId, fraction); });
    };
}

void dropDownloadProgress(AppState& state, const QString& modelId)
{
    // Skips the modify call when the id has no progress entry.
    if (state.modelDownloadProgress().contains(modelId))
        state.modifyModelDownloadProgress([&](QHash<QString, double>& progress) { progress.remove(modelId); });
}

void refreshDownloadedModels(AppState& state, const ModelManaging& manager)
{
    const QStringList ids = manager.downloadedModels();
    state.setDownloadedModelIds(QSet<QString>(ids.cbegin(), ids.cend()));
}
