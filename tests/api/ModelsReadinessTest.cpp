// Which models GET /v1/models calls ready ("downloaded"), over the real model
// manager and the real keyring of the test's private D-Bus session: a cloud
// model only once its provider's key is known to be stored, never while the
// keyring does not answer.
#include "api/live/LiveAPIServices.h"
#include "app/CanonicalProvider.h"
#include "app/ProviderCredentialStore.h"
#include "models/LiveCloudTranscriber.h"
#include "models/LiveWhisperBackend.h"
#include "models/ModelManager.h"
#include "models/UnavailableSpeechToolkit.h"
#include "models/records/CloudTranscriptionProvider.h"
#include "models/records/ModelCatalog.h"
#include "support/HeldKeyring.h"
#include "support/TestSupport.h"
#include "tts/playback/TTSVoiceCatalog.h"
#include "tts/providers/TTSEngineRegistry.h"

#include <QCoroTask>
#include <QDir>

#include <gtest/gtest.h>

namespace {

// The ids the catalogue lists as ready, out of every model it lists.
QStringList readyModels(LiveCatalogAdapter& catalog, int* listed = nullptr)
{
    const QList<APIModelDTO> models = QCoro::waitFor(catalog.sttModels());
    QStringList ready;
    for (const APIModelDTO& model : models) {
        if (model.downloaded)
            ready << model.id;
    }
    if (listed)
        *listed = int(models.size());
    return ready;
}

TEST(APIModelsReadinessTest, ACloudModelIsReadyOnlyOnceItsKeyIsKnownToBeStored)
{
    LiveWhisperBackend::Settings whisper;
    whisper.hubUrl = QStringLiteral("http://127.0.0.1:%1/").arg(wendle::test::refusingLoopbackPort());
    whisper.downloadBase = QDir(wendle::test::scratchDir()).filePath(QStringLiteral("Models/Whisper"));
    ModelManagerDependencies deps;
    deps.whisper = std::make_shared<LiveWhisperBackend>(whisper);
    deps.toolkit = std::make_shared<UnavailableSpeechToolkit>();
    deps.cloud = std::make_shared<LiveCloudTranscriber>(CloudContext::live());
    deps.settings = SettingsAccess{[](const QString&) { return QVariant(); }, [](const QString&, const QVariant&) {}};
    ModelManager manager(std::move(deps));
    TTSEngineRegistry registry;
    LiveCatalogAdapter catalog(manager, [] () -> TTSVoiceCatalog& { return TTSVoiceCatalog::shared(); }, registry);

    int cloudModels = 0;
    for (const ModelInfo& info : ModelCatalog::allModels())
        cloudModels += info.isLocal() ? 0 : 1;
    ASSERT_GT(cloudModels, 1);

    {
        // A keyring waiting on an unlock: nothing is known of any key.
        wendle::test::HeldKeyring held;
        ASSERT_TRUE(held.stopped());
        int listed = 0;
        EXPECT_EQ(readyModels(catalog, &listed), QStringList{});
        EXPECT_EQ(listed, cloudModels) << "every cloud model is still listed";
    }
    // The keyring answers, and holds no key.
    EXPECT_EQ(readyModels(catalog), QStringList{});

    ASSERT_TRUE(ProviderCredentialStore::backend().save(QStringLiteral("dg-test-key"), CanonicalProvider::deepgram));
    EXPECT_EQ(readyModels(catalog), modelIds(CloudTranscriptionProvider::deepgram));
}

}  // namespace
