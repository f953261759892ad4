/*
 * Tests voice resolution, the controller's hydration from stored defaults, the committing of
 * voice, speed and format choices with their telemetry, and the voice catalogue's caching.
 * VoiceResolver is checked with plain tables. SpeechSettingsTest registers two ListingProviders,
 * for system and cartesia, and marks only cartesia as keyed; it does both before the base SetUp
 * builds the controller and the settings target over them. The hydration tests point target.store
 * at a store of their own and set the cache cap to a sentinel. Because hydration may finish later,
 * they wait for the cap to change before checking the voice, speed and cap.
 */
#include "tts/VoiceResolver.h"
#include "tts/playback/TTSDefaults.h"
#include "tts/playback/TTSPlaybackController.h"
#include "tts/playback/TTSVoiceCatalog.h"

#include "ScriptedProvider.h"
#include "SpeechEngineFixture.h"
#include "app/DefaultsStore.h"
#include "base/WendleLog.h"
#include "support/TestSupport.h"
#include "tts/TTSAudioCache.h"
#include "tts/providers/SystemVoiceProvider.h"
#include "tts/providers/TTSEngineRegistry.h"

#include <gtest/gtest.h>

using wendle::test::waitUntil;

namespace {

// Builds a standard-tier voice with no language. TTSVoice takes its fields in the order id,
// provider, name, language, tier.
TTSVoice voice(TTSProviderID provider, const QString& id, const QString& name)
{
    return TTSVoice{id, provider, name, std::nullopt, TTSVoice::QualityTier::standard};
}

// A provider whose voice list is given and which counts its list requests.
class ListingProvider : public ScriptedProvider {
public:
    // The audio and format given to ScriptedProvider are placeholders: these tests only read the
    // voice list.
    ListingProvider(TTSProviderID id, QList<TTSVoice> list) : ScriptedProvider(id, {}, TTSAudioFormat::mp3), m_list(list) {}
    // Hands back a future that has already finished, so the catalogue gets the list at once. Each
    // call is counted, so a test can tell whether the catalogue fetched again or reused its cached
    // list.
    QFuture<QList<TTSVoice>> voices() override
    {
        ++listings;
        return QtFuture::makeReadyFuture(m_list);
    }
    int listings = 0;

private:
    QList<TTSVoice> m_list;
};

}  // namespace

TEST(VoiceResolver, resolutionTable)
{
    const QList<TTSVoice> voices{voice(TTSProviderID::cartesia, "c1", "Cloudy"),
                                 voice(TTSProviderID::elevenLabs, "abc", "Eleven"),
                                 voice(TTSProviderID::system, "gmw/en-US", "English (America)"),
                                 voice(TTSProviderID::system, "sys2", "Samantha"),
                                 voice(TTSProviderID::groq, "xyz", "Groq X")};
    // Each case pairs a requested string with the id of the voice it must resolve to.
    struct Case {
        const char* requested;
        const char* expectedId;
    };
    // "Provider:id" matches the provider name in any case, but the id must match exactly:
    // "elevenlabs:ABC" falls back to gmw/en-US. A bare name matches in any case ("SAMANTHA" gives
    // sys2). An unknown provider prefix still matches by id ("nope:xyz") or by name ("nope:groq
    // x"). Anything else falls back to gmw/en-US.
    for (const Case& c : {Case{"ElevenLabs:abc", "abc"}, Case{"elevenlabs:ABC", "gmw/en-US"},
                          Case{"SAMANTHA", "sys2"}, Case{"nope:xyz", "xyz"}, Case{"nope:groq x", "xyz"},
                          Case{"gmw/en-US", "gmw/en-US"}, Case{"unknown", "gmw/en-US"}, Case{"cartesia:c1", "c1"}}) {
        const auto resolved = VoiceResolver::resolve(QString::fromUtf8(c.requested), voices);
        ASSERT_TRUE(resolved) << c.requested;
        EXPECT_EQ(resolved->id, QString::fromUtf8(c.expectedId)) << c.requested;
    }
    // With no system voice listed, an unmatched request takes the first voice, here the groq voice
    // "g".
    const QList<TTSVoice> cloudOnly{voice(TTSProviderID::groq, "g", "G"), voice(TTSProviderID::cartesia, "c", "C")};
    EXPECT_EQ(VoiceResolver::resolve(QStringLiteral("zzz"), cloudOnly)->id, QStringLiteral("g"));
    // An empty list resolves to nothing rather than to a made-up voice.
    EXPECT_FALSE(VoiceResolver::resolve(QStringLiteral("x"), {}));
}

// Without a stored choice the default is the voice the system speaks with
// (English on a C locale), not whichever voice the list happens to start with.
TEST(VoiceResolver, storedOrDefaultTable)
{
    const TTSVoice afrikaans = voice(TTSProviderID::system, "gmw/af", "Afrikaans");
    const TTSVoice english = voice(TTSProviderID::system, "gmw/en-US", "English (America)");
    const TTSVoice welsh = voice(TTSProviderID::system, "cel/cy", "Welsh");
    const TTSVoice cloudy = voice(TTSProviderID::cartesia, "c1", "Cloudy");
    // The third argument to storedOrDefault is the system default, here english. The stored id
    // wins when it is listed. Otherwise the default is used if it is listed, and failing that the
    // list's first voice. An empty list still yields the default, even though it appears nowhere.
    const struct {
        const char* name;
        QString stored;
        QList<TTSVoice> voices;
        TTSVoice expected;
    } cases[] = {
        {"stored voice", "cel/cy", {afrikaans, english, welsh}, welsh},
        {"nothing stored: the system's default", "", {afrikaans, english, welsh}, english},
        {"stored voice gone: the system's default", "gone", {afrikaans, english, welsh}, english},
        {"default not listed: the first", "", {afrikaans, welsh}, afrikaans},
        {"a cloud list: its first", "", {cloudy}, cloudy},
        {"empty list: the system's default", "", {}, english},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VoiceResolver::storedOrDefault(c.stored, c.voices, english), c.expected) << c.name;
}

class SpeechSettingsTest : public SpeechEngineFixture {
protected:
    void SetUp() override
    {
        // The catalogue's key check reads `keyed`, and the base SetUp builds the controller over
        // the registry. So both must be filled before SpeechEngineFixture::SetUp runs.
        keyed = {TTSProviderID::cartesia};
        registry.setProvider(TTSProviderID::system, system);
        registry.setProvider(TTSProviderID::cartesia, cartesia);
        SpeechEngineFixture::SetUp();
    }

    // Neither s1 nor s2 is SystemVoiceProvider's static default voice. A first launch therefore
    // takes the first listed voice, s1, as the hydration table expects.
    std::shared_ptr<ListingProvider> system = std::make_shared<ListingProvider>(
        TTSProviderID::system, QList<TTSVoice>{voice(TTSProviderID::system, "s1", "First"),
                                               voice(TTSProviderID::system, "s2", "Second")});
    std::shared_ptr<ListingProvider> cartesia = std::make_shared<ListingProvider>(
        TTSProviderID::cartesia, QList<TTSVoice>{voice(TTSProviderID::cartesia, "c1", "Cloudy")});
};

// A speed of -1 falls back to 1.0, and the cap defaults to 500,000,000 bytes. The "SYSTEM"
// provider string doesn't parse, so it is treated as system. Groq has no key and no provider, so
// its voice becomes SystemVoiceProvider's static default, which the "default" placeholder stands
// for.
TEST_F(SpeechSettingsTest, hydrationTable)
{
    struct Case {
        const char* name;
        QVariantMap stored;
        const char* expectedVoice;
        double expectedSpeed;
        qint64 expectedCap;
    };
    const QList<Case> cases{
        {"first launch", {}, "s1", 1.0, 500'000'000},
        {"stored system voice", {{"tts.defaultProviderID", "system"}, {"tts.defaultVoiceID", "s2"}, {"tts.defaultSpeed", 1.5},
                                 {"tts.cacheMaxBytes", 1}},
         "s2", 1.5, 1},
        {"unknown voice id takes the first", {{"tts.defaultVoiceID", "gone"}, {"tts.defaultSpeed", -1}}, "s1", 1.0,
         500'000'000},
        {"cloud provider", {{"tts.defaultProviderID", "cartesia"}, {"tts.defaultVoiceID", "c1"}}, "c1", 1.0, 500'000'000},
        {"unparsable provider counts as system", {{"tts.defaultProviderID", "SYSTEM"}, {"tts.defaultVoiceID", "s2"}},
         "s2", 1.0, 500'000'000},
        {"provider without voices falls back to the default voice", {{"tts.defaultProviderID", "groq"}},
         "default", 1.0, 500'000'000},
    };
    for (const Case& c : cases) {
        // Each case gets a store file named after the case, so values stored for one case are not
        // read by another.
        DefaultsStore local(wendle::test::scratchDir() + QStringLiteral("/") + QString::fromUtf8(c.name) + ".sqlite");
        for (auto it = c.stored.begin(); it != c.stored.end(); ++it) {
            // Strings are stored as strings. Every other value, including the integer cap of 1, is
            // stored through setDouble.
            if (it.value().typeId() == QMetaType::QString)
                local.setString(it.key(), it.value().toString());
            else
                local.setDouble(it.key(), it.value().toDouble());
        }
        // The fixture's own store is not consulted from here on; hydration reads only the case's
        // store.
        target.store = &local;
        // 42 is a sentinel. Every case expects a different cap, so the cap leaving 42 shows that
        // hydration has applied its results.
        cache.setMaxBytes(42);
        TTSDefaults::hydrateController(target);
        // Waits up to 30 seconds, because hydration may finish only after the voice lists arrive.
        ASSERT_TRUE(waitUntil([&] { return cache.maxBytes() != 42; }, std::chrono::seconds(30))) << c.name;
        // "default" in the table stands for whatever id SystemVoiceProvider::staticDefaultVoice
        // reports.
        const QString expected = QString::fromUtf8(c.expectedVoice) == QStringLiteral("default")
            ? SystemVoiceProvider::staticDefaultVoice().id
            : QString::fromUtf8(c.expectedVoice);
        EXPECT_EQ(controller->voice().id, expected) << c.name;
        EXPECT_DOUBLE_EQ(controller->speed(), c.expectedSpeed) << c.name;
        EXPECT_EQ(cache.maxBytes(), c.expectedCap) << c.name;
        // The stored voice id must be exactly what the case wrote, or absent if it wrote none.
        // This proves the resolved voice is never written back.
        EXPECT_EQ(local.string("tts.defaultVoiceID"), c.stored.contains("tts.defaultVoiceID")
                                                          ? std::optional<QString>(c.stored.value("tts.defaultVoiceID").toString())
                                                          : std::nullopt)
            << "hydration wrote the store back";
    }
    // Hydration applies stored choices silently: no telemetry event is raised for any case.
    EXPECT_TRUE(events.isEmpty());
}

// A first launch on a system whose voice list starts with another language
// speaks, and shows, the engine's own default voice.
TEST_F(SpeechSettingsTest, aFirstLaunchTakesTheSystemsDefaultVoiceWhereverItIsListed)
{
    const TTSVoice systemDefault = SystemVoiceProvider::staticDefaultVoice();
    // The target and controller hold a pointer to this registry, so replacing the system provider
    // after SetUp takes effect. The default is listed second, behind Afrikaans.
    registry.setProvider(TTSProviderID::system,
                         std::make_shared<ListingProvider>(
                             TTSProviderID::system,
                             QList<TTSVoice>{voice(TTSProviderID::system, "gmw/af", "Afrikaans"), systemDefault}));
    // The same 42 sentinel as in the hydration table marks when hydration is done.
    cache.setMaxBytes(42);
    TTSDefaults::hydrateController(target);
    ASSERT_TRUE(waitUntil([&] { return cache.maxBytes() != 42; }, std::chrono::seconds(30)));
    EXPECT_EQ(controller->voice().id, systemDefault.id);
}

TEST_F(SpeechSettingsTest, commitsStoreApplyAndReportRealChanges)
{
    const TTSVoice cloudy = voice(TTSProviderID::cartesia, "c1", "Cloudy");
    // The controller starts on some other voice, so this commit is a real change and reports
    // tts_voice_changed.
    TTSPreferences::commitVoice(target, cloudy);
    TTSVoice renamed = cloudy;
    renamed.displayName = QStringLiteral("Renamed");
    TTSPreferences::commitVoice(target, renamed);  // same id and provider: no event
    EXPECT_EQ(store.string("tts.defaultProviderID"), QStringLiteral("cartesia"));
    EXPECT_EQ(store.string("tts.defaultVoiceID"), QStringLiteral("c1"));
    // The controller takes the renamed copy even though no event was raised.
    EXPECT_EQ(controller->voice(), renamed);

    TTSPreferences::commitSpeed(target, 1.0005);  // under a thousandth: stored, applied, not reported
    EXPECT_DOUBLE_EQ(*store.number("tts.defaultSpeed"), 1.0005);
    // A change of 0.25 exceeds a thousandth, so this commit is reported.
    TTSPreferences::commitSpeed(target, 1.25);

    TTSPreferences::commitFormat(target, TTSAudioFormat::mp3);  // the default already: not reported
    TTSPreferences::commitFormat(target, TTSAudioFormat::wav);
    EXPECT_EQ(TTSPreferences::storedFormat(store), TTSAudioFormat::wav);

    // Exactly three events, in this order: one voice, one speed and one format change.
    QStringList names;
    for (const auto& [name, properties] : events)
        names << name;
    EXPECT_EQ(names, (QStringList{"tts_voice_changed", "tts_speed_changed", "tts_format_changed"}));
    EXPECT_EQ(events[0].second.value("to_provider").toString(), QStringLiteral("cartesia"));
    EXPECT_EQ(events[1].second.value("to_speed").toDouble(), 1.25);
    EXPECT_EQ(events[2].second.value("from_format").toString(), QStringLiteral("mp3"));
    EXPECT_EQ(events[2].second.value("to_format").toString(), QStringLiteral("wav"));
}

TEST_F(SpeechSettingsTest, catalogueFetchesEachProviderOnce)
{
    // Two warmAll calls in a row must not start a second fetch for a provider that is still
    // listing or already cached.
    catalog.warmAll();
    catalog.warmAll();
    // Five entries, one for each provider id, including providers with no key.
    ASSERT_TRUE(waitUntil([&] { return catalog.voicesByProvider().size() == 5; }));
    EXPECT_EQ(system->listings, 1);
    EXPECT_EQ(cartesia->listings, 1);
    // Providers without a key get an empty entry at once.
    EXPECT_EQ(catalog.voices(TTSProviderID::groq), QList<TTSVoice>());
    EXPECT_EQ(catalog.voices(TTSProviderID::cartesia)->size(), 1);
    // invalidate drops only cartesia's entry. The next warmAll therefore lists cartesia again and
    // leaves system on its cached list.
    catalog.invalidate(TTSProviderID::cartesia);
    EXPECT_FALSE(catalog.voices(TTSProviderID::cartesia));
    catalog.warmAll();
    ASSERT_TRUE(waitUntil([&] { return catalog.voices(TTSProviderID::cartesia).has_value(); }));
    EXPECT_EQ(cartesia->listings, 2);
    EXPECT_EQ(system->listings, 1);
}
