// The keychain's in-process store and the provider key store on top of it.
#include "app/CanonicalProvider.h"
#include "app/Keychain.h"
#include "app/ProviderCredentialStore.h"
#include "app/ProviderKeyPresence.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using namespace Keychain;

// Builds a generic-password query. An invalid QVariant leaves that attribute out entirely, which
// is how the table at the bottom of this file produces a missing service or a missing account.
Query item(const QVariant& service, const QVariant& account)
{
    Query query{{Attribute::itemClass, Value::genericPassword}};
    if (service.isValid())
        query.insert(Attribute::service, service);
    if (account.isValid())
        query.insert(Attribute::account, account);
    return query;
}

// Takes the query by value, so the caller's query keeps no value data and can still be used to
// read, update or remove the same item.
Query withValue(Query query, const QByteArray& value)
{
    query.insert(Attribute::valueData, value);
    return query;
}

// Maps every status other than success to nullopt. On failure copyMatching leaves the result
// alone, so the empty optional it starts with is what comes back.
std::optional<QByteArray> read(const Query& query)
{
    std::optional<QByteArray> result;
    return copyMatching(query, &result) == StatusCode::success ? result : std::nullopt;
}

// The backend is chosen through a free function that all tests here share, so each test selects
// the memory store before it runs.
class MemoryKeychain : public ::testing::Test {
protected:
    void SetUp() override { useBackend(KeychainBackend::memory); }
};

// Switches to the Secret Service and back, ending on memory so that the rest of the test keeps the
// backend this fixture relies on.
TEST_F(MemoryKeychain, SecretServiceIsTheBackendUntilMemoryIsChosenExplicitly)
{
    useBackend(KeychainBackend::secretService);
    EXPECT_EQ(backend(), KeychainBackend::secretService);
    useBackend(KeychainBackend::memory);
    EXPECT_EQ(backend(), KeychainBackend::memory);
}

// Walks one item through its statuses: update before add, a first add, a duplicate add, updates,
// and remove twice.
TEST_F(MemoryKeychain, AddUpdateDeleteStatuses)
{
    const Query query = item(QStringLiteral("svc"), QStringLiteral("acct"));

    // Update never creates, even with value data.
    EXPECT_EQ(update(query, {{Attribute::valueData, QByteArray("v")}}), StatusCode::itemNotFound);
    // The failed update must not have left an item behind.
    EXPECT_FALSE(read(query).has_value());

    EXPECT_EQ(add(withValue(query, "first")), StatusCode::success);
    // A second add for the same service and account is refused with duplicateItem, and the first
    // value is kept, as the read below checks.
    EXPECT_EQ(add(withValue(query, "second")), StatusCode::duplicateItem);
    EXPECT_EQ(read(query), QByteArray("first"));

    // Attributes without value data change nothing but succeed.
    EXPECT_EQ(update(query, {{Attribute::accessible, Value::accessibleWhenUnlocked}}), StatusCode::success);
    EXPECT_EQ(read(query), QByteArray("first"));
    EXPECT_EQ(update(query, {{Attribute::valueData, QByteArray("third")}}), StatusCode::success);
    EXPECT_EQ(read(query), QByteArray("third"));

    // Removing a missing item reports itemNotFound. The provider store's remove further down
    // reports success in that case.
    EXPECT_EQ(remove(query), StatusCode::success);
    EXPECT_EQ(remove(query), StatusCode::itemNotFound);
}

// Fills the out-parameter first, so the test can tell "left alone" apart from "reset to empty".
TEST_F(MemoryKeychain, ReadLeavesTheResultAloneWhenNothingMatches)
{
    std::optional<QByteArray> result = QByteArray("untouched");
    EXPECT_EQ(copyMatching(item(QStringLiteral("none"), QStringLiteral("none")), &result), StatusCode::itemNotFound);
    EXPECT_EQ(result, QByteArray("untouched"));
}

// The store answers with the value bytes even when the query asks for attributes or names another
// item class. Matching here goes by service and account only.
TEST_F(MemoryKeychain, ReadReturnsTheBytesWhateverTheQueryAsksFor)
{
    const Query query = item(QStringLiteral("svc"), QStringLiteral("attrs"));
    ASSERT_EQ(add(withValue(query, "bytes")), StatusCode::success);
    Query asksForAttributes = query;
    asksForAttributes.insert(QStringLiteral("returnAttributes"), true);
    asksForAttributes.insert(Attribute::itemClass, QStringLiteral("internetPassword"));
    EXPECT_EQ(read(asksForAttributes), QByteArray("bytes"));
}

// An add with no bytes, or with a text value instead of bytes, still reports success, but a later
// read finds nothing.
TEST_F(MemoryKeychain, AddWithoutValueDataSucceedsButStoresNothing)
{
    const Query query = item(QStringLiteral("svc"), QStringLiteral("novalue"));
    EXPECT_EQ(add(query), StatusCode::success);
    EXPECT_FALSE(read(query).has_value());
    // A value that is not bytes counts as none.
    Query textValue = query;
    textValue.insert(Attribute::valueData, QStringLiteral("text, not bytes"));
    EXPECT_EQ(add(textValue), StatusCode::success);
    EXPECT_FALSE(read(query).has_value());
}

// Each row stores under one form of service and account and reads back under another. For example,
// a service of 42 is not text, so it is treated as "" and read back with service "".
TEST_F(MemoryKeychain, MissingEmptyAndNonTextServiceOrAccountAddressTheSameEntry)
{
    struct Case {
        const char* name;
        QVariant storedService, storedAccount, readService, readAccount;
    };
    const Case cases[] = {
        {"missing service = empty service", QVariant(), QStringLiteral("a"), QString(""), QStringLiteral("a")},
        {"missing account = empty account", QStringLiteral("s"), QVariant(), QStringLiteral("s"), QString("")},
        {"non-text service = empty service", 42, QStringLiteral("b"), QString(""), QStringLiteral("b")},
    };
    // Each row removes its item through the read address. The success status proves that the
    // stored item and the read address are one entry.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Query stored = item(c.storedService, c.storedAccount);
        ASSERT_EQ(add(withValue(stored, "v")), StatusCode::success);
        EXPECT_EQ(read(item(c.readService, c.readAccount)), QByteArray("v"));
        EXPECT_EQ(remove(item(c.readService, c.readAccount)), StatusCode::success);
    }
}

// Service and account are kept apart so that plain concatenation cannot alias two different pairs.
TEST_F(MemoryKeychain, ServiceAndAccountCannotCollideThroughTheSeparator)
{
    // "a" + "bc" and "ab" + "c" are different items.
    ASSERT_EQ(add(withValue(item(QStringLiteral("a"), QStringLiteral("bc")), "one")), StatusCode::success);
    // This add succeeds instead of returning duplicateItem, so ("ab","c") is a different key from
    // ("a","bc").
    EXPECT_EQ(add(withValue(item(QStringLiteral("ab"), QStringLiteral("c")), "two")), StatusCode::success);
    EXPECT_EQ(read(item(QStringLiteral("a"), QStringLiteral("bc"))), QByteArray("one"));
}

// Eight threads add the same item at once with different values. The store must let exactly one
// add succeed and refuse the rest as duplicates.
TEST_F(MemoryKeychain, ConcurrentAddsOfOneItemLetExactlyOneWin)
{
    const Query query = item(QStringLiteral("race"), QStringLiteral("acct"));
    std::vector<std::thread> threads;
    std::atomic<int> successes{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            // Thread i writes its own number, so any of 0 to 7 may win. Only that some value is
            // stored gets checked.
            if (add(withValue(query, QByteArray::number(i))) == StatusCode::success)
                ++successes;
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(successes.load(), 1);
    EXPECT_TRUE(read(query).has_value());
}

// ---- provider keys ----

TEST(CanonicalProviderTest, RawValuesRoundTripAndOtherTextGivesNone)
{
    // The order of all() must match this list. Both the telemetry order and index i below depend
    // on it.
    const QStringList expected{"openai", "anthropic", "openrouter", "deepgram", "elevenlabs", "groq", "assemblyai",
                               "xai", "mistral", "cohere", "speechmatics", "qwen", "soniox", "cartesia"};
    ASSERT_EQ(CanonicalProviders::all().size(), size_t(expected.size()));
    for (int i = 0; i < expected.size(); ++i) {
        const CanonicalProvider provider = CanonicalProviders::all()[size_t(i)];
        EXPECT_EQ(CanonicalProviders::rawValue(provider), expected[i]);
        EXPECT_EQ(CanonicalProviders::fromRawValue(expected[i]), provider);
    }
    // fromRawValue needs an exact match. Different case, an unlisted name, empty text and a
    // leading space all give none.
    for (const char* text : {"OpenAI", "gemini", "", " openai"})
        EXPECT_FALSE(CanonicalProviders::fromRawValue(QString::fromUtf8(text)).has_value()) << text;
}

// Provider-key tests run on the memory keychain. SetUp also waits for key presence to be loaded
// before any test asks hasKey.
class ProviderKeys : public MemoryKeychain {
protected:
    void SetUp() override
    {
        MemoryKeychain::SetUp();
        // Key presence is answered from what was read once, as after a launch.
        ProviderKeyPresence::shared().refresh();
        // Setup fails if presence never becomes known, instead of letting hasKey answer before the
        // first read finishes.
        ASSERT_TRUE(wendle::test::waitUntil([] { return ProviderKeyPresence::shared().known().has_value(); }));
    }

    // The live provider store, writing through the Keychain functions onto whatever backend the
    // fixture chose.
    LiveUnifiedKeyStore store;
};

TEST_F(ProviderKeys, ItemIsAGenericPasswordUnderTheProvidersService)
{
    // A key saved for openai must land in service "com.wendle.providers" under account
    // "openai-api-key".
    ASSERT_TRUE(store.save(QStringLiteral("sk-1"), CanonicalProvider::openai));
    EXPECT_EQ(read(item(QStringLiteral("com.wendle.providers"), QStringLiteral("openai-api-key"))),
              QByteArray("sk-1"));
}

// load returns the text exactly as saved. loadKey trims it and gives none when only white space is
// left, and hasKey follows loadKey.
TEST_F(ProviderKeys, LoadKeepsTheKeyAsSavedAndLoadKeyTrimsIt)
{
    struct Case {
        const char* saved;
        std::optional<QString> loadKey;
        bool hasKey;
    };
    const Case cases[] = {
        {"  sk-abc\n", QStringLiteral("sk-abc"), true},
        {" \t\n ", std::nullopt, false},
        {"", std::nullopt, false},
        {"plain", QStringLiteral("plain"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved);
        const QString saved = QString::fromUtf8(c.saved);
        // Every row saves over the previous row's elevenlabs key. Presence was read once in SetUp,
        // so hasKey following each save shows that save updates presence too.
        ASSERT_TRUE(store.save(saved, CanonicalProvider::elevenlabs));
        EXPECT_EQ(store.load(CanonicalProvider::elevenlabs), saved);
        EXPECT_EQ(ProviderCredentialStore::loadKey(CanonicalProvider::elevenlabs), c.loadKey);
        EXPECT_EQ(ProviderKeychain::hasKey(TTSProviderID::elevenLabs), c.hasKey);
    }
}

// A second save for groq replaces its value, while deepgram's separate item stays "dg".
TEST_F(ProviderKeys, SaveCreatesThenReplacesInPlaceAndProvidersNeverShareAnItem)
{
    ASSERT_TRUE(store.save(QStringLiteral("dg"), CanonicalProvider::deepgram));
    ASSERT_TRUE(store.save(QStringLiteral("groq-1"), CanonicalProvider::groq));
    ASSERT_TRUE(store.save(QStringLiteral("groq-2"), CanonicalProvider::groq));
    EXPECT_EQ(store.load(CanonicalProvider::groq), QStringLiteral("groq-2"));
    EXPECT_EQ(store.load(CanonicalProvider::deepgram), QStringLiteral("dg"));
}

// Unlike Keychain::remove, the provider store reports success when nothing is left to delete.
TEST_F(ProviderKeys, DeleteSucceedsTwice)
{
    ASSERT_TRUE(store.save(QStringLiteral("k"), CanonicalProvider::soniox));
    EXPECT_TRUE(store.remove(CanonicalProvider::soniox));
    EXPECT_TRUE(store.remove(CanonicalProvider::soniox));
    EXPECT_FALSE(store.load(CanonicalProvider::soniox).has_value());
}

// The bytes are written straight through add, bypassing save. Bytes that are not valid UTF-8 read
// as no key from both load and loadKey.
TEST_F(ProviderKeys, BytesThatAreNotUtf8ReadAsNoKey)
{
    ASSERT_EQ(add(withValue(item(QStringLiteral("com.wendle.providers"), QStringLiteral("qwen-api-key")),
                            QByteArray("\xff\xfe bad"))),
              StatusCode::success);
    EXPECT_FALSE(store.load(CanonicalProvider::qwen).has_value());
    EXPECT_FALSE(ProviderCredentialStore::loadKey(CanonicalProvider::qwen).has_value());
}

// Each voice provider reports no key until its canonical provider's key is saved. The system voice
// has no provider key, so it reports none.
TEST_F(ProviderKeys, VoiceProvidersMapToTheirKeysAndTheSystemVoiceHasNone)
{
    struct Case {
        TTSProviderID voice;
        CanonicalProvider provider;
    };
    const Case cases[] = {{TTSProviderID::elevenLabs, CanonicalProvider::elevenlabs},
                          {TTSProviderID::deepgram, CanonicalProvider::deepgram},
                          {TTSProviderID::groq, CanonicalProvider::groq},
                          {TTSProviderID::cartesia, CanonicalProvider::cartesia}};
    for (const Case& c : cases) {
        SCOPED_TRACE(TTSProviderIDs::rawValue(c.voice).toStdString());
        EXPECT_FALSE(ProviderKeychain::hasKey(c.voice));
        ASSERT_TRUE(store.save(QStringLiteral("key"), c.provider));
        EXPECT_TRUE(ProviderKeychain::hasKey(c.voice));
    }
    EXPECT_FALSE(ProviderKeychain::hasKey(TTSProviderID::system));
}

}  // namespace
