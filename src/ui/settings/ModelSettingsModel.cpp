/*
 * Builds what the MODELS card shows from the central state and turns a row's button press into a
 * download, a load, a cloud confirmation or a trip to the key settings. Six state signals feed
 * refresh, which updates the row objects in place and emits changed, so every property is
 * recomputed from the state when read. A press goes through activate, which clears the row's old
 * message and acts on the row's state; a keyed cloud model waits for confirmCloudModel before
 * loading. Loads and downloads are coroutines holding guarded pointers to the card and the state,
 * so they run on and record errors even if the card is destroyed meanwhile.
 */
#include "ui/settings/ModelSettingsModel.h"

#include "app/AppState.h"
#include "app/SpeechReadiness.h"
#include "base/ErrorDescription.h"
#include "models/ModelManaging.h"
#include "models/records/ByteCountText.h"
#include "models/records/CloudTranscriptionProvider.h"
#include "models/records/ModelCatalog.h"
#include "ui/settings/ModelStateUpdates.h"

#include <cmath>

namespace {

// Failure text used by both loadModel and downloadModel when the state's services hold no model
// manager.
const QString kNoManager = QStringLiteral("No speech model manager is available.");

bool isCloud(const ModelInfo& model) { return model.runtime == ModelRuntime::cloudTranscription; }

// One tag as QML reads it: visible text plus a kind the view styles by, e.g. {text: "Cloud", kind:
// "cloud"}.
QVariantMap tag(const QString& text, const QString& kind)
{
    return {{QStringLiteral("text"), text}, {QStringLiteral("kind"), kind}};
}

// Loads the model and, on success, makes it the loaded and selected one;
// the loading mark is set for the load and cleared at its end. Gives the
// failure's text, if any.
QCoro::Task<std::optional<QString>> loadAndRecord(QPointer<AppState> state, ModelManaging* manager, QString modelId)
{
    // The state must be live on entry. The mark is set before the first await so that rowState
    // reports "loading" for the whole load.
    state->setLoadingModelId(modelId);
    std::optional<QString> failure;
    try {
        QCoro::Task<void> load = manager->loadModel(modelId);
        co_await std::move(load);
        // The state may be destroyed while the load is awaited, so vocabulary biasing with the
        // personal dictionary runs only if it still exists. A throw from either step becomes the
        // failure text.
        if (state) {
            const PersonalDictionary dictionary = state->personalDictionary();
            QCoro::Task<void> biasing = manager->setupVocabularyBiasing(dictionary);
            co_await std::move(biasing);
        }
    } catch (...) {
        failure = errorDescription(std::current_exception());
    }
    // Once the state is gone nothing can be recorded, not even clearing the loading mark.
    if (!state)
        co_return failure;
    if (!failure) {
        state->setLoadedModelId(modelId);
        state->setSelectedModelId(modelId);
        state->setModelSetupState(ModelSetupState::idle());
    }
    // Cleared on success and failure alike, after the ids are set. The row therefore goes from
    // "loading" straight to "active", because rowState checks the loaded id first.
    state->setLoadingModelId(std::nullopt);
    co_return failure;
}

}  // namespace

ModelSettingsModel::ModelSettingsModel(AppState& state, QObject* parent) : QObject(parent), m_state(&state)
{
    // Each of these changes can alter a row's state, tags, button or progress, so each one
    // triggers a full refresh.
    for (auto signal : {&AppState::loadedModelIdChanged, &AppState::loadingModelIdChanged,
                        &AppState::modelDownloadProgressChanged, &AppState::downloadedModelIdsChanged,
                        &AppState::cloudProvidersWithKeysChanged, &AppState::selectedModelIdChanged})
        connect(&state, signal, this, &ModelSettingsModel::refresh);
    // The row objects are made once here and later only updated by assignRows, so QML keeps the
    // same list; the property is CONSTANT.
    m_rowItems = makeRows(rows(), this);
}

void ModelSettingsModel::refresh()
{
    assignRows(m_rowItems, rows());
    emit changed();
}

bool ModelSettingsModel::hasActiveModel() const
{
    // True only when a model is loaded and its id is found in the catalogue; an unknown loaded id
    // counts as no active model.
    return m_state && m_state->loadedModelId() && ModelCatalog::model(*m_state->loadedModelId());
}

QString ModelSettingsModel::activeName() const
{
    if (hasActiveModel())
        return ModelCatalog::model(*m_state->loadedModelId())->name;
    // Fallback for a cloud model that was chosen but not loaded because its provider has no key.
    const std::optional<ChosenCloudModelWithoutKey> keyless = m_state ? chosenCloudModelWithoutKey(*m_state) : std::nullopt;
    return keyless ? keyless->modelName : QString();
}

QString ModelSettingsModel::activeStatus() const
{
    if (hasActiveModel())
        return QStringLiteral("Active  \u00B7  ") + modelSizeText(ModelCatalog::model(*m_state->loadedModelId())->sizeBytes);
    const std::optional<ChosenCloudModelWithoutKey> keyless = m_state ? chosenCloudModelWithoutKey(*m_state) : std::nullopt;
    if (!keyless)
        return {};
    // The size comes from the catalogue entry of the chosen keyless model.
    return QStringLiteral("Chosen  \u00B7  ") + modelSizeText(ModelCatalog::model(keyless->modelId)->sizeBytes);
}

bool ModelSettingsModel::keyMissing() const { return m_state && chosenCloudModelWithoutKey(*m_state).has_value(); }

QString ModelSettingsModel::keyNotice() const
{
    const std::optional<ChosenCloudModelWithoutKey> keyless = m_state ? chosenCloudModelWithoutKey(*m_state) : std::nullopt;
    // Empty when no keyless cloud model is chosen, so the notice agrees with keyMissing.
    return keyless ? keyless->problemAndRemedy(QStringLiteral("Add it in the Cloud Speech card above.")) : QString();
}

QVariantList ModelSettingsModel::rows() const
{
    QVariantList rows;
    // Without a state the card lists no rows.
    if (!m_state)
        return rows;
    for (const ModelInfo& model : ModelCatalog::allModels()) {
        QVariantList tags;
        QString tier = toRawValue(model.accuracyTier);
        // Capitalises the first letter of the tier's raw value, e.g. a raw "high" becomes "High".
        tier[0] = tier[0].toUpper();
        tags.append(tag(tier, QStringLiteral("tier")));
        if (isCloud(model))
            tags.append(tag(QStringLiteral("Cloud"), QStringLiteral("cloud")));
        // A model with no language list counts as multilingual, as does one listing two or more
        // languages; a model with exactly one language gets no tag.
        if (!model.supportedLanguages || model.supportedLanguages->size() > 1)
            tags.append(tag(QStringLiteral("Multilingual"), QStringLiteral("multilingual")));
        if (model.id == QLatin1String("parakeet-tdt-0.6b-v2"))
            tags.append(tag(QStringLiteral("Recommended for English"), QStringLiteral("recommended")));
        // Marks cloud rows whose provider has no stored key; these rows get the Configure button
        // below.
        if (isCloud(model) && !hasCloudApiKey(model))
            tags.append(tag(QStringLiteral("API key required"), QStringLiteral("key")));

        const QString state = rowState(model);
        QString button;
        // The button follows the row state. Present local models Load; present cloud models Use if
        // keyed, else Configure; absent ones Download. Active, loading and downloading rows keep
        // an empty button.
        if (state == QLatin1String("present"))
            button = !isCloud(model) ? QStringLiteral("Load")
                     : hasCloudApiKey(model) ? QStringLiteral("Use")
                                             : QStringLiteral("Configure");
        else if (state == QLatin1String("absent"))
            button = QStringLiteral("Download");
        // A model that is not downloading reads 0.0. The percent is floored, so 0.999 shows "99%"
        // and only 1.0 shows "100%".
        const double progress = m_state->modelDownloadProgress().value(model.id, 0.0);
        rows.append(QVariantMap{
            {QStringLiteral("id"), model.id},
            {QStringLiteral("name"), model.name},
            {QStringLiteral("tags"), tags},
            {QStringLiteral("detail"), modelSizeText(model.sizeBytes) + QStringLiteral(" \u2014 ") + model.description},
            {QStringLiteral("state"), state},
            {QStringLiteral("button"), button},
            {QStringLiteral("progress"), progress},
            {QStringLiteral("percent"), QString::number(int(std::floor(progress * 100.0))) + QLatin1Char('%')},
            {QStringLiteral("failure"), failure(model)},
        });
    }
    return rows;
}

QString ModelSettingsModel::failure(const ModelInfo& model) const
{
    // The missing-key notice wins over any stored failure. It vanishes by itself once the key is
    // stored, since hasCloudApiKey is checked on every read.
    if (m_keyAskedFor.contains(model.id) && !hasCloudApiKey(model)) {
        const std::optional<CloudTranscriptionProvider> provider = CloudTranscriptionProviders::forModel(model.id);
        const QString name = provider ? displayName(*provider) : QStringLiteral("cloud speech");
        return QStringLiteral("No ") + name + QStringLiteral(" API key yet: choose ") + name
               + QStringLiteral(" in the Cloud Speech card above and enter its key.");
    }
    // Empty when this row has no recorded failure.
    return m_failures.value(model.id);
}

QString ModelSettingsModel::rowState(const ModelInfo& model) const
{
    // The order of checks decides overlaps. A loaded model reads "active" even though it is also
    // downloaded, and a model with a progress entry reads "downloading" even if it is already on
    // disk.
    if (m_state->loadedModelId() == model.id)
        return QStringLiteral("active");
    if (m_state->loadingModelId() == model.id)
        return QStringLiteral("loading");
    if (m_state->modelDownloadProgress().contains(model.id))
        return QStringLiteral("downloading");
    if (m_state->downloadedModelIds().contains(model.id))
        return QStringLiteral("present");
    return QStringLiteral("absent");
}

bool ModelSettingsModel::hasCloudApiKey(const ModelInfo& model) const
{
    const std::optional<CloudTranscriptionProvider> provider = CloudTranscriptionProviders::forModel(model.id);
    // A model with no provider, as every local model here, never counts as having a key.
    return provider && m_state && m_state->cloudProvidersWithKeys().count(*provider) > 0;
}

QString ModelSettingsModel::confirmationTitle() const
{
    // Names the model awaiting confirmation; an id not found in the catalogue gives an empty
    // title.
    const std::optional<ModelInfo> model = ModelCatalog::model(m_cloudModelForConfirmation);
    return model ? QStringLiteral("Use ") + model->name + QLatin1Char('?') : QString();
}

QString ModelSettingsModel::confirmationMessage() const
{
    if (!confirmingCloudModel())
        return {};
    const std::optional<CloudTranscriptionProvider> provider =
        CloudTranscriptionProviders::forModel(m_cloudModelForConfirmation);
    return QStringLiteral("Recorded audio will be sent to ")
           + (provider ? displayName(*provider) : QStringLiteral("the selected provider"))
           + QStringLiteral(" for transcription.");
}

void ModelSettingsModel::activate(const QString& modelId)
{
    const std::optional<ModelInfo> model = ModelCatalog::model(modelId);
    if (!model || !m_state)
        return;
    // hadFailure is computed on its own line so both removals always run; inside a single || the
    // key-notice removal would be skipped whenever a failure was removed. Refresh runs only if
    // either message existed.
    const bool hadFailure = m_failures.remove(modelId) > 0;
    if (m_keyAskedFor.remove(modelId) || hadFailure)
        refresh();
    // Rows that are active, loading or downloading do nothing when pressed.
    const QString state = rowState(*model);
    if (state == QLatin1String("present")) {
        if (isCloud(*model))
            handleCloudAction(*model);
        else
            QCoro::connect(loadModel(*model), this, [] {});
    } else if (state == QLatin1String("absent")) {
        // The task is started and tied to this object with an empty continuation; the task itself
        // records any failure.
        QCoro::connect(downloadModel(*model), this, [] {});
    }
}

void ModelSettingsModel::handleCloudAction(const ModelInfo& model)
{
    // A keyed cloud model only opens the confirmation dialog; loading waits for confirmCloudModel.
    if (hasCloudApiKey(model)) {
        m_cloudModelForConfirmation = model.id;
        emit confirmationChanged();
        return;
    }
    // Nothing was chosen and nothing failed: the row says what is missing,
    // and Home keeps no notice of it.
    m_state->setPendingSettingsFocus(SettingsFocus::Speech);
    m_state->setShouldNavigateToSettings(true);
    m_keyAskedFor.insert(model.id);
    refresh();
}

void ModelSettingsModel::confirmCloudModel()
{
    // The model is read before cancelCloudModel clears the pending id, which also closes the
    // dialog before the load begins.
    const std::optional<ModelInfo> model = ModelCatalog::model(m_cloudModelForConfirmation);
    cancelCloudModel();
    if (model && m_state)
        QCoro::connect(loadModel(*model), this, [] {});
}

void ModelSettingsModel::cancelCloudModel()
{
    // Skips confirmationChanged when no dialog is open.
    if (m_cloudModelForConfirmation.isEmpty())
        return;
    m_cloudModelForConfirmation.clear();
    emit confirmationChanged();
}

void ModelSettingsModel::showFailure(const QString& modelId, const QString& failure)
{
    // A newer failure for the same model replaces the older one.
    m_failures.insert(modelId, failure);
    refresh();
}

QCoro::Task<void> ModelSettingsModel::loadModel(ModelInfo model)
{
    // Guarded copies are taken before the first suspension. The card or the state may die while
    // the load runs, and each later use checks its pointer.
    QPointer<ModelSettingsModel> self(this);
    QPointer<AppState> state = m_state;
    // Services are read through the state before any await, so the state must exist when the task
    // starts.
    ModelManaging* manager = state->services().modelManager;
    // Starts as the no-manager failure, so a missing manager takes the same reporting path as a
    // failed load.
    std::optional<QString> failure = kNoManager;
    if (manager) {
        QCoro::Task<std::optional<QString>> load = loadAndRecord(state, manager, model.id);
        failure = co_await std::move(load);
    }
    // The central error is set even when the card is gone; the row message is set only if the card
    // still exists.
    if (state && failure)
        state->setLastError(QStringLiteral("Failed to load model: ") + *failure);
    if (self && failure)
        self->showFailure(model.id, *failure);
}

QCoro::Task<void> ModelSettingsModel::downloadModel(ModelInfo model)
{
    QPointer<ModelSettingsModel> self(this);
    QPointer<AppState> state = m_state;
    ModelManaging* manager = state->services().modelManager;
    // Without a manager only the central error is set; the row gets no failure message in this
    // case.
    if (!manager) {
        state->setLastError(QStringLiteral("Failed: ") + kNoManager);
        co_return;
    }
    std::optional<QString> failure;
    try {
        // Progress reports go straight into the central state under this id, which makes the row
        // read "downloading".
        QCoro::Task<void> transfer = manager->downloadModel(model.id, progressInto(state, model.id));
        co_await std::move(transfer);
    } catch (...) {
        failure = errorDescription(std::current_exception());
    }
    if (!state)
        co_return;
    // Progress is dropped and the downloaded set is reread whether or not the transfer failed. The
    // row thus leaves "downloading" and shows what the manager now finds.
    dropDownloadProgress(*state, model.id);
    refreshDownloadedModels(*state, *manager);
    if (!failure) {
        // A finished download is loaded at once, which also makes it the selected model.
        QCoro::Task<std::optional<QString>> load = loadAndRecord(state, manager, model.id);
        failure = co_await std::move(load);
        if (!state)
            co_return;
        // After a failed load the manager's downloaded set is read again before the failure is
        // reported.
        if (failure)
            refreshDownloadedModels(*state, *manager);
    }
    if (!failure)
        co_return;
    // Failures from download and load share the "Failed: " prefix, unlike loadModel's "Failed to
    // load model: ".
    state->setLastError(QStringLiteral("Failed: ") + *failure);
    if (self)
        self->showFailure(model.id, *failure);
}
