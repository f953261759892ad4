/*
 * Tests the plain TTS records: parsing provider ids from raw strings, a request's cache key and
 * equality, source identity and hashing, each provider error's telemetry code, user-facing text
 * and transience, and a voice's JSON round trip along with the JSON it refuses.
 */
#include "tts/records/TTSProviderError.h"
#include "tts/records/TTSRequest.h"
#include "tts/records/TTSSource.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// A voice with no language tag and standard tier, enough for key and JSON cases.
TTSVoice voice(TTSProviderID provider, const QString& id, const QString& name = QStringLiteral("Voice"))
{
    return TTSVoice{id, provider, name, std::nullopt, TTSVoice::QualityTier::standard};
}

}  // namespace

TEST(TTSRecords, providerRawValuesParseExactly)
{
    EXPECT_EQ(TTSProviderIDs::fromRawValue(QStringLiteral("elevenlabs")), TTSProviderID::elevenLabs);
    // Parsing is exact: case variants, the empty string and unknown names all give no value.
    for (const char* text : {"ElevenLabs", "SYSTEM", "", "openai"})
        EXPECT_FALSE(TTSProviderIDs::fromRawValue(QString::fromUtf8(text))) << text;
}

TEST(TTSRecords, cacheKeyJoinsProviderVoiceFormatSpeedAndText)
{
    struct Case {
        double speed;
        const char* expected;
    };
    // Whole speeds print with ".0", so 1 gives "1.0" and 2 gives "2.0". Other speeds print as
    // their shortest decimal, so 1.1 gives "1.1" and 0.75 gives "0.75". The text goes last, colons
    // and all.
    for (const Case& c : {Case{1.25, "cartesia:abc:mp3:1.25:x:y"}, Case{1, "cartesia:abc:mp3:1.0:x:y"},
                          Case{2, "cartesia:abc:mp3:2.0:x:y"}, Case{0.75, "cartesia:abc:mp3:0.75:x:y"},
                          Case{1.1, "cartesia:abc:mp3:1.1:x:y"}}) {
        const TTSRequest request{QStringLiteral("x:y"), voice(TTSProviderID::cartesia, QStringLiteral("abc")), c.speed,
                                 TTSAudioFormat::mp3};
        EXPECT_EQ(request.cacheKey(), QString::fromUtf8(c.expected));
    }
}

TEST(TTSRecords, displayNameTakesPartInEqualityButNotInTheCacheKey)
{
    TTSRequest a{QStringLiteral("Hi"), voice(TTSProviderID::system, QStringLiteral("gmw/en-US"), QStringLiteral("A")),
                 1.0, TTSAudioFormat::m4a};
    TTSRequest b = a;
    b.voice.displayName = QStringLiteral("B");
    // The key ignores the display name, but equality compares it, so a renamed voice still hits
    // the cache.
    EXPECT_EQ(a.cacheKey(), b.cacheKey());
    EXPECT_NE(a, b);
    EXPECT_EQ(a.cacheKey(), QStringLiteral("system:gmw/en-US:m4a:1.0:Hi"));
}

TEST(TTSRecords, sourcesCompareByKindAndIdOnly)
{
    const TTSSource a{TTSSource::Kind::note, QStringLiteral("n1"), QStringLiteral("Old title")};
    const TTSSource b{TTSSource::Kind::note, QStringLiteral("n1"), QStringLiteral("New title")};
    const TTSSource c{TTSSource::Kind::history, QStringLiteral("n1"), QStringLiteral("Old title")};
    // The title plays no part in equality or the hash; only kind and id matter.
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(a, c);
    // The raw value of a kind is snake case.
    EXPECT_EQ(TTSSource::rawValue(TTSSource::Kind::meetingSummary), QStringLiteral("meeting_summary"));
}

TEST(TTSRecords, providerErrorTextsAndCodes)
{
    struct Case {
        TTSProviderError error;
        const char* code;
        const char* text;
        bool transient;
    };
    // Only server errors, rate limiting, being offline and timeouts count as transient. Server
    // errors put the status in their code, as in server_error_502, and an empty voice name shows
    // as ''.
    const Case cases[] = {
        {TTSProviderError::serverError(TTSProviderID::groq, 502), "server_error_502",
         "Groq PlayAI is having trouble. Try again shortly, or switch providers in Settings > Voice.", true},
        {TTSProviderError::unsupportedFormat(TTSAudioFormat::m4a, TTSProviderID::deepgram), "unsupported_format",
         "Deepgram Aura doesn't support M4A output.", false},
        {TTSProviderError::voiceUnavailable(QString(), TTSProviderID::cartesia), "voice_unavailable",
         "Voice '' is unavailable on Cartesia. Pick a different voice.", false},
        {TTSProviderError::missingAPIKey(TTSProviderID::elevenLabs), "missing_api_key",
         "ElevenLabs API key is missing. Add it in Settings > Speech.", false},
        {TTSProviderError::rateLimited(TTSProviderID::cartesia), "rate_limited",
         "Cartesia is rate limiting requests. Try again shortly.", true},
        {TTSProviderError::networkOffline(TTSProviderID::groq), "network_offline",
         "Can't reach Groq PlayAI. Check your internet connection.", true},
        {TTSProviderError::timedOut(TTSProviderID::groq), "timed_out", "Groq PlayAI didn't respond in time. Try again.",
         true},
        {TTSProviderError::badRequest(TTSProviderID::groq, QStringLiteral("too long")), "bad_request",
         "Groq PlayAI rejected the request: too long", false},
        {TTSProviderError::responseDecodingFailed(TTSProviderID::groq, QStringLiteral("x")), "decoding_failed",
         "Groq PlayAI returned an unexpected response: x", false},
        {TTSProviderError::invalidAPIKey(TTSProviderID::deepgram), "invalid_api_key",
         "Deepgram Aura API key is invalid or expired.", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.telemetryCode(), QString::fromUtf8(c.code));
        EXPECT_EQ(c.error.errorDescription(), QString::fromUtf8(c.text));
        EXPECT_EQ(c.error.isTransient(), c.transient) << c.code;
    }
}

TEST(TTSRecords, voiceJsonRoundTripAndRefusals)
{
    TTSVoice withLanguage = voice(TTSProviderID::system, QStringLiteral("gmw/en-US"), QStringLiteral("English"));
    withLanguage.language = QStringLiteral("en-US");
    withLanguage.qualityTier = TTSVoice::QualityTier::enhanced;
    // A voice with a language and the enhanced tier survives a trip through JSON unchanged.
    EXPECT_EQ(TTSVoice::fromJson(withLanguage.toJson()), withLanguage);

    const auto parse = [](const char* json) {
        return TTSVoice::fromJson(QJsonDocument::fromJson(QByteArray(json)).object());
    };
    const auto noLanguage =
        parse(R"({"id":"a","provider":"groq","displayName":"A","qualityTier":"standard"})");
    ASSERT_TRUE(noLanguage);
    EXPECT_FALSE(noLanguage->language);
    // An absent language is left out of the JSON entirely, not written as null.
    EXPECT_FALSE(voice(TTSProviderID::groq, QStringLiteral("a")).toJson().contains(QStringLiteral("language")));
    // Refused: an unknown tier, a provider in the wrong case, and a missing id.
    EXPECT_FALSE(parse(R"({"id":"a","provider":"groq","displayName":"A","qualityTier":"ultra"})"));
    EXPECT_FALSE(parse(R"({"id":"a","provider":"Groq","displayName":"A","qualityTier":"standard"})"));
    EXPECT_FALSE(parse(R"({"provider":"groq","displayName":"A","qualityTier":"standard"})"));
}
