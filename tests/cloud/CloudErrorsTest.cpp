/*
 * Checks the user-facing side of cloud transcription failures and the small lookups every request
 * makes. The error-text test checks that each error kind yields one fixed sentence, and also
 * whether it is transient. The two classification tests show how `classifyError` turns an HTTP
 * status and a response body into an error: keywords in the body are tried first, and the status
 * decides only when none match. The remaining tests cover model-name mapping, key lookup through
 * `TestCloud`'s scripted key source, and how language codes are passed on.
 */
#include "CloudTestSupport.h"

#include "cloud/CloudTranscriptionService.h"

#include <gtest/gtest.h>

using namespace wendle::test;
using Kind = CloudTranscriptionError::Kind;

// Each case must agree three ways: `errorDescription()`, `what()` read back as UTF-8, and
// `isTransient()`. In this table the transient kinds are `rateLimited`, `serverError`,
// `networkOffline` and `timedOut`. The other kinds are not transient.
TEST(CloudTranscriptionErrorText, EveryKindRendersItsSentence)
{
    struct Case {
        CloudTranscriptionError error;
        QString text;
        bool transient;
    };
    const Case cases[] = {
        {CloudTranscriptionError::missingAPIKey(QStringLiteral("Deepgram")),
         QStringLiteral("Deepgram API key is missing. Add it in Settings > Speech."), false},
        {CloudTranscriptionError::invalidAPIKey(QStringLiteral("Groq")),
         QStringLiteral("Groq API key is invalid or expired."), false},
        {CloudTranscriptionError::outOfCredits(QStringLiteral("Soniox")),
         QStringLiteral("Soniox has no credits available."), false},
        {CloudTranscriptionError::modelUnavailable(QStringLiteral("nova-3")),
         QStringLiteral("nova-3 is not available for this API key."), false},
        {CloudTranscriptionError::rateLimited(QStringLiteral("OpenAI")),
         QStringLiteral("OpenAI is rate limiting transcription requests. Please wait a moment and try again."), true},
        {CloudTranscriptionError::serverError(QStringLiteral("Soniox"), 503),
         QStringLiteral("Soniox is having trouble. Try again shortly, or switch providers in Settings > Speech."), true},
        {CloudTranscriptionError::serverError(QStringLiteral("Soniox"), 500),
         QStringLiteral("Soniox is having trouble. Try again shortly, or switch providers in Settings > Speech."), true},
        {CloudTranscriptionError::networkOffline(QStringLiteral("Speechmatics")),
         QStringLiteral("Can't reach Speechmatics. Check your internet connection."), true},
        {CloudTranscriptionError::timedOut(QStringLiteral("Alibaba Qwen")),
         QStringLiteral("Alibaba Qwen didn't respond in time. Try again."), true},
        {CloudTranscriptionError::requestFailed(QString()), QString(), false},
        {CloudTranscriptionError::requestFailed(QStringLiteral("Exactly this.")), QStringLiteral("Exactly this."), false},
        // Provider texts are inserted as given: no trimming, no quoting.
        {CloudTranscriptionError::missingAPIKey(QStringLiteral(" Cloud speech ")),
         QStringLiteral(" Cloud speech  API key is missing. Add it in Settings > Speech."), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.text);
        // `what()` yields bytes, so it is decoded before comparing. This shows it carries the same
        // sentence as `errorDescription()`.
        EXPECT_EQ(QString::fromUtf8(c.error.what()), c.text);
        // Streaming the expected text names the failing case, because the table has no other
        // label.
        EXPECT_EQ(c.error.isTransient(), c.transient) << c.text.toStdString();
    }
}

// Keyword matching ignores case. For example, status 429 with "Quota" in the body gives
// `outOfCredits`, not `rateLimited`, and status 500 with "Invalid_API_Key" gives `invalidAPIKey`,
// not `serverError`.
TEST(CloudErrorClassification, BodyKeywordsWinOverTheStatus)
{
    struct Case {
        int status;
        QByteArray body;
        CloudTranscriptionError expected;
    };
    // `modelUnavailable` is built from the model name `m`, while every other kind is built from
    // the provider name `p`.
    const QString p = QStringLiteral("Groq");
    const QString m = QStringLiteral("whisper-large-v3");
    const Case cases[] = {
        {429, "You exceeded your current Quota", CloudTranscriptionError::outOfCredits(p)},
        {400, R"({"error":{"code":"insufficient_quota"}})", CloudTranscriptionError::outOfCredits(p)},
        {403, "billing hard limit reached", CloudTranscriptionError::outOfCredits(p)},
        {500, "Invalid_API_Key", CloudTranscriptionError::invalidAPIKey(p)},
        {400, "Incorrect API key provided", CloudTranscriptionError::invalidAPIKey(p)},
        {400, "The model `x` does not exist", CloudTranscriptionError::modelUnavailable(m)},
        {503, "model not found", CloudTranscriptionError::modelUnavailable(m)},
        // "not found" alone, without the word model, leaves it to the status.
        {503, "route not found", CloudTranscriptionError::serverError(p, 503)},
    };
    // Streaming the body names the failing case.
    for (const Case& c : cases)
        EXPECT_EQ(CloudTranscriptionService::classifyError(c.status, c.body, p, m), c.expected) << c.body.constData();
}

// The status table: 401 and 403 mean a bad key, 402 means no credits, 404 an unavailable model,
// 408 a timeout and 429 rate limiting. Statuses 500 through 599 give a server error that keeps the
// status. Everything else, including 400, 418, 600 and 0, gives one generic `requestFailed`
// sentence naming the provider.
TEST(CloudErrorClassification, WithoutKeywordsTheStatusDecides)
{
    struct Case {
        int status;
        CloudTranscriptionError expected;
    };
    const QString p = QStringLiteral("Groq");
    const QString m = QStringLiteral("whisper-large-v3");
    // The expected fallback sentence names the provider `p`, so it must be built from the same
    // provider string passed to `classifyError`.
    const auto failed = CloudTranscriptionError::requestFailed(
        QStringLiteral("Groq couldn't process the audio. Try again, or switch providers in Settings > Speech."));
    const Case cases[] = {
        {401, CloudTranscriptionError::invalidAPIKey(p)}, {403, CloudTranscriptionError::invalidAPIKey(p)},
        {402, CloudTranscriptionError::outOfCredits(p)},  {404, CloudTranscriptionError::modelUnavailable(m)},
        {408, CloudTranscriptionError::timedOut(p)},      {429, CloudTranscriptionError::rateLimited(p)},
        {500, CloudTranscriptionError::serverError(p, 500)}, {599, CloudTranscriptionError::serverError(p, 599)},
        {418, failed}, {400, failed}, {600, failed}, {0, failed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CloudTranscriptionService::classifyError(c.status, {}, p, m), c.expected) << c.status;
        // A JSON body with no keyword must classify exactly like an empty body.
        EXPECT_EQ(CloudTranscriptionService::classifyError(c.status, "{\"error\":\"busy\"}", p, m), c.expected)
            << c.status;
    }
}

TEST(CloudErrorClassification, ABodyThatIsNotUtf8CountsAsEmpty)
{
    // The length 8 keeps the two trailing bytes, which are not valid UTF-8. "quota" alone would
    // mean `outOfCredits`, but an undecodable body counts as empty, so status 429 decides and the
    // result is `rateLimited`.
    const QByteArray invalid("quota \xff\xfe", 8);
    EXPECT_EQ(CloudTranscriptionService::classifyError(429, invalid, QStringLiteral("Mistral"), QStringLiteral("m")),
              CloudTranscriptionError::rateLimited(QStringLiteral("Mistral")));
}

// Known catalogue ids map to the provider's own model name. Some just drop a provider prefix;
// others are renamed entirely. An unknown id such as "something-else" passes through unchanged.
TEST(CloudModelNames, CatalogueIdsMapToTheProvidersNames)
{
    const QPair<const char*, const char*> cases[] = {
        {"openai-gpt-transcribe", "gpt-transcribe"},
        {"deepgram-nova-3", "nova-3"},
        {"assemblyai-stt-3-7", "assemblyai-stt-3-7"},
        {"elevenlabs-scribe-v3", "scribe_v3"},
        {"groq-whisper-large-v3-turbo", "whisper-large-v3-turbo"},
        {"groq-whisper-large-v3", "whisper-large-v3"},
        {"xai-grok-stt", "grok-voice-transcribe-2.0"},
        {"mistral-voxtral-mini", "voxtral-mini-2602"},
        {"cohere-transcribe", "cohere-transcribe-03-2026"},
        {"speechmatics-enhanced", "enhanced"},
        {"qwen3-asr-flash", "qwen3-asr-flash"},
        {"soniox-stt-async-v5", "stt-async-v5"},
        {"something-else", "something-else"},
    };
    for (const auto& [id, name] : cases)
        EXPECT_EQ(CloudTranscriptionService::providerModelName(QString::fromLatin1(id)), QString::fromLatin1(name));
}

// An absent key, an empty key and a whitespace-only key all throw `missingAPIKey` with the
// provider's display name, "Deepgram". A padded key comes back trimmed.
TEST(CloudKeys, MissingOrBlankKeysAreRefusedAndKeysAreTrimmed)
{
    TestCloud cloud;
    const auto provider = CloudTranscriptionProvider::deepgram;
    struct Case {
        std::optional<QString> stored;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QStringLiteral("\n\t"), std::nullopt},
        {QStringLiteral(" dg-key\n"), QStringLiteral("dg-key")},
    };
    // All cases share one `TestCloud`, so each case overwrites or removes the Deepgram entry
    // before calling.
    for (const Case& c : cases) {
        if (c.stored)
            cloud.keys->keys.insert(provider, *c.stored);
        else
            cloud.keys->keys.remove(provider);
        try {
            // If this returns for a case that expects no key, the comparison on the next line
            // fails the case.
            const QString key = CloudTranscriptionService::requireAPIKey(provider, cloud.context);
            EXPECT_EQ(std::optional<QString>(key), c.expected);
        } catch (const CloudTranscriptionError& error) {
            // The catch path is allowed only for cases that expect no key.
            EXPECT_FALSE(c.expected.has_value());
            EXPECT_EQ(error, CloudTranscriptionError::missingAPIKey(QStringLiteral("Deepgram")));
        }
    }
}

// Only a missing value or exactly lowercase "auto" returns nullopt, which leaves detection to the
// service. The match is case-sensitive, so "Auto" is passed on as a code. Unknown codes such as
// "xx" pass through unchecked.
TEST(CloudLanguage, AutoAndMissingLetTheServiceDetect)
{
    using CloudTranscriptionService::providerLanguageCode;
    EXPECT_EQ(providerLanguageCode(std::nullopt), std::nullopt);
    EXPECT_EQ(providerLanguageCode(QStringLiteral("auto")), std::nullopt);
    EXPECT_EQ(providerLanguageCode(QStringLiteral("Auto")), QStringLiteral("Auto"));
    EXPECT_EQ(providerLanguageCode(QStringLiteral("de")), QStringLiteral("de"));
    EXPECT_EQ(providerLanguageCode(QStringLiteral("xx")), QStringLiteral("xx"));
}
