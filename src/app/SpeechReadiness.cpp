#include "app/SpeechReadiness.h"

#include "app/AppState.h"
#include "models/records/CloudTranscriptionProvider.h"
#include "models/records/ModelCatalog.h"
#include "models/records/ModelSetupState.h"

SpeechReadiness speechReadiness(const AppState& state)
{
    if (state.loadedModelId().has_value() && !state.loadedModelId()->isEmpty())
        return SpeechReadiness::ready;
    const ModelSetupState::Kind kind = state.modelSetupState().kind();
    if (kind == ModelSetupState::Kind::downloading || kind == ModelSetupState::Kind::loading)
        return SpeechReadiness::settingUp;
    return SpeechReadiness::noModel;
}

QString noSpeechModelAdvice(const AppState& state)
{
    if (state.modelSetupState().kind() == ModelSetupState::Kind::failed)
        return QStringLiteral("Dictation needs a speech model, and setting one up did not succeed. Mend what "
                              "stopped it, then retry, or choose another model in Settings \u2192 Speech.");
    return QStringLiteral("Dictation needs a speech model: download one, or choose a cloud model in "
                          "Settings \u2192 Speech.");
}

QString ChosenCloudModelWithoutKey::problem() const
{
    return modelName + QStringLiteral(" is the chosen model, but no ") + providerName
           + QStringLiteral(" API key is stored.");
}

std::optional<ChosenCloudModelWithoutKey> chosenCloudModelWithoutKey(const AppState& state)
{
    const std::optional<QString>& loaded = state.loadedModelId();
    const QString chosen = loaded && !loaded->isEmpty() ? *loaded : state.selectedModelId();
    const std::optional<ModelInfo> model = ModelCatalog::model(chosen);
    if (!model || model->runtime != ModelRuntime::cloudTranscription)
        return std::nullopt;
    const std::optional<CloudTranscriptionProvider> provider = CloudTranscriptionProviders::forModel(model->id);
    if (provider && state.cloudProvidersWithKeys().count(*provider) > 0)
        return std::nullopt;
    return ChosenCloudModelWithoutKey{model->id, model->name,
                                      provider ? displayName(*provider) : QStringLiteral("cloud speech")};
}
