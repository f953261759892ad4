/*
 * Moves API keys from older per-feature keychain items into the unified per-provider store, and
 * provides the live keychain reader and the OpenAI key checker it uses. runSyncPhase goes through
 * every provider once. A provider already in the unified store only has its legacy items removed,
 * and a single or identical legacy key is saved and its items deleted. When the keys differ, the
 * speech transcription item wins. For OpenAI that tentative win sets a pending flag in the
 * defaults store, and runValidationPhase later checks both keys over the network, keeps the one
 * that works and counts undecided tries. The defaults flags carry state between the two phases and
 * across launches.
 */
#include "app/ProviderKeyMigration.h"

#include "app/DefaultsStore.h"
#include "app/Keychain.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <vector>

namespace {

// The legacy sources in the order they are searched; sourcesOf keeps this order, so it decides
// which candidate is front() when keys are compared.
constexpr LegacyKeychainSource kSources[] = {LegacyKeychainSource::speechTranscription,
                                             LegacyKeychainSource::summarization, LegacyKeychainSource::ttsCartesia};

// Builds the generic-password query that names one legacy item by service and account; read and
// remove both start from it, so they address the same item.
Keychain::Query legacyItem(LegacyKeychainSource source, CanonicalProvider provider)
{
    return {{Keychain::Attribute::itemClass, Keychain::Value::genericPassword},
            {Keychain::Attribute::service, LegacyKeychainSources::service(source)},
            {Keychain::Attribute::account, LegacyKeychainSources::account(source, provider)}};
}

}  // namespace

namespace LegacyKeychainSources {

QString service(LegacyKeychainSource source)
{
    // The empty result after the switch is reached only for a value outside the enum.
    switch (source) {
    case LegacyKeychainSource::speechTranscription: return QStringLiteral("com.wendle.speech.transcription");
    case LegacyKeychainSource::summarization: return QStringLiteral("com.wendle.speech.summarization");
    case LegacyKeychainSource::ttsCartesia: return QStringLiteral("com.wendle.tts.cartesia");
    }
    return {};
}

QString account(LegacyKeychainSource source, CanonicalProvider provider)
{
    // The Cartesia item used one fixed account name; the other sources keyed the account by
    // provider, as the provider's raw value followed by -api-key.
    if (source == LegacyKeychainSource::ttsCartesia)
        return QStringLiteral("api-key");
    return CanonicalProviders::rawValue(provider) + QStringLiteral("-api-key");
}

// Limits which source and provider pairs are read or removed, so no query is made for an item a
// source never stored; anthropic, for example, is looked for only under summarization.
bool holds(LegacyKeychainSource source, CanonicalProvider provider)
{
    using P = CanonicalProvider;
    switch (source) {
    case LegacyKeychainSource::speechTranscription:
        switch (provider) {
        case P::openai: case P::deepgram: case P::elevenlabs: case P::groq: case P::assemblyai: case P::xai:
        case P::mistral: case P::cohere: case P::speechmatics: case P::qwen: case P::soniox:
            return true;
        default:
            return false;
        }
    case LegacyKeychainSource::summarization:
        return provider == P::openai || provider == P::anthropic || provider == P::openrouter;
    case LegacyKeychainSource::ttsCartesia:
        return provider == P::cartesia;
    }
    return false;
}

}  // namespace LegacyKeychainSources

// ---- live collaborators ----

std::optional<QString> LiveLegacyKeyReader::read(LegacyKeychainSource source, CanonicalProvider provider) const
{
    Keychain::Query query = legacyItem(source, provider);
    // returnData asks the keychain to hand back the item's bytes, not only to report that the item
    // exists.
    query.insert(Keychain::Attribute::returnData, true);
    std::optional<QByteArray> bytes;
    // Any status other than success, including item not found, counts as no key, and so does a
    // success that returns no data.
    if (Keychain::copyMatching(query, &bytes) != Keychain::StatusCode::success || !bytes)
        return std::nullopt;
    return decodeStrictUtf8(*bytes);
}

bool LiveLegacyKeyReader::remove(LegacyKeychainSource source, CanonicalProvider provider)
{
    const Keychain::Status status = Keychain::remove(legacyItem(source, provider));
    // An item that is already absent counts as removed, which keeps the header's rule that true
    // means the item is gone afterwards.
    return status == Keychain::StatusCode::success || status == Keychain::StatusCode::itemNotFound;
}

QUrl LiveKeyValidator::defaultBaseUrl()
{
    return QUrl(QStringLiteral("https://api.openai.com"));
}

namespace {

// Deleter for unique_ptr that defers destruction to the event loop through deleteLater instead of
// deleting at once.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

}  // namespace

LiveKeyValidator::LiveKeyValidator(QUrl baseUrl, int timeoutMs) : m_baseUrl(std::move(baseUrl)), m_timeoutMs(timeoutMs)
{
}

QCoro::Task<KeyValidationResult> LiveKeyValidator::validate(CanonicalProvider provider, QString key)
{
    // Only OpenAI keys are checked; any other provider is reported undetermined without a request.
    if (provider != CanonicalProvider::openai)
        co_return KeyValidationResult::undetermined;

    QUrl url = m_baseUrl;
    // Trailing slashes of the base path are stripped before /v1/models is appended, so a base path
    // of /proxy// becomes /proxy/v1/models and an empty path becomes /v1/models.
    url.setPath(url.path().replace(QRegularExpression(QStringLiteral("/+$")), QString()) + QStringLiteral("/v1/models"));
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    // The transfer timeout makes a stalled request finish with an error after m_timeoutMs
    // milliseconds instead of leaving the coroutine suspended.
    request.setTransferTimeout(m_timeoutMs);

    // The coroutine resumes inside the reply's finished signal, so neither the
    // reply nor its manager may be deleted before control is back in the loop.
    const std::unique_ptr<QNetworkAccessManager, DeleteLater> network(new QNetworkAccessManager);
    // The manager is declared first, so at scope end the reply's deleteLater is queued before the
    // manager's.
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(network->get(request));
    // Suspends until the reply finishes, whether by success, error or time-out.
    co_await reply.get();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No HTTP status means no response arrived (offline, failed lookup, time-out), which says
    // nothing about the key.
    if (!status.isValid())
        co_return KeyValidationResult::undetermined;
    const int code = status.toInt();
    if (code >= 200 && code <= 299)
        co_return KeyValidationResult::valid;
    // Only 401 and 403 count as a rejected key; a 429 or 500, for instance, falls through to
    // undetermined, so a busy or failing server never rejects a key.
    if (code == 401 || code == 403)
        co_return KeyValidationResult::invalid;
    co_return KeyValidationResult::undetermined;
}

// Stable strings for telemetry; the empty fallback is reached only for a value outside the enum.
QString ProviderMigrationOutcomes::rawValue(ProviderMigrationOutcome outcome)
{
    switch (outcome) {
    case ProviderMigrationOutcome::noKeys: return QStringLiteral("no_keys");
    case ProviderMigrationOutcome::alreadyUnified: return QStringLiteral("already_unified");
    case ProviderMigrationOutcome::singleSource: return QStringLiteral("single_source");
    case ProviderMigrationOutcome::identicalSources: return QStringLiteral("identical");
    case ProviderMigrationOutcome::sttWonTentative: return QStringLiteral("stt_won_tentative");
    case ProviderMigrationOutcome::sttWonValidated: return QStringLiteral("stt_won_validated");
    case ProviderMigrationOutcome::llmWonValidated: return QStringLiteral("llm_won_validated");
    case ProviderMigrationOutcome::bothInvalid: return QStringLiteral("both_invalid");
    case ProviderMigrationOutcome::deferredOffline: return QStringLiteral("deferred_offline");
    case ProviderMigrationOutcome::deferredAbandoned: return QStringLiteral("deferred_abandoned");
    case ProviderMigrationOutcome::saveFailed: return QStringLiteral("save_failed");
    }
    return {};
}

// ---- the migration ----

namespace ProviderKeyMigration {
namespace {

// A legacy item that held a non-blank key, kept with its source so that exactly that item can be
// deleted later.
struct LegacyCandidate {
    LegacyKeychainSource source;
    QString value;  // trimmed, never empty
};

std::vector<LegacyKeychainSource> sourcesOf(CanonicalProvider provider)
{
    std::vector<LegacyKeychainSource> sources;
    for (const LegacyKeychainSource source : kSources) {
        if (LegacyKeychainSources::holds(source, provider))
            sources.push_back(source);
    }
    return sources;
}

// Removes every legacy item the provider could have; the result of each removal is ignored.
void cleanupAllLegacy(CanonicalProvider provider, LegacyKeyReader& reader)
{
    for (const LegacyKeychainSource source : sourcesOf(provider))
        reader.remove(source, provider);
}

// Absent, unreadable and whitespace-only items are dropped, and the rest are kept trimmed, so " sk
// " and "sk" compare equal later.
std::vector<LegacyCandidate> collectCandidates(CanonicalProvider provider, const LegacyKeyReader& reader)
{
    std::vector<LegacyCandidate> candidates;
    for (const LegacyKeychainSource source : sourcesOf(provider)) {
        const auto stored = reader.read(source, provider);
        if (!stored)
            continue;
        QString value = stored->trimmed();
        if (!value.isEmpty())
            candidates.push_back({source, std::move(value)});
    }
    return candidates;
}

// Ends the OpenAI conflict: clearing the pending flag makes runValidationPhase return at once next
// time, and the attempt count is dropped.
void closeConflict(DefaultsStore& defaults)
{
    defaults.setBool(validationPendingKey, false);
    defaults.remove(validationAttemptsKey);
}

// Legacy items are deleted only after the unified save succeeded, so a failed save leaves every
// legacy key in place; toDelete may be a subset of the candidates.
ProviderMigrationOutcome saveAndDelete(CanonicalProvider provider, const QString& value,
                                       const std::vector<LegacyCandidate>& toDelete, LegacyKeyReader& reader,
                                       UnifiedKeyStore& store, ProviderMigrationOutcome onSuccess)
{
    if (!store.save(value, provider))
        return ProviderMigrationOutcome::saveFailed;
    for (const LegacyCandidate& candidate : toDelete)
        reader.remove(candidate.source, provider);
    return onSuccess;
}

ProviderMigrationOutcome resolveMultiCandidate(CanonicalProvider provider,
                                               const std::vector<LegacyCandidate>& candidates,
                                               LegacyKeyReader& reader, UnifiedKeyStore& store,
                                               DefaultsStore& defaults)
{
    // Compares the trimmed values; when all match, the shared value is saved and every item is
    // removed.
    const bool allEqual = std::all_of(candidates.begin(), candidates.end(),
                                      [&](const LegacyCandidate& c) { return c.value == candidates.front().value; });
    if (allEqual) {
        return saveAndDelete(provider, candidates.front().value, candidates, reader, store,
                             ProviderMigrationOutcome::identicalSources);
    }
    const auto transcription = std::find_if(candidates.begin(), candidates.end(), [](const LegacyCandidate& c) {
        return c.source == LegacyKeychainSource::speechTranscription;
    });
    // Without a transcription item, front() is taken, which is the first matching source in
    // kSources order.
    if (transcription == candidates.end()) {
        return saveAndDelete(provider, candidates.front().value, candidates, reader, store,
                             ProviderMigrationOutcome::singleSource);
    }
    // Only the transcription item is deleted; the other items, notably summarization, stay so the
    // validation phase can still read the competing key.
    const ProviderMigrationOutcome outcome = saveAndDelete(provider, transcription->value, {*transcription}, reader,
                                                           store, ProviderMigrationOutcome::sttWonTentative);
    // Only OpenAI gets a later network check; for other providers the transcription key simply
    // stays. The attempt count restarts at zero for the new conflict.
    if (outcome == ProviderMigrationOutcome::sttWonTentative && provider == CanonicalProvider::openai) {
        defaults.setBool(validationPendingKey, true);
        defaults.remove(validationAttemptsKey);
    }
    return outcome;
}

ProviderMigrationOutcome migrateOne(CanonicalProvider provider, LegacyKeyReader& reader, UnifiedKeyStore& store,
                                    DefaultsStore& defaults)
{
    // The OpenAI fallback suppression flag is cleared on every migration pass, whatever the
    // outcome.
    if (provider == CanonicalProvider::openai)
        defaults.remove(fallbackSuppressedKey);
    // A key already in the unified store wins over all legacy items, which are removed without
    // being read.
    if (store.load(provider)) {
        cleanupAllLegacy(provider, reader);
        return ProviderMigrationOutcome::alreadyUnified;
    }
    const std::vector<LegacyCandidate> candidates = collectCandidates(provider, reader);
    if (candidates.empty())
        return ProviderMigrationOutcome::noKeys;
    if (candidates.size() == 1) {
        return saveAndDelete(provider, candidates.front().value, candidates, reader, store,
                             ProviderMigrationOutcome::singleSource);
    }
    return resolveMultiCandidate(provider, candidates, reader, store, defaults);
}

// Normalizes keys the same way collectCandidates does, so blank text counts as no key and
// comparisons ignore surrounding whitespace.
std::optional<QString> trimmedNonEmpty(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(std::move(trimmed));
}

// Counts one undecided validation try. With maxValidationAttempts at 5, stored counts 0 to 3
// become 1 to 4 and are written back as deferredOffline; a stored 4 gives 5, which closes the
// conflict as deferredAbandoned.
ProviderMigrationOutcome countUndecidedAttempt(DefaultsStore& defaults)
{
    const qint64 attempts = qint64(defaults.number(validationAttemptsKey).value_or(0)) + 1;
    if (attempts < maxValidationAttempts) {
        defaults.setInteger(validationAttemptsKey, attempts);
        return ProviderMigrationOutcome::deferredOffline;
    }
    closeConflict(defaults);
    return ProviderMigrationOutcome::deferredAbandoned;
}

}  // namespace

QMap<CanonicalProvider, ProviderMigrationOutcome> runSyncPhase(LegacyKeyReader& reader, UnifiedKeyStore& store,
                                                               DefaultsStore& defaults,
                                                               const Telemetry& telemetry)
{
    QMap<CanonicalProvider, ProviderMigrationOutcome> outcomes;
    // Returns an empty map once migratedKey is set.
    if (defaults.boolReading(migratedKey))
        return outcomes;
    bool anySaveFailed = false;
    for (const CanonicalProvider provider : CanonicalProviders::all()) {
        const ProviderMigrationOutcome outcome = migrateOne(provider, reader, store, defaults);
        outcomes.insert(provider, outcome);
        anySaveFailed = anySaveFailed || outcome == ProviderMigrationOutcome::saveFailed;
        if (telemetry)
            telemetry(CanonicalProviders::rawValue(provider), ProviderMigrationOutcomes::rawValue(outcome));
    }
    // The flag is written only when no save failed, so one failure repeats the whole pass on the
    // next run; providers that succeeded before then report alreadyUnified and only have leftover
    // items removed.
    if (!anySaveFailed)
        defaults.setBool(migratedKey, true);
    return outcomes;
}

// Settles a pending OpenAI conflict between the unified key, which is the transcription winner,
// and the summarization item. The shared pointers keep the collaborators alive across the awaits;
// defaults is a QPointer because it can be destroyed in the meantime.
QCoro::Task<void> runValidationPhase(std::shared_ptr<LegacyKeyReader> reader, std::shared_ptr<UnifiedKeyStore> store,
                                     std::shared_ptr<KeyValidator> validator, QPointer<DefaultsStore> defaults,
                                     Telemetry telemetry)
{
    constexpr CanonicalProvider openai = CanonicalProvider::openai;
    if (!defaults || !defaults->boolReading(validationPendingKey))
        co_return;

    const auto storedKey = trimmedNonEmpty(store->load(openai));
    const auto summaryKey = trimmedNonEmpty(reader->read(LegacyKeychainSource::summarization, openai));
    // If either key is gone, for example because the user cleared the stored key, there is nothing
    // to compare, so the conflict is closed without telemetry.
    if (!storedKey || !summaryKey) {
        closeConflict(*defaults);
        co_return;
    }

    // The two checks run one after the other, and each may wait up to the validator's time-out.
    const KeyValidationResult storedResult = co_await validator->validate(openai, *storedKey);
    const KeyValidationResult summaryResult = co_await validator->validate(openai, *summaryKey);
    // The defaults store may have been destroyed during the awaits; without it no progress can be
    // recorded, so the run ends.
    if (!defaults)
        co_return;

    const auto closeAndDropSummaryItem = [&] {
        reader->remove(LegacyKeychainSource::summarization, openai);
        closeConflict(*defaults);
    };

    ProviderMigrationOutcome outcome;
    // A valid stored key wins whatever the summary result.
    if (storedResult == KeyValidationResult::valid) {
        closeAndDropSummaryItem();
        outcome = ProviderMigrationOutcome::sttWonValidated;
    } else if (storedResult == KeyValidationResult::invalid && summaryResult == KeyValidationResult::valid) {
        // The user may have changed or removed the key while we were checking;
        // their newer choice wins over the summary key.
        const bool unchanged = trimmedNonEmpty(store->load(openai)) == storedKey;
        // When the user changed the key in the meantime, the save is skipped and the summary item
        // is still dropped. A failed save leaves the conflict open and the summary item in place,
        // so it is tried again on the next run.
        if (unchanged && !store->save(*summaryKey, openai)) {
            outcome = ProviderMigrationOutcome::saveFailed;
        } else {
            closeAndDropSummaryItem();
            outcome = ProviderMigrationOutcome::llmWonValidated;
        }
    } else if (storedResult == KeyValidationResult::invalid && summaryResult == KeyValidationResult::invalid) {
        // Neither key works: the stored key stays and the summary item is dropped.
        closeAndDropSummaryItem();
        outcome = ProviderMigrationOutcome::bothInvalid;
    } else {
        // Any other pair, such as stored undetermined or stored invalid with summary undetermined,
        // counts one attempt; after the last attempt the summary item is dropped and the stored
        // key kept.
        outcome = countUndecidedAttempt(*defaults);
        if (outcome == ProviderMigrationOutcome::deferredAbandoned)
            reader->remove(LegacyKeychainSource::summarization, openai);
    }
    // Reached for every outcome after the awaits, the deferred ones included; an empty Telemetry
    // is skipped.
    if (telemetry)
        telemetry(CanonicalProviders::rawValue(openai), ProviderMigrationOutcomes::rawValue(outcome));
}

}  // namespace ProviderKeyMigration
