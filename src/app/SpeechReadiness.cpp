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

QString noSpeechModelAdvice(const AppState& state)
{
    if (state.modelSetupState().kind() == ModelSetupState::Kind::failed)
        return QStringLiteral("Dictation needs a speech model, and setting one up did not succeed. Mend what "
                              "stopped it, then retry, or choose another model in Settings \u2192 Speech.");
    return QStringLiteral("Dictation needs a speech model: download one, or choose a cloud model in "
                          "Settings \u2192 Speech.");
}
