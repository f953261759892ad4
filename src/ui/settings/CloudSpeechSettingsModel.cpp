/*
 * Keeps the card's chosen cloud speech provider and model id in AppState's store, the provider's
 * API key in a KeyField, and loads the chosen model on request. Changing the provider or model
 * clears the use notice and emits providerChanged or modelChanged. A provider switch flushes any
 * pending key edit under the previous provider and falls back to a model the new provider offers.
 * Typed text is saved on a pause through saveKey, which reports failures and refreshes the state's
 * key list. useCloudModel checks that the key was read and is not empty; loadSelectedModel then
 * stores the key, asks the model manager to load the model and records the outcome in AppState.
 */
#include "ui/settings/CloudSpeechSettingsModel.h"

#include "app/AppState.h"
#include "app/CanonicalProvider.h"
#include "base/ErrorDescription.h"
#include "base/WhenFinished.h"
#include "app/ProviderCredentialStore.h"
#include "app/ProviderKeyPresence.h"
#include "app/SpeechReadiness.h"
#include "models/ModelManaging.h"
#include "models/records/ModelCatalog.h"

#include <QCoroFuture>

namespace {

// Store keys for the card's own two settings, read and written through AppState's store.
const QString providerKey = QStringLiteral("cloudSpeechSelectedProvider");
const QString modelKey = QStringLiteral("cloudSpeechSelectedModelId");

// Maps a speech provider to the canonical provider that keys are stored under, through its raw
// value; nullopt when none matches.
std::optional<CanonicalProvider> canonical(CloudTranscriptionProvider provider)
{
    return CanonicalProviders::fromRawValue(canonicalRawValue(provider));
}

// The start every key of the provider has, where it has a fixed one.
QString keyPrefix(CloudTranscriptionProvider provider)
{
    // A provider without a case returns empty, which keyPlaceholder treats as having no fixed
    // prefix.
    switch (provider) {
    case CloudTranscriptionProvider::openAI: return QStringLiteral("sk-");
    case CloudTranscriptionProvider::deepgram: return QStringLiteral("dg_");
    case CloudTranscriptionProvider::elevenLabs: return QStringLiteral("sk_");
    case CloudTranscriptionProvider::groq: return QStringLiteral("gsk_");
    case CloudTranscriptionProvider::xai: return QStringLiteral("xai-");
    case CloudTranscriptionProvider::qwen: return QStringLiteral("sk-");
    default: return {};
    }
}

// Only these providers map to a TTSProviderID; the result is passed to voiceKeyChanged after each
// key store.
std::optional<TTSProviderID> voiceService(CloudTranscriptionProvider provider)
{
    switch (provider) {
    case CloudTranscriptionProvider::deepgram: return TTSProviderID::deepgram;
    case CloudTranscriptionProvider::elevenLabs: return TTSProviderID::elevenLabs;
    case CloudTranscriptionProvider::groq: return TTSProviderID::groq;
    default: return std::nullopt;
    }
}

// An id the catalog doesn't know counts as not cloud, so followActiveModel skips it.
bool isCloudModel(const QString& id)
{
    const std::optional<ModelInfo> model = ModelCatalog::model(id);
    return model && model->runtime == ModelRuntime::cloudTranscription;
}

}  // namespace

CloudSpeechSettingsModel::CloudSpeechSettingsModel(AppState& state, SettingsServices services, QObject* parent)
    : QObject(parent)
    , m_state(&state)
    , m_services(std::move(services))
{
    // A paused edit is saved for m_pendingProvider, the provider the text was typed for, not
    // whichever provider is current when the pause fires.
    connect(&m_key, &KeyField::typingPaused, this, [this] { saveKey(m_pendingProvider, m_key.text()); });
    connect(&m_key, &KeyField::textChanged, this, &CloudSpeechSettingsModel::apiKeyChanged);
    connect(&m_key, &KeyField::noticeChanged, this, &CloudSpeechSettingsModel::keyNoticeChanged);
    // Each of these state changes can alter active, chosenWithoutKey or chosenNotice, which are
    // all notified through modelChanged.
    for (auto signal : {&AppState::loadedModelIdChanged, &AppState::selectedModelIdChanged,
                        &AppState::cloudProvidersWithKeysChanged})
        connect(&state, signal, this, &CloudSpeechSettingsModel::modelChanged);
    // A key the keyring kept back is read again once the keyring answers.
    connect(&state, &AppState::cloudProvidersWithKeysChanged, this, [this] {
        // Re-reads only when no read is in flight and the previous read got no answer from the
        // keyring.
        if (!m_key.isReading() && !m_key.readAnswered())
            showStoredKey();
    });
    showStoredKey();
    // A stored model id that has a migrated replacement is rewritten once here; followActiveModel
    // may then switch to the loaded or selected cloud model.
    const QString migrated = AppState::migratedModelId(modelId());
    if (migrated != modelId())
        state.store().setString(modelKey, migrated);
    followActiveModel();
}

// Flushing writes a pending edit now instead of dropping it when the field's pause timer goes with
// the model.
CloudSpeechSettingsModel::~CloudSpeechSettingsModel() { m_key.flushPause(); }

QVariantList CloudSpeechSettingsModel::providers()
{
    QVariantList list;
    for (const CloudTranscriptionProvider provider : CloudTranscriptionProviders::allCases())
        list.append(QVariantMap{{QStringLiteral("value"), toRawValue(provider)},
                                {QStringLiteral("label"), displayName(provider)}});
    return list;
}

CloudTranscriptionProvider CloudSpeechSettingsModel::current() const
{
    // Without a state, the raw text is empty; like an unparseable stored value, it falls back to
    // the default provider.
    const QString raw = m_state ? m_state->store().string(providerKey).value_or(QStringLiteral("openai")) : QString();
    return CloudTranscriptionProviders::fromRawValue(raw).value_or(CloudTranscriptionProvider::openAI);
}

QString CloudSpeechSettingsModel::provider() const { return toRawValue(current()); }

void CloudSpeechSettingsModel::setProvider(const QString& raw)
{
    // Unknown raw values are rejected before anything is stored, and re-picking the stored
    // provider returns early, so no signals or key reloads fire.
    if (!m_state || !CloudTranscriptionProviders::fromRawValue(raw))
        return;
    const QString previous = m_state->store().string(providerKey).value_or(QStringLiteral("openai"));
    if (previous == raw)
        return;
    setUseNotice({});
    m_state->store().setString(providerKey, raw);
    providerSwitched(previous);
}

void CloudSpeechSettingsModel::providerSwitched(const QString& previousRaw)
{
    Q_UNUSED(previousRaw);
    // The field still holds the previous provider's key: a pending edit is
    // stored under that provider now.
    m_key.flushPause();
    // Keeps the model id if the new provider offers it, otherwise takes its first model; an empty
    // offer leaves the old id in place.
    const QStringList offered = modelIds(current());
    if (!offered.isEmpty() && !offered.contains(modelId()))
        m_state->store().setString(modelKey, offered.first());
    // The field then loads the new provider's stored key.
    showStoredKey();
    emit providerChanged();
    emit modelChanged();
}

QString CloudSpeechSettingsModel::keyTitle() const { return displayName(current()) + QStringLiteral(" API Key"); }

QString CloudSpeechSettingsModel::keyPlaceholder() const
{
    const CloudTranscriptionProvider provider = current();
    const QString prefix = keyPrefix(provider);
    // Example: a provider whose prefix is "sk-" gets "sk-..."; this one provider gets an extra
    // hint after its prefix, and providers with no prefix get a named label.
    if (provider == CloudTranscriptionProvider::qwen)
        return prefix + QStringLiteral("... (DashScope)");
    if (!prefix.isEmpty())
        return prefix + QStringLiteral("...");
    if (provider == CloudTranscriptionProvider::assemblyAI)
        return QStringLiteral("AssemblyAI key");
    return displayName(provider) + QStringLiteral(" API key");
}

QString CloudSpeechSettingsModel::keyLinkText() const
{
    return QStringLiteral("Get an API key from ") + displayName(current());
}

QVariantList CloudSpeechSettingsModel::models() const
{
    QVariantList list;
    // Ids the catalog doesn't know are left out of the list.
    for (const QString& id : modelIds(current())) {
        if (const std::optional<ModelInfo> model = ModelCatalog::model(id))
            list.append(QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("name"), model->name}});
    }
    return list;
}

QString CloudSpeechSettingsModel::modelId() const
{
    // With no stored id, a fixed default model id is used; with no state, the id is empty.
    return m_state ? m_state->store().string(modelKey).value_or(QStringLiteral("openai-gpt-transcribe")) : QString();
}

void CloudSpeechSettingsModel::setModelId(const QString& id)
{
    // Writing the same id returns early, so no modelChanged fires.
    if (!m_state || id == modelId())
        return;
    setUseNotice({});
    m_state->store().setString(modelKey, id);
    emit modelChanged();
}

QString CloudSpeechSettingsModel::modelDescription() const
{
    const std::optional<ModelInfo> model = ModelCatalog::model(modelId());
    return model ? model->description : QString();
}

bool CloudSpeechSettingsModel::active() const
{
    // Active only when a model is loaded and its id equals this card's model id.
    return m_state && m_state->loadedModelId() && *m_state->loadedModelId() == modelId();
}

bool CloudSpeechSettingsModel::chosenWithoutKey() const
{
    // A keyless chosen model counts only when it is this card's model.
    const std::optional<ChosenCloudModelWithoutKey> keyless = m_state ? chosenCloudModelWithoutKey(*m_state) : std::nullopt;
    return keyless && keyless->modelId == modelId();
}

QString CloudSpeechSettingsModel::chosenNotice() const
{
    if (!chosenWithoutKey())
        return {};
    // Reached only when chosenWithoutKey held, which requires m_state, so the dereference has a
    // state.
    return chosenCloudModelWithoutKey(*m_state)->problemAndRemedy(QStringLiteral("Enter it in the ") + keyTitle()
                                                                  + QStringLiteral(" field above."));
}

void CloudSpeechSettingsModel::editKey(const QString& text)
{
    // Records whose key the text is before the edit starts the field's pause.
    m_pendingProvider = current();
    setUseNotice({});
    m_key.edit(text);
}

void CloudSpeechSettingsModel::setUseNotice(const QString& notice)
{
    // An equal notice doesn't re-emit.
    if (notice == m_useNotice)
        return;
    m_useNotice = notice;
    emit useNoticeChanged();
}

void CloudSpeechSettingsModel::openKeyPage()
{
    if (m_services.openUrl)
        m_services.openUrl(apiKeyURL(current()));
}

void CloudSpeechSettingsModel::showStoredKey()
{
    // Reads into the field asynchronously; the canonical provider may be nullopt.
    m_key.read(m_services.keys, canonical(current()));
}

QFuture<bool> CloudSpeechSettingsModel::saveKey(CloudTranscriptionProvider provider, const QString& value)
{
    const std::optional<CanonicalProvider> key = canonical(provider);
    // Without a state, a canonical provider or a key store, returns a future already finished with
    // false, and nothing is written.
    if (!m_state || !key || !m_services.keys)
        return QtFuture::makeReadyFuture(false);
    const QString trimmed = value.trimmed();
    // Empty or whitespace-only text deletes the stored key instead of saving one.
    const bool saving = !trimmed.isEmpty();
    QFuture<bool> storing =
        m_key.store(*m_services.keys, *key, saving ? std::optional<QString>(trimmed) : std::nullopt);
    // Followed up even when the card has gone by then.
    whenFinished(storing, m_state.data(),
                 [state = m_state, label = displayName(provider), saving, keyChanged = m_services.voiceKeyChanged,
                  voice = voiceService(provider)](bool kept) {
                     // Captures a guarded state and copies of the label and callbacks rather than
                     // this, so the follow-up runs after the card is gone and stops only if the
                     // state is gone.
                     if (!state)
                         return;
                     // kept is false when the store failed; the error names saving or deleting
                     // according to which was attempted.
                     if (!kept) {
                         state->setLastError(saving ? QStringLiteral("Failed to save ") + label
                                                          + QStringLiteral(" speech API key to the keyring.")
                                                    : QStringLiteral("Failed to delete ") + label
                                                          + QStringLiteral(" speech API key from the keyring."));
                     }
                     // Refreshed on success and on failure alike.
                     state->refreshCloudProviderKeys();
                     if (keyChanged)
                         keyChanged(voice);
                 });
    return storing;
}

void CloudSpeechSettingsModel::followActiveModel()
{
    if (!m_state)
        return;
    // The loaded model is tried before the selected one; the first cloud model found decides the
    // provider and the model.
    QStringList candidates;
    if (m_state->loadedModelId())
        candidates << *m_state->loadedModelId();
    candidates << m_state->selectedModelId();
    for (const QString& id : candidates) {
        if (!isCloudModel(id))
            continue;
        const std::optional<CloudTranscriptionProvider> owner = CloudTranscriptionProviders::forModel(id);
        // A cloud model that no provider claims ends the search rather than trying the next
        // candidate.
        if (!owner)
            return;
        // The provider is set first, because switching it may replace the model id with the
        // provider's first model; setModelId then sets the exact one.
        setProvider(toRawValue(*owner));
        setModelId(id);
        return;
    }
}

void CloudSpeechSettingsModel::useCloudModel()
{
    // While a load is running, further presses do nothing.
    if (!m_state || m_loading)
        return;
    if (m_key.isReading()) {
        setUseNotice(QStringLiteral("Wendle is still reading the stored ") + displayName(current())
                     + QStringLiteral(" key from the keyring: press Use Cloud Model again in a moment."));
        return;
    }
    setUseNotice({});
    // Checked before the plain empty case, so an empty field left by an unanswered keyring read is
    // told apart from a field that is really empty.
    if (m_key.text().trimmed().isEmpty() && !m_key.readAnswered()) {
        setUseNotice(ProviderKeyPresence::unansweredText(displayName(current()))
                     + QStringLiteral(": unlock the keyring, then press Use Cloud Model again."));
        return;
    }
    if (m_key.text().trimmed().isEmpty()) {
        const QString provider = displayName(current());
        // An empty field after an answered read means there is no key: the state gets a
        // missing-key notice for the provider, and the card says where to enter the key.
        m_state->setMissingKeyNotice(
            QStringLiteral("Add a ") + provider + QStringLiteral(" API key before using this cloud speech model."), current());
        setUseNotice(QStringLiteral("No ") + provider + QStringLiteral(" API key yet: enter it in the ") + keyTitle()
                     + QStringLiteral(" field above, then press Use Cloud Model again."));
        return;
    }
    // Starts the coroutine and discards its result; this, as the context, ties the continuation to
    // the model's lifetime.
    QCoro::connect(loadSelectedModel(), this, [] {});
}

QCoro::Task<void> CloudSpeechSettingsModel::loadSelectedModel()
{
    const QString model = modelId();
    QPointer<AppState> state = m_state;
    QPointer<CloudSpeechSettingsModel> self(this);
    // Set before any await, so a second press returns early in useCloudModel.
    m_loading = true;
    emit loadingChanged();
    state->setLoadingModelId(model);
    // The model manager reads the key from the store: it is stored first,
    // off this thread. A store that holds the key in memory gives it to the
    // manager at once, while the keyring may keep the save waiting on its
    // prompt for minutes.
    m_key.cancelPause();
    // cancelPause first keeps the pause timer from saving the same text a second time after this
    // explicit save.
    QFuture<bool> storing = saveKey(current(), m_key.text());
    // When the field doesn't hold the key while storing, the load waits for the store so the
    // manager finds the key; otherwise it goes on at once.
    if (!m_key.heldWhileStoring())
        co_await storing;
    std::optional<QString> failure;
    // After the await, either object may be gone, so each is checked through its QPointer before
    // use.
    if (!state) {
        if (self) {
            self->m_loading = false;
            emit self->loadingChanged();
        }
        co_return;
    }
    if (ModelManaging* manager = state->services().modelManager) {
        // Any exception from the load becomes the failure text.
        try {
            QCoro::Task<void> load = manager->loadModel(model);
            co_await std::move(load);
        } catch (...) {
            failure = errorDescription(std::current_exception());
        }
    } else {
        failure = QStringLiteral("No speech model manager is available.");
    }
    if (state) {
        if (failure) {
            state->setLastError(QStringLiteral("Failed to use cloud speech model: ") + *failure);
        } else {
            state->setLoadedModelId(model);
            state->setSelectedModelId(model);
            state->setModelSetupState(ModelSetupState::idle());
        }
        // Clears the loading id only if no other load has replaced it in the meantime.
        if (state->loadingModelId() == model)
            state->setLoadingModelId(std::nullopt);
    }
    // The use notice reports only failure; on success it stays as useCloudModel cleared it.
    if (self) {
        self->m_loading = false;
        emit self->loadingChanged();
        if (failure)
            self->setUseNotice(QStringLiteral("Couldn't use this model: ") + *failure);
    }
}
