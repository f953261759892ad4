// Which models can serve a language, which cloud providers have keys, and the
// automatic switch to a downloaded model that fits the selected language.
#include "app/AppState.h"

#include "app/CanonicalProvider.h"
#include "app/ProviderCredentialStore.h"
#include "app/ProviderKeyPresence.h"
#include "base/ErrorDescription.h"
#include "base/WendleLog.h"
#include "base/records/LanguageCatalog.h"
#include "models/ModelManaging.h"
#include "models/records/ModelCatalog.h"

#include <QPointer>

#include <exception>

namespace {

std::optional<QString> recogniserCode(const QString& code)
{
    const auto language = LanguageCatalog::language(code);
    return language ? std::optional<QString>(language->whisperCode) : std::nullopt;
}

bool supports(const ModelInfo& model, const QString& language)
{
    return model.supportsLanguage(language, recogniserCode);
}

// A cloud model counts only while it is the loaded one; an on-device model
// while its files are present.
bool isAvailable(const ModelInfo& model, const AppState& state)
{
    if (model.runtime == ModelRuntime::cloudTranscription)
        return state.loadedModelId() == model.id;
    return state.downloadedModelIds().contains(model.id);
}

// One automatic switch. `generation` is the switch's number; a newer call
// raises the state's counter, which cancels this one once its waits are over.
QCoro::Task<void> runSwitch(QPointer<AppState> state, ModelManaging* manager, ModelInfo chosen,
                            std::function<bool()> cancelled)
{
    std::exception_ptr error;
    try {
        co_await manager->loadModel(chosen.id);
    } catch (...) {
        error = std::current_exception();
    }
    if (!state)
        co_return;
    if (!error) {
        co_await manager->setupVocabularyBiasing(state->personalDictionary());
        if (!state)
            co_return;
        if (!cancelled()) {
            state->setLoadedModelId(chosen.id);
            state->setSelectedModelId(chosen.id);
            state->setModelSetupState(ModelSetupState::idle());
        }
    } else if (!cancelled()) {
        const QString description = errorDescription(error);
        WendleLog::log(QStringLiteral("Auto-switch failed: ") + description);
        state->setLastError(QStringLiteral("Failed to load ") + chosen.name + QStringLiteral(": ") + description);
    }
    if (state->loadingModelId() == chosen.id)
        state->setLoadingModelId(std::nullopt);
}

}  // namespace

void AppState::refreshCloudProviderKeys()
{
    // The reads run off this thread; what they find arrives through
    // applyKnownCloudProviderKeys.
    ProviderKeyPresence::shared().refresh();
}

void AppState::applyKnownCloudProviderKeys()
{
    const std::optional<std::set<CanonicalProvider>> known = ProviderKeyPresence::shared().known();
    if (!known)
        return;
    std::set<CloudTranscriptionProvider> withKeys;
    std::set<CloudTranscriptionProvider> unanswered;
    for (const CloudTranscriptionProvider provider : CloudTranscriptionProviders::allCases()) {
        const auto canonical = CanonicalProviders::fromRawValue(canonicalRawValue(provider));
        if (canonical && known->contains(*canonical))
            withKeys.insert(provider);
        else if (canonical && ProviderKeyPresence::shared().unanswered(*canonical))
            unanswered.insert(provider);
    }
    setCloudProvidersKeyUnanswered(std::move(unanswered));
    setCloudProvidersWithKeys(std::move(withKeys));
}

bool AppState::hasDownloadedModelSupportingLanguage(const QString& code) const
{
    for (const ModelInfo& model : ModelCatalog::allModels()) {
        if (supports(model, code) && isAvailable(model, *this))
            return true;
    }
    return false;
}

bool AppState::loadedModelSupportsLanguage(const QString& code) const
{
    const auto model = m_loadedModelId ? ModelCatalog::model(*m_loadedModelId) : std::nullopt;
    return model && supports(*model, code);
}

void AppState::autoSwitchModelForLanguage()
{
    const QString target = m_selectedLanguage;
    const quint64 generation = ++m_autoSwitchGeneration;  // cancels a switch still running

    if (m_downloadedModelIds.isEmpty())
        return;
    if (m_dictationState != DictationState::Idle) {
        WendleLog::log(QStringLiteral("Auto-switch deferred — dictation in progress"));
        return;
    }
    if (loadedModelSupportsLanguage(target))
        return;

    std::optional<ModelInfo> chosen;
    for (const ModelInfo& model : ModelCatalog::allModels()) {
        if (!supports(model, target) || !isAvailable(model, *this))
            continue;
        if (!chosen || model.accuracyTier > chosen->accuracyTier)
            chosen = model;  // strictly better only: the earlier model wins a tie
    }
    if (!chosen) {
        WendleLog::log(QStringLiteral("No downloaded model supports ") + target
                       + QStringLiteral(" — user needs to download one"));
        return;
    }
    ModelManaging* manager = m_services.modelManager;
    if (!manager) {
        WendleLog::log(QStringLiteral("Auto-switch skipped — no model manager"));
        return;
    }

    WendleLog::log(QStringLiteral("Auto-switching model to ") + chosen->id + QStringLiteral(" for language ") + target);
    setLoadingModelId(chosen->id);
    QPointer<AppState> self(this);
    const auto cancelled = [self, generation] { return !self || self->m_autoSwitchGeneration != generation; };
    // The task runs on by itself; its handle is the generation number.
    runSwitch(self, manager, *chosen, cancelled);
}
