/*
 * Backs the SUMMARIZATION card by reading and writing the provider, model, host and auto-summarize
 * flag in AppState and its store. Its own state is the shown provider, the key field and the last
 * test result. Typing records the provider the key belongs to, and when the KeyField reports a
 * pause, storeTypedKey writes or deletes that key. When AppState's provider changes,
 * providerSwitched first flushes that pending edit, then stashes the old model, loads the new key
 * and picks a model. testConnection runs a coroutine that reads the stored key and calls the
 * injected test service.
 */
#include "ui/settings/SummarizationSettingsModel.h"

#include "app/AppState.h"
#include "app/ProviderCredentialStore.h"
#include "base/WhenFinished.h"
#include "meetings/SummarizationKeychain.h"

#include <QCoroFuture>
#include <QUrl>

namespace {

const QString autoSummarizeKey = QStringLiteral("isMeetingAutoSummarizeEnabled");

// Store key made of the prefix and the provider's raw value, under which the model last used with
// that provider is kept.
QString stashKey(const QString& providerRaw) { return QStringLiteral("summarizationModel.") + providerRaw; }

QString label(LLMProvider provider)
{
    switch (provider) {
    case LLMProvider::openai: return QStringLiteral("OpenAI");
    case LLMProvider::anthropic: return QStringLiteral("Anthropic (Claude)");
    case LLMProvider::openrouter: return QStringLiteral("OpenRouter");
    case LLMProvider::ollama: return QStringLiteral("Ollama (Local)");
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}

}  // namespace

SummarizationSettingsModel::SummarizationSettingsModel(AppState& state, SettingsServices services, QObject* parent)
    : QObject(parent)
    , m_state(&state)
    , m_services(std::move(services))
    , m_shownProvider(state.summarizationProvider())
{
    connect(&state, &AppState::summarizationProviderChanged, this, &SummarizationSettingsModel::providerSwitched);
    connect(&state, &AppState::summarizationModelChanged, this, &SummarizationSettingsModel::modelChanged);
    connect(&state, &AppState::ollamaHostChanged, this, &SummarizationSettingsModel::ollamaHostChanged);
    connect(&m_key, &KeyField::textChanged, this, &SummarizationSettingsModel::apiKeyChanged);
    connect(&m_key, &KeyField::noticeChanged, this, &SummarizationSettingsModel::keyNoticeChanged);
    connect(&m_key, &KeyField::typingPaused, this, &SummarizationSettingsModel::storeTypedKey);
    loadKey();
}

SummarizationSettingsModel::~SummarizationSettingsModel() { m_key.flushPause(); }

bool SummarizationSettingsModel::autoSummarize() const
{
    // No stored value counts as on, and so does a lost AppState.
    return !m_state || m_state->store().storedBool(autoSummarizeKey).value_or(true);
}

void SummarizationSettingsModel::setAutoSummarize(bool on)
{
    // Setting the value it already has writes nothing and emits nothing.
    if (!m_state || on == autoSummarize())
        return;
    m_state->store().setBool(autoSummarizeKey, on);
    emit autoSummarizeChanged();
}

QVariantList SummarizationSettingsModel::providers()
{
    QVariantList list;
    for (const LLMProvider provider : LLMProviders::all()) {
        list.append(QVariantMap{{QStringLiteral("value"), LLMProviders::rawValue(provider)},
                                {QStringLiteral("label"), label(provider)}});
    }
    return list;
}

QString SummarizationSettingsModel::provider() const { return m_state ? m_state->summarizationProvider() : QString(); }

void SummarizationSettingsModel::setProvider(const QString& raw)
{
    // Unknown raw values are ignored; the card's providerChanged arrives only through
    // providerSwitched once AppState announces the change.
    if (m_state && LLMProviders::fromRawValue(raw))
        m_state->setSummarizationProvider(raw);
}

bool SummarizationSettingsModel::showsKeyRow() const
{
    const auto known = LLMProviders::fromRawValue(provider());
    // The key row shows only for providers that have a canonical keyring entry.
    return known && LLMProviders::canonical(*known);
}

bool SummarizationSettingsModel::showsHostRow() const
{
    return LLMProviders::fromRawValue(provider()) == LLMProvider::ollama;
}

QStringList SummarizationSettingsModel::curatedModels() const
{
    const auto known = LLMProviders::fromRawValue(provider());
    return known ? curatedSummarizationModels(*known) : QStringList();
}

QString SummarizationSettingsModel::model() const { return m_state ? m_state->summarizationModel() : QString(); }

void SummarizationSettingsModel::setModel(const QString& model)
{
    if (m_state && model != m_state->summarizationModel())
        m_state->setSummarizationModel(model);
}

QString SummarizationSettingsModel::ollamaHost() const { return m_state ? m_state->ollamaHost() : QString(); }

void SummarizationSettingsModel::setOllamaHost(const QString& host)
{
    if (m_state && host != m_state->ollamaHost())
        m_state->setOllamaHost(host);
}

QString SummarizationSettingsModel::hostPlaceholder() { return QStringLiteral("http://localhost:11434"); }

bool SummarizationSettingsModel::showsHostWarning() const
{
    const QString host = ollamaHost();
    return !host.isEmpty() && !isLocalAddress(host);
}

bool SummarizationSettingsModel::isLocalAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString host = url.host().toLower();
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1")
        || host == QLatin1String("0.0.0.0");
}

void SummarizationSettingsModel::editKey(const QString& text)
{
    // Repeating the same text while a save is still pending does not record the edit again.
    if (text == m_key.text() && m_key.pausePending())
        return;
    // Ties the text to the provider shown now, so a save that fires later goes under that
    // provider.
    m_typedProvider = m_shownProvider;
    m_key.edit(text);
}

void SummarizationSettingsModel::loadKey()
{
    const auto known = LLMProviders::fromRawValue(m_shownProvider);
    const auto canonical = known ? LLMProviders::canonical(*known) : std::nullopt;
    // A provider without a canonical entry passes nullopt and has no key to read.
    m_key.read(m_services.keys, canonical);
}

void SummarizationSettingsModel::storeTypedKey()
{
    const auto known = LLMProviders::fromRawValue(m_typedProvider);
    const auto canonical = known ? LLMProviders::canonical(*known) : std::nullopt;
    if (!canonical || !m_services.keys || !m_state)
        return;
    const QString typed = m_key.text();
    const QString trimmed = typed.trimmed();
    // Blanks alone are neither a key nor a wish to remove one.
    if (trimmed.isEmpty() && !typed.isEmpty())
        return;
    const bool saving = !trimmed.isEmpty();
    QFuture<bool> storing =
        m_key.store(*m_services.keys, *canonical, saving ? std::optional<QString>(trimmed) : std::nullopt);
    const QString name = LLMProviders::displayName(*known);
    // Told even when the card has gone by then.
    whenFinished(storing, m_state.data(), [state = m_state, name, saving](bool kept) {
        if (kept || !state)
            return;
        state->setLastError(saving ? QStringLiteral("Couldn't save the ") + name + QStringLiteral(" key to the keyring.")
                                   : QStringLiteral("Couldn't remove the ") + name
                                         + QStringLiteral(" key from the keyring."));
    });
}

void SummarizationSettingsModel::providerSwitched()
{
    if (!m_state)
        return;
    const QString previous = m_shownProvider;
    const QString next = m_state->summarizationProvider();
    // The field still holds the previous provider's key: a pending edit is
    // stored under that provider now.
    m_key.flushPause();
    m_shownProvider = next;
    // The outgoing provider's current model is stashed before the new provider's model is chosen.
    m_state->store().setString(stashKey(previous), m_state->summarizationModel());
    if (const auto known = LLMProviders::fromRawValue(next)) {
        loadKey();
        const QString stashed = m_state->store().string(stashKey(next)).value_or(QString()).trimmed();
        const QStringList curated = curatedSummarizationModels(*known);
        // The stashed model is used only if it is non-empty and either the provider has no curated
        // list or the list contains it. A stashed model that is no longer curated falls back to
        // the provider's default.
        const bool fits = !stashed.isEmpty() && (curated.isEmpty() || curated.contains(stashed));
        m_state->setSummarizationModel(fits ? stashed : LLMProviders::defaultModel(*known));
    }
    // A test result from the previous provider no longer applies.
    m_testResult.clear();
    emit testResultChanged();
    emit providerChanged();
}

// The empty continuation, tied to this, lets the task run without anyone awaiting it.
void SummarizationSettingsModel::testConnection() { QCoro::connect(runTest(), this, [] {}); }

QCoro::Task<void> SummarizationSettingsModel::runTest()
{
    if (!m_state || !m_services.testConnection)
        co_return;
    // A provider value that is not recognised is tested as openai.
    const LLMProvider chosen = LLMProviders::fromRawValue(provider()).value_or(LLMProvider::openai);
    const auto canonical = LLMProviders::canonical(chosen);
    // self is checked after each await because the card can be destroyed while the coroutine is
    // suspended.
    QPointer<SummarizationSettingsModel> self(this);
    std::optional<QString> key;
    if (canonical && m_services.keys) {
        QFuture<std::optional<QString>> reading = KeyField::readStored(*m_services.keys, *canonical);
        const std::optional<QString> stored = co_await reading;
        if (!self || !m_state)
            co_return;
        // A missing or empty stored key tests with no key at all.
        if (stored && !stored->isEmpty())
            key = *stored;
    }
    const QString model = m_state->summarizationModel();
    const std::optional<QString> host = m_state->ollamaHost();
    const auto test = m_services.testConnection;
    QCoro::Task<std::optional<QString>> pending = test(chosen, key, model, host);
    const std::optional<QString> failure = co_await std::move(pending);
    if (!self)
        co_return;
    // nullopt means success. testSucceeded searches for "successfully", so this text and that
    // check must change together.
    self->m_testResult = failure ? *failure : QStringLiteral("Connected successfully");
    emit self->testResultChanged();
}
