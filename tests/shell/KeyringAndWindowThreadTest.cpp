// The window thread never waits on the keyring, and a keyring that was locked
// when the keys were read is read again once it is unlocked: a real
// gnome-keyring in the test's private D-Bus session, held with SIGSTOP or
// locked and unlocked through the Secret Service.

#include "CloudTestSupport.h"
#include "FakeHttpServer.h"
#include "app/Keychain.h"
#include "app/ProviderCredentialStore.h"
#include "app/ProviderKeyPresence.h"
#include "base/WendleLog.h"
#include "cloud/CloudKeySource.h"
#include "models/LiveCloudTranscriber.h"
#include "support/TestSupport.h"
#include "tts/playback/TTSVoiceCatalog.h"
#include "tts/providers/TTSCloudContext.h"
#include "tts/providers/TTSEngineRegistry.h"
#include "tts/ui/TTSVoicePickerViewModel.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QNetworkAccessManager>
#include <QScopeGuard>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <set>

using wendle::test::FakeHttpServer;
using wendle::test::FakeResponse;
using wendle::test::Outcome;
using wendle::test::run;
using wendle::test::waitUntil;

namespace {

const QString secretsService = QStringLiteral("org.freedesktop.secrets");
const QString secretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString loginCollection = QStringLiteral("/org/freedesktop/secrets/collection/login");

QString logText()
{
    QFile file(WendleLog::path());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool presenceKnows(CanonicalProvider provider)
{
    const auto known = ProviderKeyPresence::shared().known();
    return known && known->contains(provider);
}

// The rows the voice picker shows under the provider whose title starts with `title`.
QVariantList rowsOf(const QVariantList& sections, const QString& title)
{
    for (const QVariant& section : sections) {
        if (section.toMap().value("title").toString().startsWith(title))
            return section.toMap().value("rows").toList();
    }
    return {};
}

class KeyringFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(Keychain::backend(), Keychain::KeychainBackend::secretService);
        WendleLog::setPath(QDir(wendle::test::scratchDir()).filePath(QStringLiteral("keyring.log")));
        ASSERT_TRUE(store.save(QStringLiteral("key-deepgram"), CanonicalProvider::deepgram));
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    LiveUnifiedKeyStore store;
};

using KeyringAndWindowThread = KeyringFixture;

TEST_F(KeyringAndWindowThread, NeitherTheVoicePickerNorADictationStartWaitsOnAHeldKeyring)
{
    ProviderKeyPresence::shared().refresh();
    ASSERT_TRUE(waitUntil([] { return presenceKnows(CanonicalProvider::deepgram); }));

    QNetworkAccessManager network;
    TTSEngineRegistry::shared().setCloudContext(TTSCloudContext::live(&network));
    TTSVoicePickerViewModel picker(TTSVoiceCatalog::shared(), nullptr, SpeechSettingsLink());
    FakeHttpServer server;
    server.route("POST", QStringLiteral("/v1/listen"),
                 {FakeResponse::json(200, R"({"results":{"channels":[{"alternatives":[{"transcript":"Hello there."}]}]}})")});
    CloudContext context = CloudContext::live();
    context.endpoints = CloudEndpoints::allAt(server.baseUrl());
    LiveCloudTranscriber transcriber(context);

    // The keyring stops answering, as one does that waits on an unlock prompt.
    // Only this thread's event loop lets it go on, so a read this thread
    // waited for would end by the keychain's time-out.
    const uint keyring = bus.interface()->servicePid(secretsService).value();
    ASSERT_GT(keyring, 0u);
    Keychain::setSecretServiceTimeout(3000);
    ASSERT_EQ(::kill(pid_t(keyring), SIGSTOP), 0);
    bool released = false;
    const auto release = [&] {
        if (!std::exchange(released, true))
            ::kill(pid_t(keyring), SIGCONT);
    };
    const auto releaseAtExit = qScopeGuard(release);
    QTimer::singleShot(0, release);

    // The picker rebuilds and a dictation with a cloud model starts.
    const QVariantList sections = picker.sections();
    const QVariantList deepgramRows = rowsOf(sections, QStringLiteral("Deepgram"));
    const QVariantList cartesiaRows = rowsOf(sections, QStringLiteral("Cartesia"));
    const bool deepgramUsable = transcriber.hasUsableKey(CloudTranscriptionProvider::deepgram);
    const bool openAIUsable = transcriber.hasUsableKey(CloudTranscriptionProvider::openAI);
    QCoro::Task<QString> transcription =
        transcriber.transcribe(std::vector<float>(16000, 0.1f), QStringLiteral("deepgram-nova-3"), QStringLiteral("en"));
    const Outcome<QString> text = run(std::move(transcription));

    EXPECT_TRUE(released);
    EXPECT_FALSE(logText().contains(QStringLiteral("did not answer")))
        << "a keyring read waited on the window thread:\n" << logText().toStdString();
    ASSERT_FALSE(deepgramRows.isEmpty());
    EXPECT_NE(deepgramRows.first().toMap().value("kind"), "missingKey");
    ASSERT_FALSE(cartesiaRows.isEmpty());
    EXPECT_EQ(cartesiaRows.first().toMap().value("kind"), "missingKey");
    EXPECT_TRUE(deepgramUsable);
    EXPECT_FALSE(openAIUsable);
    EXPECT_EQ(text.value, QStringLiteral("Hello there.")) << (text.cloudError() ? text.cloudError()->what() : "");
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().header("authorization"), "Token key-deepgram");
}

// Unlocks a collection with its password, as the desktop's unlock prompt does.
::testing::AssertionResult unlock(QDBusConnection& bus, const QString& collection, const QByteArray& password)
{
    QDBusInterface service(secretsService, secretsPath, QStringLiteral("org.freedesktop.Secret.Service"), bus);
    const QDBusMessage opened =
        service.call(QStringLiteral("OpenSession"), QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString())));
    if (opened.type() == QDBusMessage::ErrorMessage || opened.arguments().size() < 2)
        return ::testing::AssertionFailure() << "no session: " << opened.errorMessage().toStdString();
    const QDBusObjectPath session = opened.arguments().at(1).value<QDBusObjectPath>();
    QDBusArgument secret;
    secret.beginStructure();
    secret << session << QByteArray() << password << QStringLiteral("text/plain");
    secret.endStructure();
    QDBusMessage call = QDBusMessage::createMethodCall(secretsService, secretsPath,
                                                       QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                                                       QStringLiteral("UnlockWithMasterPassword"));
    call << QVariant::fromValue(QDBusObjectPath(collection)) << QVariant::fromValue(secret);
    const QDBusMessage answer = bus.call(call);
    if (answer.type() == QDBusMessage::ErrorMessage)
        return ::testing::AssertionFailure() << "unlock refused: " << answer.errorMessage().toStdString();
    return ::testing::AssertionSuccess();
}

TEST_F(KeyringAndWindowThread, KeysOfAKeyringLockedAtLaunchArriveWhenItIsUnlocked)
{
    QDBusInterface service(secretsService, secretsPath, QStringLiteral("org.freedesktop.Secret.Service"), bus);
    const QList<QDBusObjectPath> collections{QDBusObjectPath(loginCollection)};
    const QDBusMessage locked = service.call(QStringLiteral("Lock"), QVariant::fromValue(collections));
    ASSERT_NE(locked.type(), QDBusMessage::ErrorMessage) << locked.errorMessage().toStdString();
    // No unlock prompt can appear here; one that never answers must not hang the read.
    Keychain::setSecretServiceTimeout(5000);

    // The launch's read finds the keyring locked.
    int changes = 0;
    QObject::connect(&ProviderKeyPresence::shared(), &ProviderKeyPresence::changed, [&] { ++changes; });
    ProviderKeyPresence::shared().refresh();
    ASSERT_TRUE(waitUntil([&] { return changes > 0; }, std::chrono::seconds(120)));
    ASSERT_TRUE(ProviderKeyPresence::shared().known());
    EXPECT_FALSE(presenceKnows(CanonicalProvider::deepgram));

    // The user unlocks the keyring; nothing in the app asks for a key.
    ASSERT_TRUE(unlock(bus, loginCollection, "test"));
    EXPECT_TRUE(waitUntil([] { return presenceKnows(CanonicalProvider::deepgram); }, std::chrono::seconds(60)))
        << "the keys stay missing after the unlock";
    const auto known = ProviderKeyPresence::shared().known();
    EXPECT_EQ(known, (std::set<CanonicalProvider>{CanonicalProvider::deepgram}));
    EXPECT_TRUE(TTSVoiceCatalog::shared().hasKey(TTSProviderID::deepgram)) << "the voice lists know it too";
}

}  // namespace
