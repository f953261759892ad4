/*
 * Loads a model picked in the model picker through the PickerLoadState callbacks. It marks the
 * model as loading, then awaits the load and the vocabulary biasing set-up. Afterwards it records
 * success or the error text, then clears the loading mark.
 */
#include "models/ui/PickerLoad.h"

#include "models/records/ModelCatalog.h"

#include <exception>

QCoro::Task<void> loadFromPicker(ModelManaging& manager, PickerLoadState state, QString modelId)
{
    // A second load or a load during dictation returns at once without touching any state.
    if (state.loadingModelId() || state.dictating())
        co_return;
    state.cancelAutoSwitch();
    state.setLoadingModelId(modelId);

    QString failure;
    try {
        DownloadProgress noProgress;
        co_await manager.loadModel(modelId, std::move(noProgress));
        co_await manager.setupVocabularyBiasing(state.personalDictionary());
        state.setLoadedModelId(modelId);
        state.setSelectedModelId(modelId);
        state.resetSetupState();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
        if (failure.isEmpty())
            failure = QStringLiteral("Unknown error");
    }
    if (!failure.isEmpty()) {
        const auto model = ModelCatalog::model(modelId);
        // After a failure, a cloud transcription model keeps its loaded id, while other or unknown
        // ids are cleared.
        if (!model || model->runtime != ModelRuntime::cloudTranscription)
            state.setLoadedModelId(std::nullopt);
        state.resetSetupState();
        state.setLastError(QStringLiteral("Failed to load model: ") + failure);
    }
    // Cleared only if the mark still names this model.
    if (state.loadingModelId() == modelId)
        state.setLoadingModelId(std::nullopt);
}
