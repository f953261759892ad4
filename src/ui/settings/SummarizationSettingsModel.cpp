#include "ui/settings/SummarizationSettingsModel.h"

#include "app/AppState.h"
#include "app/ProviderCredentialStore.h"
#include "meetings/SummarizationKeychain.h"

#include <QCoroFuture>
#include <QUrl>

namespace {

const QString autoSummarizeKey = QStringLiteral("isMeetingAutoSummarizeEnabled");

QString stashKey(const QString& providerRaw) { return QStringLiteral("summarizationModel.") + providerRaw; }

QString label(LLMProvider provider)
{
    switch (provider) {
    case LLMProvider::openai: return QStringLiteral("OpenAI");
    case LLMProvider::anthropic: return QStringLiteral("Anthropic (Claude)");
    case LLMProvider::openrouter: return QStringLiteral("OpenRouter");
    case LLMProvider::ollama: return QStringLiteral("Ollama (Local)");
    }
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
    loadKey();
}

SummarizationSettingsModel::~SummarizationSettingsModel() { storeEditedKey(m_shownProvider, true); }

bool SummarizationSettingsModel::autoSummarize() const
{
    return !m_state || m_state->store().storedBool(autoSummarizeKey).value_or(true);
}

void SummarizationSettingsModel::setAutoSummarize(bool on)
{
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
    if (m_state && LLMProviders::fromRawValue(raw))
        m_state->setSummarizationProvider(raw);
}

bool SummarizationSettingsModel::showsKeyRow() const
{
    const auto known = LLMProviders::fromRawValue(provider());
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
    if (text == m_key.text() && m_keyEdited)
        return;
    m_keyEdited = true;
    m_key.edit(text);
    storeEditedKey(m_shownProvider, true);
}

void SummarizationSettingsModel::loadKey()
{
    const auto known = LLMProviders::fromRawValue(m_shownProvider);
    const auto canonical = known ? LLMProviders::canonical(*known) : std::nullopt;
    m_keyEdited = false;
    m_key.read(m_services.keys, canonical);
}

void SummarizationSettingsModel::storeEditedKey(const QString& providerRaw, bool deleteWhenEmpty)
{
    const auto known = LLMProviders::fromRawValue(providerRaw);
    const auto canonical = known ? LLMProviders::canonical(*known) : std::nullopt;
    if (!m_keyEdited || !canonical || !m_services.keys || !m_state)
        return;
    const QString name = LLMProviders::displayName(*known);
    const QString typed = m_key.text();
    if (!typed.trimmed().isEmpty()) {
        if (!SummarizationKeychain::saveAPIKey(typed, *known, *m_services.keys))
            m_state->setLastError(QStringLiteral("Couldn't save the ") + name + QStringLiteral(" key to the keyring."));
    } else if (typed.isEmpty() && deleteWhenEmpty) {
        if (!m_services.keys->remove(*canonical))
            m_state->setLastError(QStringLiteral("Couldn't remove the ") + name
                                  + QStringLiteral(" key from the keyring."));
    }
}

void SummarizationSettingsModel::providerSwitched()
{
    if (!m_state)
        return;
    const QString previous = m_shownProvider;
    const QString next = m_state->summarizationProvider();
    m_shownProvider = next;
    storeEditedKey(previous, false);
    m_state->store().setString(stashKey(previous), m_state->summarizationModel());
    if (const auto known = LLMProviders::fromRawValue(next)) {
        loadKey();
        const QString stashed = m_state->store().string(stashKey(next)).value_or(QString()).trimmed();
        const QStringList curated = curatedSummarizationModels(*known);
        const bool fits = !stashed.isEmpty() && (curated.isEmpty() || curated.contains(stashed));
        m_state->setSummarizationModel(fits ? stashed : LLMProviders::defaultModel(*known));
    }
    m_testResult.clear();
    emit testResultChanged();
    emit providerChanged();
}

void SummarizationSettingsModel::testConnection() { QCoro::connect(runTest(), this, [] {}); }

QCoro::Task<void> SummarizationSettingsModel::runTest()
{
    if (!m_state || !m_services.testConnection)
        co_return;
    const LLMProvider chosen = LLMProviders::fromRawValue(provider()).value_or(LLMProvider::openai);
    const auto canonical = LLMProviders::canonical(chosen);
    QPointer<SummarizationSettingsModel> self(this);
    std::optional<QString> key;
    if (canonical && m_services.keys) {
        QFuture<std::optional<QString>> reading = KeyField::readStored(*m_services.keys, *canonical);
        const std::optional<QString> stored = co_await reading;
        if (!self || !m_state)
            co_return;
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
    self->m_testResult = failure ? *failure : QStringLiteral("Connected successfully");
    emit self->testResultChanged();
}
