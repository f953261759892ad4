#pragma once

#include "app/CanonicalProvider.h"
#include "app/ProviderCredentialStore.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// Older versions kept provider keys per feature. These are those items.
enum class LegacyKeychainSource { speechTranscription, summarization, ttsCartesia };

namespace LegacyKeychainSources {
QString service(LegacyKeychainSource source);
QString account(LegacyKeychainSource source, CanonicalProvider provider);
// Whether the source ever held a key of the provider.
bool holds(LegacyKeychainSource source, CanonicalProvider provider);
}  // namespace LegacyKeychainSources

class DefaultsStore;

class LegacyKeyReader {
public:
    virtual ~LegacyKeyReader() = default;
    // The item's text as stored (untrimmed); none when absent or unreadable.
    virtual std::optional<QString> read(LegacyKeychainSource source, CanonicalProvider provider) const = 0;
    // True when the item is gone afterwards.
    virtual bool remove(LegacyKeychainSource source, CanonicalProvider provider) = 0;
};

class LiveLegacyKeyReader final : public LegacyKeyReader {
public:
    std::optional<QString> read(LegacyKeychainSource source, CanonicalProvider provider) const override;
    bool remove(LegacyKeychainSource source, CanonicalProvider provider) override;
};

enum class KeyValidationResult { valid, invalid, undetermined };

class KeyValidator {
public:
    virtual ~KeyValidator() = default;
    virtual QCoro::Task<KeyValidationResult> validate(CanonicalProvider provider, QString key) = 0;
};

// Checks an OpenAI key against the model list: 2xx valid, 401/403 invalid,
// anything else (other statuses, offline, time-out) undetermined. Other
// providers are never checked.
class LiveKeyValidator final : public KeyValidator {
public:
    static QUrl defaultBaseUrl();

    explicit LiveKeyValidator(QUrl baseUrl = defaultBaseUrl(), int timeoutMs = 5000);
    QCoro::Task<KeyValidationResult> validate(CanonicalProvider provider, QString key) override;

private:
    QUrl m_baseUrl;
    int m_timeoutMs;
};

enum class ProviderMigrationOutcome {
    noKeys,
    alreadyUnified,
    singleSource,
    identicalSources,
    sttWonTentative,
    sttWonValidated,
    llmWonValidated,
    bothInvalid,
    deferredOffline,
    deferredAbandoned,
    saveFailed,
};

namespace ProviderMigrationOutcomes {
QString rawValue(ProviderMigrationOutcome outcome);
}

// Moves the older per-feature keys into the one store per provider, once per
// installation. The sync phase settles what it can without the network; the
// validation phase decides a conflict between two different OpenAI keys.
namespace ProviderKeyMigration {

inline const QString migratedKey = QStringLiteral("providerKeysMigratedV1");
inline const QString validationPendingKey = QStringLiteral("providerKeysOpenAIValidationPending");
inline const QString validationAttemptsKey = QStringLiteral("providerKeysOpenAIValidationAttempts");
inline const QString fallbackSuppressedKey = QStringLiteral("speechTranscriptionOpenAIFallbackSuppressed");
constexpr int maxValidationAttempts = 5;

// Called with the provider's and the outcome's raw values for every settled provider.
using Telemetry = std::function<void(const QString& provider, const QString& outcome)>;

// The progress is kept in `defaults`, normally DefaultsStore::standard().
QMap<CanonicalProvider, ProviderMigrationOutcome> runSyncPhase(LegacyKeyReader& reader, UnifiedKeyStore& store,
                                                               DefaultsStore& defaults, const Telemetry& telemetry);

// Runs on the thread that owns `defaults` (the main thread for the standard
// store); its waits are the two network requests. The collaborators are shared
// so the run may outlive its caller's frame; a store that goes away ends it.
QCoro::Task<void> runValidationPhase(std::shared_ptr<LegacyKeyReader> reader, std::shared_ptr<UnifiedKeyStore> store,
                                     std::shared_ptr<KeyValidator> validator, QPointer<DefaultsStore> defaults,
                                     Telemetry telemetry);

}  // namespace ProviderKeyMigration
