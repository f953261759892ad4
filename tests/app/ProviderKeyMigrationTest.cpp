// Moving older per-feature keys into the per-provider store, and deciding a
// conflict between two OpenAI keys against a fake OpenAI server on 127.0.0.1.
#include "app/DefaultsStore.h"
#include "app/Keychain.h"
#include "app/ProviderKeyMigration.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <deque>

namespace {

using Outcome = ProviderMigrationOutcome;
using Source = LegacyKeychainSource;
using P = CanonicalProvider;

// The live store, except that saving fails for the providers listed.
class FailingSaveStore final : public UnifiedKeyStore {
public:
    // load and remove pass straight through to the live store.
    std::optional<QString> load(P provider) const override { return live.load(provider); }
    bool save(const QString& key, P provider) override
    {
        // Short-circuits, so a provider in failing never reaches the live store and its item stays
        // as it was.
        return !failing.contains(provider) && live.save(key, provider);
    }
    bool remove(P provider) override { return live.remove(provider); }

    LiveUnifiedKeyStore live;
    QSet<P> failing;
};

// Answers from a script, one result per validated key.
class ScriptedValidator final : public KeyValidator {
public:
    // Records every call in order, so tests can check which keys were checked and in what order.
    // Keys missing from results answer undetermined.
    QCoro::Task<KeyValidationResult> validate(P provider, QString key) override
    {
        asked.push_back({provider, key});
        co_return results.value(key, KeyValidationResult::undetermined);
    }
    QHash<QString, KeyValidationResult> results;
    std::vector<std::pair<P, QString>> asked;
};

// Equality is defaulted so whole event lists can be compared with EXPECT_EQ. PrintTo shows each
// event as "provider:outcome" in failure messages.
struct Event {
    QString provider;
    QString outcome;
    bool operator==(const Event&) const = default;
};

void PrintTo(const Event& e, std::ostream* os)
{
    *os << e.provider.toStdString() << ":" << e.outcome.toStdString();
}

// Every test starts on the memory keychain with a new settings file.
class KeyMigration : public ::testing::Test {
protected:
    void SetUp() override
    {
        Keychain::useBackend(Keychain::KeychainBackend::memory);
        freshDefaults();
    }
    // The next launch: the same settings file opened again.
    void reopenDefaults()
    {
        // The path must be read before the reset destroys the store. Opening the same file again
        // keeps what the last launch wrote.
        const QString path = defaults->filePath();
        defaults.reset();
        defaults = std::make_unique<DefaultsStore>(path);
    }
    // A new settings file in the test's private folder.
    void freshDefaults()
    {
        defaults.reset();
        // The counter gives every call a new file, so a table row never sees the migrated flag of
        // an earlier row.
        const QString path = QDir(wendle::test::scratchDir()).filePath(QStringLiteral("defaults-%1.sqlite3").arg(++storeCount));
        defaults = std::make_unique<DefaultsStore>(path);
    }

    // Writes a raw legacy item under that source's service and account, stored as UTF-8 bytes. An
    // ASSERT failure here ends only this helper, not the test.
    void putLegacy(Source source, P provider, const QString& value)
    {
        Keychain::Query query{{Keychain::Attribute::itemClass, Keychain::Value::genericPassword},
                              {Keychain::Attribute::service, LegacyKeychainSources::service(source)},
                              {Keychain::Attribute::account, LegacyKeychainSources::account(source, provider)},
                              {Keychain::Attribute::valueData, value.toUtf8()}};
        ASSERT_EQ(Keychain::add(query), Keychain::StatusCode::success);
    }
    std::optional<QString> legacy(Source source, P provider) { return reader->read(source, provider); }

    // Runs the synchronous phase once and returns each provider's outcome.
    QMap<P, Outcome> sync() { return ProviderKeyMigration::runSyncPhase(*reader, *store, *defaults, recorder()); }
    void validate()
    {
        // Blocks until the validation coroutine has finished, so tests can check results straight
        // after.
        QCoro::waitFor(ProviderKeyMigration::runValidationPhase(reader, store, validator, defaults.get(), recorder()));
    }

    ProviderKeyMigration::Telemetry recorder()
    {
        // Captures this, so events land in the fixture in the order the migration reports them.
        return [this](const QString& provider, const QString& outcome) { events.push_back({provider, outcome}); };
    }
    std::vector<Event> eventsFor(const QString& provider) const
    {
        std::vector<Event> matching;
        for (const Event& e : events) {
            if (e.provider == provider)
                matching.push_back(e);
        }
        return matching;
    }
    // True while an OpenAI conflict still waits for validation.
    bool pending() const { return defaults->boolReading(ProviderKeyMigration::validationPendingKey); }

    std::shared_ptr<LiveLegacyKeyReader> reader = std::make_shared<LiveLegacyKeyReader>();
    std::shared_ptr<FailingSaveStore> store = std::make_shared<FailingSaveStore>();
    std::shared_ptr<ScriptedValidator> validator = std::make_shared<ScriptedValidator>();
    std::unique_ptr<DefaultsStore> defaults;
    int storeCount = 0;
    std::vector<Event> events;
};

// On an empty keychain, one no_keys event per provider, in all() order. The run then stores the
// migrated flag and leaves nothing pending.
TEST_F(KeyMigration, FreshInstallationReportsNoKeysForAllFourteenOnce)
{
    const auto outcomes = sync();
    ASSERT_EQ(events.size(), 14u);
    for (size_t i = 0; i < 14; ++i)
        EXPECT_EQ(events[i], (Event{CanonicalProviders::rawValue(CanonicalProviders::all()[i]), "no_keys"}));
    EXPECT_EQ(outcomes.size(), 14);
    EXPECT_EQ(defaults->storedBool(ProviderKeyMigration::migratedKey), true);
    EXPECT_FALSE(pending());

    events.clear();
    putLegacy(Source::speechTranscription, P::groq, "late");
    // Once migrated, sync is a no-op: no outcomes, no events, and a legacy item added later is
    // left where it is.
    EXPECT_TRUE(sync().isEmpty());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(legacy(Source::speechTranscription, P::groq), QStringLiteral("late"));
}

TEST_F(KeyMigration, SingleProviderOutcomes)
{
    struct Case {
        const char* name;
        P provider;
        std::vector<std::pair<Source, QString>> legacyItems;
        // itemsLeft lists the sources whose legacy item must survive the run. All others must be
        // deleted.
        std::optional<QString> unified;  // stored before the run
        Outcome outcome;
        std::optional<QString> unifiedAfter;
        std::vector<Source> itemsLeft;
    };
    // Legacy values are trimmed before saving: "  cart-key\n" becomes "cart-key". A key already in
    // the unified store wins over old items. A blank item counts as no key and is kept. Two OpenAI
    // keys equal after trimming merge. Two different ones keep the transcription key tentatively
    // and leave the summary item for validation.
    const Case cases[] = {
        {"cartesia voice item", P::cartesia, {{Source::ttsCartesia, "  cart-key\n"}}, {}, Outcome::singleSource,
         QStringLiteral("cart-key"), {}},
        {"anthropic summary item", P::anthropic, {{Source::summarization, "ant"}}, {}, Outcome::singleSource,
         QStringLiteral("ant"), {}},
        {"transcription item", P::soniox, {{Source::speechTranscription, "sx"}}, {}, Outcome::singleSource,
         QStringLiteral("sx"), {}},
        {"unified wins", P::deepgram, {{Source::speechTranscription, "old"}}, QStringLiteral("new"),
         Outcome::alreadyUnified, QStringLiteral("new"), {}},
        {"blank old item is left alone", P::groq, {{Source::speechTranscription, " \n "}}, {}, Outcome::noKeys, {},
         {Source::speechTranscription}},
        {"identical up to white space", P::openai,
         {{Source::speechTranscription, "sk-same"}, {Source::summarization, " sk-same\n"}}, {},
         Outcome::identicalSources, QStringLiteral("sk-same"), {}},
        {"two different openai keys", P::openai,
         {{Source::speechTranscription, "sk-stt"}, {Source::summarization, "sk-llm"}}, {}, Outcome::sttWonTentative,
         QStringLiteral("sk-stt"), {Source::summarization}},
        {"summary item of a transcription-only provider is not read", P::groq, {{Source::summarization, "x"}}, {},
         Outcome::noKeys, {}, {Source::summarization}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh settings file for each row, because the migrated flag from the previous row
        // would otherwise turn sync into a no-op.
        freshDefaults();
        events.clear();
        for (const auto& [source, value] : c.legacyItems)
            putLegacy(source, c.provider, value);
        if (c.unified) {
            ASSERT_TRUE(store->save(*c.unified, c.provider));
        }

        const auto outcomes = sync();
        EXPECT_EQ(outcomes.value(c.provider), c.outcome);
        // Exactly one telemetry event for the provider per run.
        EXPECT_EQ(eventsFor(CanonicalProviders::rawValue(c.provider)),
                  (std::vector<Event>{{CanonicalProviders::rawValue(c.provider), ProviderMigrationOutcomes::rawValue(c.outcome)}}));
        EXPECT_EQ(store->load(c.provider), c.unifiedAfter);
        for (const auto& [source, value] : c.legacyItems) {
            const bool left = std::find(c.itemsLeft.begin(), c.itemsLeft.end(), source) != c.itemsLeft.end();
            EXPECT_EQ(legacy(source, c.provider).has_value(), left) << int(source);
        }
        // Only the tentative OpenAI outcome leaves validation pending.
        EXPECT_EQ(pending(), c.outcome == Outcome::sttWonTentative);

        // Clean the shared keychain for the next row.
        store->remove(c.provider);
        for (const auto& [source, value] : c.legacyItems)
            reader->remove(source, c.provider);
    }
}

// Even with no keys, sync removes the old fallback setting.
TEST_F(KeyMigration, OpenAIMigrationDropsTheOldFallbackSetting)
{
    defaults->setBool(ProviderKeyMigration::fallbackSuppressedKey, true);
    sync();
    EXPECT_FALSE(defaults->contains(ProviderKeyMigration::fallbackSuppressedKey));
}

// A failed save reports saveFailed, keeps the legacy item and leaves the migrated flag unset. The
// next launch then reruns the migration for all 14 providers.
TEST_F(KeyMigration, SaveFailureKeepsOldItemsAndRunsAgainNextLaunch)
{
    putLegacy(Source::speechTranscription, P::mistral, "mis");
    putLegacy(Source::speechTranscription, P::xai, "xai");
    store->failing = {P::mistral};

    auto outcomes = sync();
    EXPECT_EQ(outcomes.value(P::mistral), Outcome::saveFailed);
    EXPECT_EQ(outcomes.value(P::xai), Outcome::singleSource);
    EXPECT_EQ(legacy(Source::speechTranscription, P::mistral), QStringLiteral("mis"));
    EXPECT_FALSE(defaults->boolReading(ProviderKeyMigration::migratedKey));

    store->failing.clear();
    events.clear();
    reopenDefaults();
    outcomes = sync();
    EXPECT_EQ(outcomes.value(P::mistral), Outcome::singleSource);
    // xai's key was saved in the first run, so the rerun finds it already unified.
    EXPECT_EQ(outcomes.value(P::xai), Outcome::alreadyUnified);
    EXPECT_EQ(store->load(P::mistral), QStringLiteral("mis"));
    EXPECT_EQ(defaults->storedBool(ProviderKeyMigration::migratedKey), true);
    EXPECT_EQ(events.size(), 14u);
}

// Every test starts from an open conflict: sync kept "sk-stt" and left "sk-llm" pending. The sync
// events are cleared so that only validation events are checked.
class OpenAIConflict : public KeyMigration {
protected:
    void SetUp() override
    {
        KeyMigration::SetUp();
        putLegacy(Source::speechTranscription, P::openai, "sk-stt");
        putLegacy(Source::summarization, P::openai, "sk-llm");
        ASSERT_EQ(sync().value(P::openai), Outcome::sttWonTentative);
        ASSERT_TRUE(pending());
        events.clear();
    }
    // The attempts counter reads as 0 while it is not stored.
    int attempts() const { return int(defaults->number(ProviderKeyMigration::validationAttemptsKey).value_or(0)); }
};

// A valid stored key wins even if the summary key is undetermined. An invalid stored key loses to
// a valid summary key. When both are invalid, the stored key stays and the conflict closes. Any
// undetermined result that could change the winner defers, keeping the summary item and the
// pending flag.
TEST_F(OpenAIConflict, DecisionTable)
{
    using V = KeyValidationResult;
    struct Case {
        V stored, summary;
        const char* outcome;
        const char* keyAfter;
        bool summaryItemLeft;
        bool stillPending;
    };
    const Case cases[] = {
        {V::valid, V::valid, "stt_won_validated", "sk-stt", false, false},
        {V::valid, V::undetermined, "stt_won_validated", "sk-stt", false, false},
        {V::invalid, V::valid, "llm_won_validated", "sk-llm", false, false},
        {V::invalid, V::invalid, "both_invalid", "sk-stt", false, false},
        {V::invalid, V::undetermined, "deferred_offline", "sk-stt", true, true},
        {V::undetermined, V::valid, "deferred_offline", "sk-stt", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome);
        // Each row starts from a fresh conflict.
        store->remove(P::openai);
        reader->remove(Source::summarization, P::openai);
        SetUp();
        validator->results = {{"sk-stt", c.stored}, {"sk-llm", c.summary}};
        validator->asked.clear();
        validate();
        EXPECT_EQ(events, (std::vector<Event>{{"openai", c.outcome}}));
        EXPECT_EQ(store->load(P::openai), QString::fromUtf8(c.keyAfter));
        EXPECT_EQ(legacy(Source::summarization, P::openai).has_value(), c.summaryItemLeft);
        EXPECT_EQ(pending(), c.stillPending);
        // Both keys are checked in every run, stored key first.
        EXPECT_EQ(validator->asked, (std::vector<std::pair<P, QString>>{{P::openai, "sk-stt"}, {P::openai, "sk-llm"}}));
    }
}

// The validator has no results, so every check is undetermined. Runs 1 to 4 defer and count
// attempts. Run 5 gives up, keeps "sk-stt", deletes the summary item and clears both the pending
// flag and the counter.
TEST_F(OpenAIConflict, FiveUndecidedRunsDeferFourTimesThenGiveUp)
{
    for (int run = 1; run <= 5; ++run) {
        // Reopening the file makes the attempts counter carry from one launch to the next, as in
        // real use.
        reopenDefaults();  // one launch each
        validate();
        if (run < 5) {
            EXPECT_EQ(attempts(), run);
            EXPECT_TRUE(pending());
        }
    }
    EXPECT_EQ(events, (std::vector<Event>{{"openai", "deferred_offline"}, {"openai", "deferred_offline"},
                                          {"openai", "deferred_offline"}, {"openai", "deferred_offline"},
                                          {"openai", "deferred_abandoned"}}));
    EXPECT_FALSE(pending());
    EXPECT_FALSE(defaults->contains(ProviderKeyMigration::validationAttemptsKey));
    EXPECT_EQ(store->load(P::openai), QStringLiteral("sk-stt"));
    EXPECT_FALSE(legacy(Source::summarization, P::openai).has_value());

    // After giving up, a later validation run reports nothing.
    events.clear();
    validate();
    EXPECT_TRUE(events.empty());
}

// If the stored key is gone, validation checks nothing and reports nothing. It clears pending but
// leaves the summary item in place.
TEST_F(OpenAIConflict, KeyDeletedBeforeValidationClearsTheConflictSilently)
{
    ASSERT_TRUE(store->remove(P::openai));
    validate();
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(validator->asked.empty());
    EXPECT_FALSE(pending());
    EXPECT_EQ(legacy(Source::summarization, P::openai), QStringLiteral("sk-llm"));
}

// Changes the stored key while the first check is on the wire.
class KeyChangingValidator final : public KeyValidator {
public:
    // Holds a reference, so the store must outlive the validator.
    explicit KeyChangingValidator(UnifiedKeyStore& store) : store(store) {}
    QCoro::Task<KeyValidationResult> validate(P, QString key) override
    {
        // While the stored key is being checked, a new key is saved. The summary key then checks
        // valid, yet the test expects the newer key to stay, so the phase must not overwrite a key
        // that changed since it read it.
        if (key == QLatin1String("sk-stt")) {
            store.save(QStringLiteral("sk-user-typed"), P::openai);
            co_return KeyValidationResult::invalid;
        }
        co_return KeyValidationResult::valid;
    }
    UnifiedKeyStore& store;
};

TEST_F(OpenAIConflict, KeyTheUserChangedDuringValidationIsKept)
{
    auto changing = std::make_shared<KeyChangingValidator>(*store);
    QCoro::waitFor(ProviderKeyMigration::runValidationPhase(reader, store, changing, defaults.get(), recorder()));
    EXPECT_EQ(events, (std::vector<Event>{{"openai", "llm_won_validated"}}));
    EXPECT_EQ(store->load(P::openai), QStringLiteral("sk-user-typed"));
    EXPECT_FALSE(pending());
}

// A failed save of the winning summary key reports save_failed and keeps the conflict open. The
// next run, with saving allowed, resolves it.
TEST_F(OpenAIConflict, FailedSaveOfTheSummaryKeyLeavesTheConflictOpen)
{
    validator->results = {{"sk-stt", KeyValidationResult::invalid}, {"sk-llm", KeyValidationResult::valid}};
    store->failing = {P::openai};
    validate();
    EXPECT_EQ(events, (std::vector<Event>{{"openai", "save_failed"}}));
    EXPECT_TRUE(pending());
    EXPECT_EQ(legacy(Source::summarization, P::openai), QStringLiteral("sk-llm"));

    store->failing.clear();
    events.clear();
    validate();
    EXPECT_EQ(events, (std::vector<Event>{{"openai", "llm_won_validated"}}));
    EXPECT_EQ(store->load(P::openai), QStringLiteral("sk-llm"));
}

// ---- the live validator over HTTP ----

// Speaks just enough of the OpenAI model list: the status depends on the
// bearer key; a key named "hang" never gets an answer.
class FakeOpenAI : public QObject {
public:
    // Port 0 lets the system pick a free port. baseUrl reads that port back.
    FakeOpenAI()
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                // Parenting each socket to the fake destroys it together with the fake.
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onData(socket); });
            }
        });
    }
    QUrl baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort())); }

    QHash<QByteArray, int> statusByKey;
    std::vector<QByteArray> requestLines;
    std::vector<QByteArray> authorizations;

private:
    void onData(QTcpSocket* socket)
    {
        // readyRead may deliver a request in pieces, so data collects per socket until the blank
        // line that ends the headers.
        QByteArray& buffer = buffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        // Lines split on '\n' keep their '\r', which the trimmed() calls remove. The key is the
        // header value after "Bearer ": "Bearer ok" gives "ok".
        const QList<QByteArray> lines = buffer.left(buffer.indexOf("\r\n\r\n")).split('\n');
        requestLines.push_back(lines.first().trimmed());
        QByteArray key;
        for (const QByteArray& line : lines) {
            if (line.toLower().startsWith("authorization:")) {
                authorizations.push_back(line.mid(line.indexOf(':') + 1).trimmed());
                key = authorizations.back().mid(int(qstrlen("Bearer ")));
            }
        }
        // No reply at all, so the client runs into its transfer time-out.
        if (key == "hang")
            return;
        // Keys not in the table get a 500.
        const int status = statusByKey.value(key, 500);
        const QByteArray body = R"({"object":"list","data":[]})";
        // Connection: close plus the disconnect ends every exchange, so each check uses its own
        // connection.
        socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\n"
                      "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer server;
    QHash<QTcpSocket*, QByteArray> buffers;
};

// 200 and 204 are valid, 401 and 403 invalid, while 429, 503 and 404 are undetermined. The first
// request must be GET /v1/models carrying the bearer key.
TEST(LiveKeyValidatorTest, StatusDecidesTheResult)
{
    FakeOpenAI fake;
    fake.statusByKey = {{"ok", 200}, {"created", 204}, {"bad", 401}, {"denied", 403}, {"busy", 429}, {"down", 503},
                        {"missing", 404}};
    LiveKeyValidator validator(fake.baseUrl());
    const struct {
        const char* key;
        KeyValidationResult result;
    } cases[] = {
        {"ok", KeyValidationResult::valid},           {"created", KeyValidationResult::valid},
        {"bad", KeyValidationResult::invalid},        {"denied", KeyValidationResult::invalid},
        {"busy", KeyValidationResult::undetermined},  {"down", KeyValidationResult::undetermined},
        {"missing", KeyValidationResult::undetermined},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QCoro::waitFor(validator.validate(P::openai, QString::fromUtf8(c.key))), c.result) << c.key;

    ASSERT_FALSE(fake.requestLines.empty());
    EXPECT_EQ(fake.requestLines.front(), "GET /v1/models HTTP/1.1");
    EXPECT_EQ(fake.authorizations.front(), "Bearer ok");
}

TEST(LiveKeyValidatorTest, OtherProvidersAreNeverAskedAndTransportFailuresAreUndecided)
{
    FakeOpenAI fake;
    // The second argument is the transfer time-out that the "hang" case below runs into.
    LiveKeyValidator validator(fake.baseUrl(), 300);
    // A provider other than openai is answered undetermined with no request sent.
    EXPECT_EQ(QCoro::waitFor(validator.validate(P::anthropic, QStringLiteral("k"))), KeyValidationResult::undetermined);
    EXPECT_TRUE(fake.requestLines.empty());

    // No answer within the transfer time-out.
    EXPECT_EQ(QCoro::waitFor(validator.validate(P::openai, QStringLiteral("hang"))), KeyValidationResult::undetermined);

    // Nothing listening.
    QTcpServer closed;
    // Listening and then closing yields a port with nothing on it, so the connection is refused.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
    closed.close();
    LiveKeyValidator offline(url);
    EXPECT_EQ(QCoro::waitFor(offline.validate(P::openai, QStringLiteral("ok"))), KeyValidationResult::undetermined);
}

// End to end over HTTP: a 401 for the stored key and a 200 for the summary key make the summary
// key win.
TEST_F(OpenAIConflict, WholeLaunchAgainstTheFakeServer)
{
    FakeOpenAI fake;
    fake.statusByKey = {{"sk-stt", 401}, {"sk-llm", 200}};
    auto live = std::make_shared<LiveKeyValidator>(fake.baseUrl());
    QCoro::waitFor(ProviderKeyMigration::runValidationPhase(reader, store, live, defaults.get(), recorder()));
    EXPECT_EQ(events, (std::vector<Event>{{"openai", "llm_won_validated"}}));
    EXPECT_EQ(store->load(P::openai), QStringLiteral("sk-llm"));
    // The order of the authorization headers shows that the stored key is checked first.
    EXPECT_EQ(fake.authorizations, (std::vector<QByteArray>{"Bearer sk-stt", "Bearer sk-llm"}));
}

}  // namespace
