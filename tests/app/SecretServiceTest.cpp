// The keychain against a real gnome-keyring in a private D-Bus session, and a
// second process that reads what this one stored.
#include "app/Keychain.h"
#include "app/ProviderCredentialStore.h"
#include "base/WendleLog.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Result of one probe run. exitCode stays -1 and output stays empty when the probe does not finish
// in time.
struct ProbeResult {
    int exitCode = -1;
    QString output;
};

// Runs the keychain probe executable as a separate process with the given environment and waits up
// to 60 seconds. An abnormal exit maps to -1, and a timeout returns the default result. Standard
// output is decoded as UTF-8 so tests can compare it with the stored key character for character.
ProbeResult runProbe(const QStringList& arguments, const QProcessEnvironment& environment =
                                                        QProcessEnvironment::systemEnvironment())
{
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(WENDLE_KEYCHAIN_PROBE), arguments);
    if (!probe.waitForFinished(60000))
        return {};
    return {probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1,
            QString::fromUtf8(probe.readAllStandardOutput())};
}

// Reads the whole log file; a file that cannot be opened yields an empty string, so a following
// contains check fails instead of throwing.
QString logText()
{
    QFile file(WendleLog::path());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Builds a generic-password query addressed by service and account, enough to pick out one item
// for the raw status calls.
Keychain::Query item(const QString& service, const QString& account)
{
    return {{Keychain::Attribute::itemClass, Keychain::Value::genericPassword},
            {Keychain::Attribute::service, service},
            {Keychain::Attribute::account, account}};
}

TEST(SecretServiceKeychain, KeySavedHereIsFoundByANewProcessAndGoneAfterDelete)
{
    // The rest of this test only means something on the Secret Service backend, so it stops here
    // on any other.
    ASSERT_EQ(Keychain::backend(), Keychain::KeychainBackend::secretService);
    LiveUnifiedKeyStore store;
    // Leading spaces, a trailing newline and non-ASCII letters check that the key reaches another
    // process unchanged, neither trimmed nor re-encoded.
    const QString key = QStringLiteral("  sk-proj-éß-123\n");
    ASSERT_TRUE(store.save(key, CanonicalProvider::openai));

    const ProbeResult found = runProbe({QStringLiteral("load"), QStringLiteral("openai")});
    EXPECT_EQ(found.exitCode, 0);
    EXPECT_EQ(found.output, key);

    // Another provider's item is separate.
    EXPECT_EQ(runProbe({QStringLiteral("load"), QStringLiteral("groq")}).exitCode, 3);

    ASSERT_TRUE(store.remove(CanonicalProvider::openai));
    // After remove, the probe gets the same exit code as for a provider never saved, and the
    // in-process load agrees that the item is gone.
    EXPECT_EQ(runProbe({QStringLiteral("load"), QStringLiteral("openai")}).exitCode, 3);
    EXPECT_FALSE(store.load(CanonicalProvider::openai).has_value());
    // Deleting a key that is not there succeeds.
    EXPECT_TRUE(store.remove(CanonicalProvider::openai));
}

TEST(SecretServiceKeychain, KeyWrittenByAnotherProcessIsReadAndReplacedInPlace)
{
    // The probe writes first, so the value this process reads can only come from the service, not
    // from anything this process saved.
    ASSERT_EQ(runProbe({QStringLiteral("save"), QStringLiteral("deepgram"), QStringLiteral("dg-first")}).exitCode, 0);
    EXPECT_EQ(ProviderCredentialStore::loadKey(CanonicalProvider::deepgram), QStringLiteral("dg-first"));

    LiveUnifiedKeyStore store;
    // Saving over an item another process created must replace its value, which the probe's next
    // load shows.
    ASSERT_TRUE(store.save(QStringLiteral("dg-second"), CanonicalProvider::deepgram));
    EXPECT_EQ(runProbe({QStringLiteral("load"), QStringLiteral("deepgram")}).output, QStringLiteral("dg-second"));
}

TEST(SecretServiceKeychain, StatusCodesOfTheFourOperations)
{
    // Exercises the raw API on one item in a fixed order: update and lookup on nothing, add,
    // duplicate add, lookup, update, then delete twice. Each step depends on the state the step
    // before left.
    const Keychain::Query query = item(QStringLiteral("com.wendle.test"), QStringLiteral("status"));
    Keychain::Query withValue = query;
    withValue.insert(Keychain::Attribute::valueData, QByteArray("first"));

    EXPECT_EQ(Keychain::update(query, {{Keychain::Attribute::valueData, QByteArray("x")}}),
              Keychain::StatusCode::itemNotFound);
    std::optional<QByteArray> result;
    EXPECT_EQ(Keychain::copyMatching(query, &result), Keychain::StatusCode::itemNotFound);
    EXPECT_FALSE(result.has_value());

    EXPECT_EQ(Keychain::add(withValue), Keychain::StatusCode::success);
    withValue.insert(Keychain::Attribute::valueData, QByteArray("second"));
    // A second add with different data reports duplicateItem and keeps the first value, as the
    // next lookup shows.
    EXPECT_EQ(Keychain::add(withValue), Keychain::StatusCode::duplicateItem);
    EXPECT_EQ(Keychain::copyMatching(query, &result), Keychain::StatusCode::success);
    EXPECT_EQ(result, QByteArray("first"));

    EXPECT_EQ(Keychain::update(query, {{Keychain::Attribute::valueData, QByteArray("third")}}),
              Keychain::StatusCode::success);
    EXPECT_EQ(Keychain::copyMatching(query, &result), Keychain::StatusCode::success);
    EXPECT_EQ(result, QByteArray("third"));

    EXPECT_EQ(Keychain::remove(query), Keychain::StatusCode::success);
    // At this level a second remove reports itemNotFound, while LiveUnifiedKeyStore::remove in the
    // first test returns true for a missing key.
    EXPECT_EQ(Keychain::remove(query), Keychain::StatusCode::itemNotFound);
}

TEST(SecretServiceKeychain, SecretServiceWritesNeverReachTheMemoryStore)
{
    LiveUnifiedKeyStore store;
    ASSERT_TRUE(store.save(QStringLiteral("real-key"), CanonicalProvider::cartesia));
    // Switching the backend mid-test shows the key lives only in the Secret Service: the memory
    // backend finds nothing, and switching back finds the key again.
    Keychain::useBackend(Keychain::KeychainBackend::memory);
    EXPECT_FALSE(store.load(CanonicalProvider::cartesia).has_value());
    Keychain::useBackend(Keychain::KeychainBackend::secretService);
    EXPECT_EQ(store.load(CanonicalProvider::cartesia), QStringLiteral("real-key"));
}

TEST(SecretServiceKeychain, WorksFromAWorkerThreadAsFromTheMainThread)
{
    LiveUnifiedKeyStore store;
    ASSERT_TRUE(store.save(QStringLiteral("from-main"), CanonicalProvider::cohere));

    std::optional<QString> readThere;
    bool savedThere = false;
    // Each thread builds its own store. The worker reads what the main thread wrote and writes a
    // key the main thread then reads, so both directions are covered.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        LiveUnifiedKeyStore workerStore;
        readThere = workerStore.load(CanonicalProvider::cohere);
        savedThere = workerStore.save(QStringLiteral("from-worker"), CanonicalProvider::speechmatics);
    }));
    worker->start();
    // Waits up to 60 seconds for the worker to finish before the captured results are read.
    ASSERT_TRUE(wendle::test::waitUntil([&] { return worker->isFinished(); }, std::chrono::seconds(60)));
    EXPECT_EQ(readThere, QStringLiteral("from-main"));
    EXPECT_TRUE(savedThere);
    EXPECT_EQ(store.load(CanonicalProvider::speechmatics), QStringLiteral("from-worker"));
}

TEST(SecretServiceKeychain, AbsentSecretServiceIsLoggedAndNeverCrashes)
{
    // This process's session bus points nowhere before anything connects to it.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/wendle-no-bus");
    // The bus address points at a missing socket before any connection is made, so Secret Service
    // calls cannot succeed. save returns false but keeps the key for this process, with a reason
    // to show; remove drops it and also returns false.
    LiveUnifiedKeyStore store;
    EXPECT_FALSE(store.save(QStringLiteral("k"), CanonicalProvider::groq));
    // Kept for this process only, and said so.
    EXPECT_EQ(store.load(CanonicalProvider::groq), QStringLiteral("k"));
    EXPECT_TRUE(store.unsavedReason(CanonicalProvider::groq).has_value());
    EXPECT_FALSE(store.remove(CanonicalProvider::groq));
    EXPECT_FALSE(store.load(CanonicalProvider::groq).has_value());
    EXPECT_FALSE(ProviderKeychain::hasKey(TTSProviderID::groq));
    EXPECT_TRUE(logText().contains(QStringLiteral("Keychain: Secret Service")));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/x"));
    // The probe gets its own unreachable bus through its environment and must exit with 1 instead
    // of crashing.
    EXPECT_EQ(runProbe({QStringLiteral("save"), QStringLiteral("groq"), QStringLiteral("k")}, environment).exitCode, 1);
}

TEST(SecretServiceKeychain, LockedKeyringIsLoggedAndNotMistakenForAMissingKey)
{
    LiveUnifiedKeyStore store;
    ASSERT_TRUE(store.save(QStringLiteral("stored-before-lock"), CanonicalProvider::mistral));

    QDBusInterface service(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"), QDBusConnection::sessionBus());
    const QList<QDBusObjectPath> collections{QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login"))};
    // Locks the login collection directly over D-Bus, so the keychain code meets a keyring it did
    // not lock itself; the test stops if the call returns an error.
    const QDBusMessage locked = service.call(QStringLiteral("Lock"), QVariant::fromValue(collections));
    ASSERT_NE(locked.type(), QDBusMessage::ErrorMessage) << locked.errorMessage().toStdString();

    // No unlock prompt can appear here; a prompt that never answers must not hang.
    Keychain::setSecretServiceTimeout(5000);
    std::optional<QByteArray> bytes;
    // A locked item must give interactionNotAllowed and no bytes. The higher-level loadKey and
    // save must then fail, not treat the key as simply missing.
    EXPECT_EQ(Keychain::copyMatching({{Keychain::Attribute::service, ProviderCredentialStore::service},
                                      {Keychain::Attribute::account, QStringLiteral("mistral-api-key")}},
                                     &bytes),
              Keychain::StatusCode::interactionNotAllowed);
    EXPECT_FALSE(bytes.has_value());
    EXPECT_FALSE(ProviderCredentialStore::loadKey(CanonicalProvider::mistral).has_value());
    EXPECT_FALSE(store.save(QStringLiteral("new"), CanonicalProvider::mistral));
    EXPECT_TRUE(logText().contains(QStringLiteral("Keychain: the keyring is locked")));
}

}  // namespace
