// The TEXT-TO-SPEECH card over a private speech engine (registry, cache,
// playback controller on a real PulseAudio server) and a real state.
#include "../../tts/SpeechEngineFixture.h"
#include "app/AppState.h"
#include "tts/ui/TTSVoicePickerViewModel.h"
#include "ui/settings/SettingsPageModel.h"
#include "ui/settings/VoiceSettingsModel.h"

#include <QDir>
#include <QFile>

namespace {

using wendle::test::waitUntil;

// A voice back end that lists the voices it is given.
class ListingProvider : public TTSProvider {
public:
    // Keeps the id it reports and the exact list, in the given order, that voices() hands back.
    ListingProvider(TTSProviderID id, QList<TTSVoice> voices) : m_id(id), m_voices(std::move(voices)) {}
    TTSProviderID id() const override { return m_id; }
    // Answers with an already-finished future, so a caller waiting on it gets the list at once.
    QFuture<QList<TTSVoice>> voices() override { return QtFuture::makeReadyFuture(m_voices); }
    // Each request gets a stream that is ended before it is returned, so nothing waits on
    // synthesis.
    std::shared_ptr<TTSEventStream> synthesize(const TTSRequest&) override
    {
        auto stream = std::make_shared<TTSEventStream>();
        stream->end();
        return stream;
    }

private:
    TTSProviderID m_id;
    QList<TTSVoice> m_voices;
};

// Builds a standard-tier en-US system voice whose display name is the id upper-cased, e.g. "alba"
// gives "ALBA".
TTSVoice systemVoiceNamed(const QString& id)
{
    return TTSVoice{id, TTSProviderID::system, id.toUpper(), QStringLiteral("en-US"), TTSVoice::QualityTier::standard};
}

class VoiceSettings : public SpeechEngineFixture {
protected:
    // Installs a system provider listing alba then bruno, so alba is the first system voice the
    // tests expect as the fallback. The state is pointed at the fixture's store so the card's
    // writes can be read back from it.
    void SetUp() override
    {
        SpeechEngineFixture::SetUp();
        registry.setProvider(TTSProviderID::system,
                             std::make_shared<ListingProvider>(TTSProviderID::system,
                                                               QList<TTSVoice>{systemVoiceNamed("alba"),
                                                                               systemVoiceNamed("bruno")}));
        AppState::Options options;
        options.store = &store;
        state = std::make_unique<AppState>(std::move(options));
    }

    std::unique_ptr<AppState> state;
};

// The card finds its voice asynchronously, hence the poll. The defaults shown (speed 1.0, mp3, an
// empty cache against a 500 MB limit) must come from fallbacks, not from values written to the
// store.
TEST_F(VoiceSettings, FirstShowingTakesTheSystemsFirstVoiceAndWritesNothing)
{
    VoiceSettingsModel card(*state, target);
    ASSERT_TRUE(waitUntil([&] { return card.voice().id == "alba"; }));
    EXPECT_DOUBLE_EQ(card.speed(), 1.0);
    EXPECT_EQ(card.format(), "mp3");
    EXPECT_EQ(card.cacheText(), "0 MB of 500 MB");
    for (const char* key : {"tts.defaultProviderID", "tts.defaultVoiceID", "tts.defaultSpeed", "tts.defaultExportFormat"})
        EXPECT_FALSE(store.contains(key)) << key;
}

// Three cards in turn over one state: a stored system voice is shown as is, and an unknown
// provider and voice fall back to alba. A provider whose list is empty leaves the built-in default
// voice.
TEST_F(VoiceSettings, ShowsTheStoredVoiceAndFallsBackWhereTheStoreNamesNone)
{
    store.setString("tts.defaultProviderID", "system");
    store.setString("tts.defaultVoiceID", "bruno");
    VoiceSettingsModel stored(*state, target);
    ASSERT_TRUE(waitUntil([&] { return stored.voice().id == "bruno"; }));

    store.setString("tts.defaultProviderID", "nobody");
    store.setString("tts.defaultVoiceID", "gone");
    VoiceSettingsModel fallback(*state, target);
    ASSERT_TRUE(waitUntil([&] { return fallback.voice().id == "alba"; }));

    // A cloud back end that lists nothing leaves the system's default voice.
    store.setString("tts.defaultProviderID", "elevenlabs");
    registry.setProvider(TTSProviderID::elevenLabs, std::make_shared<ListingProvider>(TTSProviderID::elevenLabs, QList<TTSVoice>{}));
    VoiceSettingsModel empty(*state, target);
    // The predicate never holds, so this only waits 100 ms for the lookup to settle before
    // checking that nothing replaced the default.
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(empty.voice(), SystemVoiceProvider::staticDefaultVoice());
}

TEST_F(VoiceSettings, ChoicesGoThroughTheSpeechPreferences)
{
    VoiceSettingsModel card(*state, target);
    ASSERT_TRUE(waitUntil([&] { return card.voice().id == "alba"; }));
    card.chooseSpeed(1.25);
    card.chooseFormat("wav");
    // The format is read back below as wav, so this second choice must leave the earlier one in
    // place.
    card.chooseFormat("ogg");
    // The menu offers the voices once the catalogue has listed them.
    auto* picker = static_cast<TTSVoicePickerViewModel*>(card.picker());
    // Choosing is retried inside the poll because bruno can only be picked once warming has listed
    // the system voices.
    picker->warmAll();
    ASSERT_TRUE(waitUntil([&] {
        picker->choose("system", "bruno");
        return card.voice().id == "bruno";
    }));

    // Opening the same database file anew checks that every choice reached disk.
    const DefaultsStore reopened(wendle::test::scratchDir() + QStringLiteral("/defaults.sqlite"));
    EXPECT_EQ(reopened.number("tts.defaultSpeed"), 1.25);
    EXPECT_EQ(reopened.string("tts.defaultExportFormat"), "wav");
    EXPECT_EQ(reopened.string("tts.defaultProviderID"), "system");
    EXPECT_EQ(reopened.string("tts.defaultVoiceID"), "bruno");
    EXPECT_DOUBLE_EQ(controller->speed(), 1.25);
    EXPECT_EQ(controller->voice().id, "bruno");
    EXPECT_EQ(card.format(), "wav");
}

TEST_F(VoiceSettings, PreviewSpeaksWithTheShownVoiceAtTheStoredSpeed)
{
    store.setDouble("tts.defaultSpeed", 0);
    VoiceSettingsModel card(*state, target);
    ASSERT_TRUE(waitUntil([&] { return card.voice().id == "alba"; }));
    EXPECT_DOUBLE_EQ(card.speed(), 1.0);
    controller->setSpeed(2.0);
    card.preview();
    EXPECT_EQ(controller->voice().id, "alba");
    EXPECT_DOUBLE_EQ(controller->speed(), 1.0);
}

// A 2,500,000-byte file against a 2,000,000,000-byte limit reads "3 MB of 2 GB", so sizes use
// decimal units and 2.5 MB rounds up. After clearing, the text shows zero at once while the files
// go later, hence the poll on the cache.
TEST_F(VoiceSettings, ClearCacheShowsZeroAtOnceAndEmptiesTheFolder)
{
    const QString folder = wendle::test::scratchDir() + QStringLiteral("/cache");
    QDir().mkpath(folder);
    QFile cached(folder + "/sample.mp3");
    ASSERT_TRUE(cached.open(QIODevice::WriteOnly));
    cached.write(QByteArray(2'500'000, 'a'));
    cached.close();
    store.setInteger("tts.cacheMaxBytes", 2'000'000'000);
    VoiceSettingsModel card(*state, target);
    EXPECT_EQ(card.cacheText(), "3 MB of 2 GB");
    card.clearCache();
    EXPECT_EQ(card.cacheText(), "0 MB of 2 GB");
    EXPECT_TRUE(waitUntil([&] { return cache.totalBytes() == 0; }));
}

// The page model and the card share the state; opening speech settings moves the page from Voice
// to Speech without leaving a pending focus.
TEST_F(VoiceSettings, OpenSpeechSendsThePageToTheSpeechTab)
{
    SettingsPageModel page(*state, {});
    page.setSelectedTab("Voice");
    VoiceSettingsModel card(*state, target);
    card.openSpeech();
    EXPECT_EQ(page.selectedTab(), "Speech");
    EXPECT_FALSE(state->pendingSettingsFocus().has_value());
}

}  // namespace
