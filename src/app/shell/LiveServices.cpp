#include "app/shell/LiveServices.h"

#include "app/DefaultsStore.h"
#include "app/ProviderCredentialStore.h"
#include "app/ProviderKeyMigration.h"
#include "app/WendleLog.h"
#include "dictation/DictationAudioStore.h"
#include "textproc/GrammarCorrector.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <memory>

namespace {

// The key migration keeps its progress among the app's settings.
class StoredMigrationDefaults final : public KeyMigrationDefaults {
public:
    explicit StoredMigrationDefaults(DefaultsStore& store)
        : m_store(store)
    {
    }
    std::optional<bool> boolValue(const QString& key) const override { return m_store.storedBool(key); }
    std::optional<qint64> intValue(const QString& key) const override
    {
        const std::optional<double> number = m_store.number(key);
        return number ? std::optional<qint64>(qint64(*number)) : std::nullopt;
    }
    void setBool(const QString& key, bool value) override { m_store.setBool(key, value); }
    void setInt(const QString& key, qint64 value) override { m_store.setInteger(key, value); }
    void remove(const QString& key) override { m_store.remove(key); }

private:
    DefaultsStore& m_store;
};

// The credential store lives for the whole process; the validation run only
// borrows it.
std::shared_ptr<UnifiedKeyStore> borrowedKeyStore()
{
    return std::shared_ptr<UnifiedKeyStore>(&ProviderCredentialStore::backend(), [](UnifiedKeyStore*) {});
}

}  // namespace

LaunchServices liveLaunchServices(DefaultsStore& defaults)
{
    LaunchServices services;
    services.migrateProviderKeys = [&defaults] {
        LiveLegacyKeyReader reader;
        StoredMigrationDefaults stored(defaults);
        ProviderKeyMigration::runSyncPhase(reader, ProviderCredentialStore::backend(), stored, {});
    };
    services.warmUpGrammar = [] { GrammarCorrector::warmUp(); };
    // Made here, on the main thread, and only used by the background part.
    DictationAudioStore& clips = DictationAudioStore::shared();
    services.pruneDictationClips = [&clips] { clips.pruneOlderThan(7); };
    services.validateProviderKeys = [&defaults] {
        QCoro::connect(ProviderKeyMigration::runValidationPhase(
                           std::make_shared<LiveLegacyKeyReader>(), borrowedKeyStore(),
                           std::make_shared<LiveKeyValidator>(), std::make_shared<StoredMigrationDefaults>(defaults),
                           {}),
                       qApp, [] { WendleLog::log(QStringLiteral("[ProviderKeys] validation phase finished")); });
    };
    return services;
}

WiringServices liveWiringServices()
{
    // The speech-model manager, the dictation controller and the services of
    // meetings, files, drive and speech join here as they are installed.
    return {};
}
