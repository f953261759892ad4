#include "app/SpeechReadiness.h"

#include "app/AppState.h"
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

QString noSpeechModelAdvice()
{
    return QStringLiteral("Dictation needs a speech model. Retry the download once you are online, "
                          "or choose a model in Settings \u2192 Speech.");
}
