/*
 * Binds a model picker view model to the central state in both directions. mirror copies the
 * model, language, dictation, download and cloud-key fields into the picker, once at bind time and
 * again on each of eight state signals. The picker's requests go back to the state: a load runs
 * loadFromPicker through the callbacks loadState builds, and the settings and language requests
 * set state fields directly. Every request handler and loadState callback checks a QPointer first,
 * so after the state is destroyed they do nothing or return defaults.
 */
#include "ui/main/ModelPickerBinding.h"

#include "app/AppState.h"
#include "app/SpeechReadiness.h"
#include "models/records/CloudTranscriptionProvider.h"
#include "models/ui/ModelPickerViewModel.h"
#include "models/ui/PickerLoad.h"

#include <QCoroTask>
#include <QPointer>

namespace {

void mirror(ModelPickerViewModel& picker, const AppState& state)
{
    picker.setLoadedModelId(state.loadedModelId().value_or(QString()));
    picker.setLoadingModelId(state.loadingModelId().value_or(QString()));
    picker.setSelectedLanguage(state.selectedLanguage());
    picker.setDictating(state.dictationState() != DictationState::Idle);
    QStringList downloaded(state.downloadedModelIds().begin(), state.downloadedModelIds().end());
    // Sorted so the picker gets a stable order, whatever order the state's container yields.
    downloaded.sort();
    picker.setDownloadedModelIds(downloaded);
    QStringList providers;
    for (const CloudTranscriptionProvider provider : state.cloudProvidersWithKeys())
        providers.append(toRawValue(provider));
    picker.setCloudProvidersWithKeys(providers);
    QVariantMap downloads;
    for (auto it = state.modelDownloadProgress().cbegin(); it != state.modelDownloadProgress().cend(); ++it)
        downloads.insert(it.key(), it.value());
    picker.setDownloadProgress(downloads);
    // A chosen cloud model without a key gives the picker its id and a problem text with the
    // Settings path as the remedy. Otherwise both strings are empty.
    const std::optional<ChosenCloudModelWithoutKey> keyless = chosenCloudModelWithoutKey(state);
    picker.setChosenModelWithoutKey(
        keyless ? keyless->modelId : QString(),
        keyless ? keyless->problemAndRemedy(QStringLiteral("Add it in Settings \u2192 Speech \u2192 Cloud Speech."))
                : QString());
}

// Each callback holds the guarded pointer by value, so a load may outlive the state: reads then
// give nullopt, false or an empty dictionary, and writes are dropped.
PickerLoadState loadState(const QPointer<AppState>& state)
{
    return PickerLoadState{
        [state] { return state ? state->loadingModelId() : std::nullopt; },
        [state](const std::optional<QString>& id) {
            if (state)
                state->setLoadingModelId(id);
        },
        [state] { return state && state->dictationState() != DictationState::Idle; },
        [state] {
            if (state)
                state->cancelAutoSwitch();
        },
        [state](const std::optional<QString>& id) {
            if (state)
                state->setLoadedModelId(id);
        },
        [state](const QString& id) {
            if (state)
                state->setSelectedModelId(id);
        },
        [state] {
            if (state)
                state->setModelSetupState(ModelSetupState::idle());
        },
        [state](const QString& error) {
            if (state)
                state->setLastError(error);
        },
        [state] { return state ? state->personalDictionary() : PersonalDictionary{}; },
    };
}

}  // namespace

void bindModelPicker(ModelPickerViewModel& picker, AppState& state)
{
    mirror(picker, state);
    // Captured by reference with no guard. The connections are dropped when the state (the sender)
    // or the picker (the context) is destroyed, so the lambda never runs after either is gone.
    const auto refresh = [&picker, &state] { mirror(picker, state); };
    for (const auto change : {&AppState::loadedModelIdChanged, &AppState::loadingModelIdChanged,
                              &AppState::selectedLanguageChanged, &AppState::dictationStateChanged,
                              &AppState::downloadedModelIdsChanged, &AppState::cloudProvidersWithKeysChanged,
                              &AppState::modelDownloadProgressChanged, &AppState::selectedModelIdChanged})
        QObject::connect(&state, change, &picker, refresh);

    const QPointer<AppState> guarded(&state);
    QObject::connect(&picker, &ModelPickerViewModel::loadRequested, &picker, [guarded, &picker](const QString& id) {
        ModelManaging* manager = guarded ? guarded->services().modelManager : nullptr;
        if (!manager)
            return;
        // The task is not awaited here. QCoro::connect, with the picker as context, receives its
        // end and does nothing with it.
        QCoro::connect(loadFromPicker(*manager, loadState(guarded), id), &picker, [] {});
    });
    QObject::connect(&picker, &ModelPickerViewModel::speechSettingsRequested, &picker,
                     [guarded](const QString& modelId, const QString& error) {
                         if (!guarded)
                             return;
                         guarded->setPendingSettingsFocus(SettingsFocus::Speech);
                         guarded->setShouldNavigateToSettings(true);
                         // A model id that has a cloud provider gets a missing-key notice naming
                         // that provider. Any other id gets the error as a plain last error.
                         if (const auto provider = CloudTranscriptionProviders::forModel(modelId))
                             guarded->setMissingKeyNotice(error, *provider);
                         else
                             guarded->setLastError(error);
                     });
    QObject::connect(&picker, &ModelPickerViewModel::languageChosen, &picker, [guarded](const QString& code) {
        if (guarded)
            guarded->setSelectedLanguage(code);
    });
}
