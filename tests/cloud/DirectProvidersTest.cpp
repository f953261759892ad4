// The providers that answer the request itself, each against a fake server
// that speaks its request and answer shapes.

#include "CloudTestSupport.h"

#include "cloud/AudioPayload.h"
#include "cloud/CloudTranscriptionService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace wendle::test;
using Fields = QHash<QString, QString>;

namespace {

// One form-upload provider: the model id passed to transcribe, the route its answer is served on,
// the auth header name and the exact value expected in it, the form fields expected without and
// with a language, and the JSON answer with the text it must yield. An empty detectFields marks a
// provider that has to refuse to run when no language is given.
struct FormProviderCase {
    const char* modelId;
    QString path;
    QByteArray authHeader;
    QByteArray authValue;
    Fields detectFields;    // language "auto" or none
    Fields languageFields;  // language "de"
    QByteArray answer;
    QString text;
};

// Shared by every test in this file, so AudioPayload::wavData over the same samples rebuilds the
// exact bytes each request should carry.
const std::vector<float> clip = toneClip(800);

// Runs one transcription of clip through the service with cloud.context and returns what run waits
// for.
Outcome<QString> transcribe(TestCloud& cloud, const char* modelId, CloudTranscriptionService::Language language)
{
    return run(CloudTranscriptionService::transcribe(clip, QString::fromLatin1(modelId), language, cloud.context));
}

}  // namespace

TEST(DirectProviders, MultipartRequestsCarryTheirFieldsKeyAndClip)
{
    // Every case gets the same answer, padded and holding a <|en|> token and a [MUSIC] tag.
    // cleaned is what remains once both are removed and the ends are trimmed: the spaces on either
    // side of [MUSIC] stay, so hello and there are two spaces apart.
    const QByteArray plain = R"({"text":"  <|en|>hello [MUSIC] there\n"})";
    const QString cleaned = QStringLiteral("hello  there");
    // The language field differs by provider: languages[] in the first case and language in most
    // others. The scribe_v3 case sends the same fields with or without a language. The last case
    // has empty detectFields, so it must send nothing when detecting.
    const FormProviderCase cases[] = {
        {"openai-gpt-transcribe", QStringLiteral("/v1/audio/transcriptions"), "authorization", "Bearer key-openai",
         {{"model", "gpt-transcribe"}, {"response_format", "json"}},
         {{"model", "gpt-transcribe"}, {"response_format", "json"}, {"languages[]", "de"}}, plain, cleaned},
        {"groq-whisper-large-v3", QStringLiteral("/openai/v1/audio/transcriptions"), "authorization", "Bearer key-groq",
         {{"model", "whisper-large-v3"}, {"response_format", "json"}},
         {{"model", "whisper-large-v3"}, {"response_format", "json"}, {"language", "de"}}, plain, cleaned},
        {"groq-whisper-large-v3-turbo", QStringLiteral("/openai/v1/audio/transcriptions"), "authorization",
         "Bearer key-groq", {{"model", "whisper-large-v3-turbo"}, {"response_format", "json"}},
         {{"model", "whisper-large-v3-turbo"}, {"response_format", "json"}, {"language", "de"}}, plain, cleaned},
        {"elevenlabs-scribe-v3", QStringLiteral("/v1/speech-to-text"), "xi-api-key", "key-elevenlabs",
         {{"model_id", "scribe_v3"}}, {{"model_id", "scribe_v3"}}, plain, cleaned},
        {"xai-grok-stt", QStringLiteral("/v1/stt"), "authorization", "Bearer key-xai", {{"format", "true"}},
         {{"format", "true"}, {"language", "de"}}, plain, cleaned},
        {"mistral-voxtral-mini", QStringLiteral("/v1/audio/transcriptions"), "authorization", "Bearer key-mistral",
         {{"model", "voxtral-mini-2602"}}, {{"model", "voxtral-mini-2602"}, {"language", "de"}}, plain, cleaned},
        {"cohere-transcribe", QStringLiteral("/v2/audio/transcriptions"), "authorization", "Bearer key-cohere", {},
         {{"model", "cohere-transcribe-03-2026"}, {"language", "de"}}, plain, cleaned},
    };
    const QByteArray wav = AudioPayload::wavData(clip, 16000);
    for (const FormProviderCase& c : cases) {
        // Each provider runs twice, detecting (nullopt) and with de, each time on a new TestCloud
        // so recorded requests never carry over between runs.
        for (const bool withLanguage : {false, true}) {
            SCOPED_TRACE(std::string(c.modelId) + (withLanguage ? " with a language" : " detecting"));
            const bool refusesDetection = c.detectFields.isEmpty();
            TestCloud cloud;
            cloud.server.route("POST", c.path, {FakeResponse::json(200, c.answer)});
            const auto outcome = transcribe(cloud, c.modelId,
                                            withLanguage ? std::optional(QStringLiteral("de")) : std::nullopt);
            // A provider that needs a language must stop before any request. Only the silent
            // server is checked here; the error it gives is covered by the next test.
            if (!withLanguage && refusesDetection) {
                EXPECT_TRUE(cloud.server.requests().isEmpty());
                continue;
            }
            ASSERT_EQ(cloud.server.requests().size(), 1);
            const RecordedRequest& request = cloud.server.requests().first();
            EXPECT_EQ(request.method, "POST");
            EXPECT_EQ(request.path, c.path);
            EXPECT_EQ(request.header(c.authHeader), c.authValue);
            // The body is split using the boundary taken from the request's own content-type.
            const auto parts = parseMultipart(request.body, request.header("content-type"));
            ASSERT_FALSE(parts.isEmpty());
            // The clip must be the last part, after every text field, with the fixed file name,
            // audio/wav type, and bytes equal to wav.
            const MultipartPart& file = parts.last();
            EXPECT_EQ(file.name, QStringLiteral("file"));
            EXPECT_EQ(file.fileName, QStringLiteral("wendle.wav"));
            EXPECT_EQ(file.contentType, "audio/wav");
            EXPECT_EQ(file.content, wav);
            // Compares the whole field set gathered by multipartFields, so one extra or missing
            // field fails even when the clip is right.
            EXPECT_EQ(multipartFields(parts), withLanguage ? c.languageFields : c.detectFields);
            ASSERT_TRUE(outcome.value.has_value());
            EXPECT_EQ(*outcome.value, c.text);
        }
    }
}

// Both nullopt and auto count as no language. keys are emptied and reads must stay 0, so the
// language check has to come before any key lookup; a lookup first would have read the store and
// failed differently.
TEST(DirectProviders, CohereWithoutALanguageFailsBeforeReadingTheKey)
{
    for (const auto& language : {std::optional<QString>(), std::optional(QStringLiteral("auto"))}) {
        TestCloud cloud;
        cloud.keys->keys.clear();
        const auto outcome = transcribe(cloud, "cohere-transcribe", language);
        EXPECT_EQ(outcome.cloudError(),
                  CloudTranscriptionError::requestFailed(QStringLiteral(
                      "Cohere needs an explicit language. Pick one under Settings > Speech > Language, or switch to a different cloud model.")));
        EXPECT_EQ(cloud.keys->reads, 0);
        EXPECT_TRUE(cloud.server.requests().isEmpty());
    }
}

// The clip goes out as the raw WAV body rather than a form. The query is compared as one string,
// so item order matters: model, smart_format, then detect_language for nullopt or auto, or
// language for an explicit code.
TEST(DirectProviders, DeepgramSendsTheRawClipWithOrderedQueryItems)
{
    struct Case {
        std::optional<QString> language;
        QString query;
    };
    const Case cases[] = {
        {std::nullopt, QStringLiteral("model=nova-3&smart_format=true&detect_language=true")},
        {QStringLiteral("auto"), QStringLiteral("model=nova-3&smart_format=true&detect_language=true")},
        {QStringLiteral("fr"), QStringLiteral("model=nova-3&smart_format=true&language=fr")},
    };
    for (const Case& c : cases) {
        TestCloud cloud;
        cloud.server.route("POST", QStringLiteral("/v1/listen"),
                           {FakeResponse::json(200, R"({"results":{"channels":[{"alternatives":[{"transcript":" Hi. "}]}]}})")});
        const auto outcome = transcribe(cloud, "deepgram-nova-3", c.language);
        ASSERT_EQ(cloud.server.requests().size(), 1);
        const RecordedRequest& request = cloud.server.requests().first();
        EXPECT_EQ(request.query.query(), c.query);
        EXPECT_EQ(request.header("authorization"), "Token key-deepgram");
        EXPECT_EQ(request.header("content-type"), "audio/wav");
        EXPECT_EQ(request.body, AudioPayload::wavData(clip, 16000));
        // The transcript of the first alternative on the first channel is used and trimmed: " Hi.
        // " becomes Hi.
        EXPECT_EQ(outcome.value, QStringLiteral("Hi."));
    }
}

// An empty channels array gives an empty string, not an error, and the summary log line is still
// written, reporting chars=0.
TEST(DirectProviders, DeepgramWithoutChannelsGivesAnEmptyText)
{
    TestCloud cloud;
    cloud.server.route("POST", QStringLiteral("/v1/listen"), {FakeResponse::json(200, R"({"results":{"channels":[]}})")});
    const auto outcome = transcribe(cloud, "deepgram-nova-3", std::nullopt);
    EXPECT_EQ(outcome.value, QString());
    EXPECT_EQ(cloud.log(QStringLiteral("Cloud STT: ")),
              QStringList{QStringLiteral("Cloud STT: provider=Deepgram model=deepgram-nova-3 elapsed=0ms chars=0")});
}

// For nullopt and ja, the request is JSON with the clip as a base64 data URI in one user message.
// The answer's content texts are joined with a space: Hello and world give Hello world.
TEST(DirectProviders, QwenSendsTheClipAsADataUriInJson)
{
    for (const auto& language : {std::optional<QString>(), std::optional(QStringLiteral("ja"))}) {
        TestCloud cloud;
        const QString path = QStringLiteral("/api/v1/services/aigc/multimodal-generation/generation");
        cloud.server.route("POST", path,
                           {FakeResponse::json(200, R"({"output":{"choices":[{"message":{"content":[{"text":"Hello"},{"text":"world"}]}}]}})")});
        const auto outcome = transcribe(cloud, "qwen3-asr-flash", language);
        EXPECT_EQ(outcome.value, QStringLiteral("Hello world"));
        ASSERT_EQ(cloud.server.requests().size(), 1);
        const RecordedRequest& request = cloud.server.requests().first();
        EXPECT_EQ(request.header("authorization"), "Bearer key-qwen");
        EXPECT_EQ(request.header("content-type"), "application/json");
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        EXPECT_EQ(body.value("model").toString(), QStringLiteral("qwen3-asr-flash"));
        const QJsonArray messages = body.value("input").toObject().value("messages").toArray();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0].toObject().value("role").toString(), QStringLiteral("user"));
        const QJsonArray content = messages[0].toObject().value("content").toArray();
        ASSERT_EQ(content.size(), 1);
        EXPECT_EQ(content[0].toObject().value("audio").toString(),
                  QStringLiteral("data:audio/wav;base64,")
                      + QString::fromLatin1(AudioPayload::wavData(clip, 16000).toBase64()));
        // asr_options always carries enable_itn true; language is added only when one was given,
        // so the nullopt run expects enable_itn alone.
        QJsonObject options{{"enable_itn", true}};
        if (language)
            options.insert("language", *language);
        EXPECT_EQ(body.value("parameters").toObject(), QJsonObject({{"asr_options", options}}));
    }
}

TEST(DirectProviders, QwenRefusesMoreThanSevenMillionBytesOfWav)
{
    // 44 header bytes plus two per sample.
    const int fitting = (CloudTranscriptionService::qwenMaxWavBytes - 44) / 2;
    struct Case {
        int samples;
        bool sent;
    };
    // fitting is the largest sample count whose WAV stays within qwenMaxWavBytes. For a limit of
    // 7,000,000 that is 3,499,978 samples and exactly 7,000,000 bytes; one sample more makes
    // 7,000,002 bytes, which must be refused without any request.
    for (const Case c : {Case{fitting, true}, Case{fitting + 1, false}}) {
        TestCloud cloud;
        cloud.server.route("POST", QStringLiteral("/api/v1/services/aigc/multimodal-generation/generation"),
                           {FakeResponse::json(200, R"({"output":{}})")});
        // The samples are built here from c.samples rather than taken from clip, so the WAV size
        // is exactly the one worked out above.
        const auto outcome = run(CloudTranscriptionService::transcribe(std::vector<float>(size_t(c.samples), 0.1f),
                                                                       QStringLiteral("qwen3-asr-flash"), std::nullopt,
                                                                       cloud.context));
        EXPECT_EQ(cloud.server.requests().size(), c.sent ? 1 : 0) << c.samples;
        if (c.sent) {
            // The answer {"output":{}} has no choices, and that counts as an empty text rather
            // than an error.
            EXPECT_EQ(outcome.value, QString());
        } else {
            EXPECT_EQ(outcome.cloudError(), CloudTranscriptionError::requestFailed(QStringLiteral(
                                                "Audio chunk too large for Qwen (max ~3.5 minutes per request).")));
        }
    }
}

// A 200 answer with text null must give CloudDecodingError. Exactly one request shows a decoding
// error is not retried, and exactly one FAILED line with this prefix is logged.
TEST(DirectProviders, AnAnswerWithoutItsTextIsADecodingErrorAndNotRetried)
{
    TestCloud cloud;
    cloud.server.route("POST", QStringLiteral("/v1/stt"), {FakeResponse::json(200, R"({"text":null})")});
    const auto outcome = transcribe(cloud, "xai-grok-stt", std::nullopt);
    EXPECT_TRUE(outcome.errorAs<CloudDecodingError>().has_value());
    EXPECT_EQ(cloud.server.requests().size(), 1);
    EXPECT_EQ(cloud.log(QStringLiteral("Cloud STT FAILED: provider=xAI model=xai-grok-stt elapsed=0ms — ")).size(), 1);
}
