/*
 * Checks the cloud speech providers against a local fake HTTP server. Each test builds providers
 * through a TTSEngineRegistry given a cloud context whose endpoints point at that server and whose
 * keys come from a hash the test can edit. Its clock is virtual, so retry back-offs are recorded
 * and cache ages are advanced rather than waited out. collect turns a provider's event stream into
 * an Outcome, and providerError pulls a TTSProviderError out of it. The tests cover request
 * shapes, status mapping and retries, cut and cancelled requests, missing keys, voice-list parsing
 * and the log lines written along the way.
 */
#include "tts/providers/CloudVoiceProviders.h"
#include "tts/providers/TTSEngineRegistry.h"

#include "CloudTestSupport.h"
#include "FakeHttpServer.h"
#include "base/WendleLog.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

using wendle::test::FakeHttpServer;
using wendle::test::FakeResponse;
using wendle::test::waitUntil;

namespace {

// Record of one synthesis stream: chunks in arrival order, finished once a TTSFinished event
// comes, and ended and error from the stream's own signals. done means either of those signals
// arrived.
struct Outcome {
    QList<QByteArray> chunks;
    bool finished = false;
    bool ended = false;
    std::exception_ptr error;

    bool done() const { return ended || error; }
    QByteArray audio() const
    {
        QByteArray all;
        for (const QByteArray& chunk : chunks)
            all += chunk;
        return all;
    }
};

// The Outcome is shared with the connected lambdas so they can keep writing to it after this
// function returns. With wait set, it blocks up to 20 seconds for ended or failed, then returns a
// copy.
Outcome collect(const std::shared_ptr<TTSEventStream>& stream, bool wait = true)
{
    auto outcome = std::make_shared<Outcome>();
    QObject::connect(stream.get(), &TTSEventStream::event, [outcome](const TTSEvent& event) {
        if (const auto* chunk = std::get_if<TTSAudioChunk>(&event))
            outcome->chunks.append(chunk->bytes);
        if (std::holds_alternative<TTSFinished>(event))
            outcome->finished = true;
    });
    QObject::connect(stream.get(), &TTSEventStream::ended, [outcome] { outcome->ended = true; });
    QObject::connect(stream.get(), &TTSEventStream::failed, [outcome](std::exception_ptr e) { outcome->error = e; });
    if (wait) {
        EXPECT_TRUE(waitUntil([&] { return outcome->done(); }, std::chrono::seconds(20)));
    }
    return *outcome;
}

// Rethrows the captured exception to test its type. A TTSProviderError comes back, while any other
// exception, or none, gives nullopt, which separates provider errors from transport failures.
std::optional<TTSProviderError> providerError(const Outcome& outcome)
{
    if (!outcome.error)
        return std::nullopt;
    try {
        std::rethrow_exception(outcome.error);
    } catch (const TTSProviderError& error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

// Reads the whole log file set in SetUp; the tests search it for expected lines.
QString logText()
{
    QFile file(WendleLog::path());
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// The id doubles as the display name, and every voice made here is standard tier.
TTSVoice voice(TTSProviderID provider, const QString& id, std::optional<QString> language = std::nullopt)
{
    return TTSVoice{id, provider, id, language, TTSVoice::QualityTier::standard};
}

class CloudProvidersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Logging goes to a file in the scratch directory so logText can read what the providers
        // wrote.
        WendleLog::setPath(wendle::test::scratchDir() + QStringLiteral("/wendle.log"));
        context.network = &network;
        context.clock = clock;
        context.endpoints = TTSEndpoints::allAt(server.baseUrl());
        // The lambda reads keys at each call, so a test that edits keys after SetUp changes what
        // later providers see.
        context.keys = [this](TTSProviderID provider) -> std::optional<QString> {
            if (!keys.contains(int(provider)))
                return std::nullopt;
            return keys.value(int(provider));
        };
        for (const TTSProviderID id : TTSProviderIDs::all())
            keys.insert(int(id), QStringLiteral(" key-") + TTSProviderIDs::rawValue(id) + QStringLiteral("\n"));
    }

    // A fresh registry per call means no provider state, such as a cached voice list, carries over
    // between calls.
    std::shared_ptr<TTSProvider> make(TTSProviderID id)
    {
        TTSEngineRegistry registry;
        registry.setCloudContext(context);
        return registry.provider(id);
    }

    QList<TTSVoice> voicesOf(TTSProviderID id)
    {
        auto future = make(id)->voices();
        EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }));
        return future.result();
    }

    FakeHttpServer server;
    QNetworkAccessManager network;
    // waits() records every back-off a provider asked for, and awaiting sleep moves the clock
    // forward, which the caching test relies on.
    std::shared_ptr<wendle::test::VirtualClock> clock = std::make_shared<wendle::test::VirtualClock>();
    TTSCloudContext context;
    QHash<int, QString> keys;
};

}  // namespace

// Each case checks the method, path, query, one header, chosen body keys and the container
// outputFormat reports. Cartesia turns m4a into mp3 and sends no speed. Deepgram puts model and
// encoding in the query. ElevenLabs maps rate 2.0 to speed 1.2 and 0.5 to 0.7. Groq asks for wav
// even when mp3 is requested.
TEST_F(CloudProvidersTest, synthesisRequestsHaveEachServicesShape)
{
    struct Case {
        const char* name;
        TTSRequest request;
        const char* path;
        QList<std::pair<QString, QString>> query;
        QByteArray authorization;  // header name: value
        QJsonObject expectedBody;  // keys that must match
        QStringList absentKeys;
        TTSAudioFormat container;
    };
    const QList<Case> cases{
        {"cartesia mp3 for m4a",
         {QStringLiteral("Hello"), voice(TTSProviderID::cartesia, "c1"), 1.5, TTSAudioFormat::m4a},
         "/tts/bytes", {}, "authorization: Bearer key-cartesia",
         QJsonObject{{"transcript", "Hello"}, {"model_id", "sonic-3.6"}, {"language", "en"},
                     {"voice", QJsonObject{{"mode", "id"}, {"id", "c1"}}},
                     {"output_format", QJsonObject{{"container", "mp3"}, {"encoding", "mp3"}, {"sample_rate", 44100}}}},
         {"speed"}, TTSAudioFormat::mp3},
        {"cartesia wav with language",
         {QStringLiteral("Hallo"), voice(TTSProviderID::cartesia, "c2", QStringLiteral("de")), 1.0, TTSAudioFormat::wav},
         "/tts/bytes", {}, "cartesia-version: 2026-03-01",
         QJsonObject{{"language", "de"},
                     {"output_format", QJsonObject{{"container", "wav"}, {"encoding", "pcm_s16le"}, {"sample_rate", 44100}}}},
         {}, TTSAudioFormat::wav},
        {"deepgram wav",
         {QStringLiteral("Hi"), voice(TTSProviderID::deepgram, "aura-2-luna-en"), 0.75, TTSAudioFormat::wav},
         "/v1/speak", {{"model", "aura-2-luna-en"}, {"encoding", "linear16"}, {"sample_rate", "24000"}},
         "authorization: Token key-deepgram", QJsonObject{{"text", "Hi"}}, {"speed", "language"}, TTSAudioFormat::wav},
        {"deepgram mp3",
         {QStringLiteral("Hi"), voice(TTSProviderID::deepgram, "aura-2-zeus-en"), 1.0, TTSAudioFormat::m4a},
         "/v1/speak", {{"model", "aura-2-zeus-en"}, {"encoding", "mp3"}}, "authorization: Token key-deepgram",
         QJsonObject{{"text", "Hi"}}, {}, TTSAudioFormat::mp3},
        {"elevenlabs fast",
         {QStringLiteral("Go"), voice(TTSProviderID::elevenLabs, "v/1"), 2.0, TTSAudioFormat::wav},
         // A slash in a voice id stays inside its one path segment.
         "/v1/text-to-speech/v%2F1/stream", {}, "xi-api-key: key-elevenlabs",
         QJsonObject{{"text", "Go"}, {"model_id", "eleven_flash_v2_5"}, {"output_format", "mp3_44100_128"},
                     {"voice_settings", QJsonObject{{"stability", 0.5}, {"similarity_boost", 0.75}, {"speed", 1.2}}}},
         {}, TTSAudioFormat::mp3},
        {"elevenlabs slow",
         {QStringLiteral("Go"), voice(TTSProviderID::elevenLabs, "e1"), 0.5, TTSAudioFormat::mp3},
         "/v1/text-to-speech/e1/stream", {}, "xi-api-key: key-elevenlabs",
         QJsonObject{{"voice_settings", QJsonObject{{"stability", 0.5}, {"similarity_boost", 0.75}, {"speed", 0.7}}}},
         {}, TTSAudioFormat::mp3},
        {"groq",
         {QStringLiteral("Say it"), voice(TTSProviderID::groq, "troy"), 1.25, TTSAudioFormat::mp3},
         "/openai/v1/audio/speech", {}, "authorization: Bearer key-groq",
         QJsonObject{{"model", "canopylabs/orpheus-v1-english"}, {"voice", "troy"}, {"input", "Say it"},
                     {"response_format", "wav"}},
         {"text", "speed"}, TTSAudioFormat::wav},
    };
    // The audio is served in parts of 10000, 20000 and 10000 bytes. It must reach the stream as
    // chunks of 16384 except the last: 16384 + 16384 + 7232 = 40000.
    const QByteArray audio(40000, 'a');
    for (const Case& c : cases) {
        // The fallback answers any path, so a wrong path still gets audio and is caught only by
        // the path check.
        server.setFallback([&](const wendle::test::RecordedRequest&) {
            return FakeResponse::streamed(200, {audio.left(10000), audio.mid(10000, 20000), audio.mid(30000)});
        });
        // The server is shared by all cases, so each case checks only the one request it added.
        const qsizetype before = server.requests().size();
        const auto provider = make(c.request.voice.provider);
        EXPECT_EQ(provider->outputFormat(c.request), c.container) << c.name;
        const Outcome outcome = collect(provider->synthesize(c.request));
        ASSERT_FALSE(outcome.error) << c.name;
        EXPECT_TRUE(outcome.finished) << c.name;
        EXPECT_EQ(outcome.audio(), audio) << c.name;
        for (qsizetype i = 0; i + 1 < outcome.chunks.size(); ++i)
            EXPECT_EQ(outcome.chunks[i].size(), 16384) << c.name;
        ASSERT_EQ(server.requests().size(), before + 1) << c.name;
        const auto& sent = server.requests().last();
        EXPECT_EQ(sent.method, QByteArray("POST"));
        EXPECT_EQ(sent.path, QString::fromUtf8(c.path)) << c.name;
        EXPECT_EQ(sent.query.queryItems().size(), c.query.size()) << c.name;
        for (const auto& [name, value] : c.query)
            EXPECT_EQ(sent.query.queryItemValue(name), value) << c.name << " " << name.toStdString();
        // Splitting "name: value" on the colon and trimming gives the header name and its expected
        // value.
        const QList<QByteArray> header = c.authorization.split(':');
        EXPECT_EQ(sent.header(header[0]), header[1].trimmed()) << c.name;
        EXPECT_EQ(sent.header("content-type"), QByteArray("application/json"));
        const QJsonObject body = QJsonDocument::fromJson(sent.body).object();
        // Only the listed keys are compared; the body may hold others unless absentKeys names
        // them.
        for (auto it = c.expectedBody.begin(); it != c.expectedBody.end(); ++it)
            EXPECT_EQ(body.value(it.key()), it.value()) << c.name << " key " << it.key().toStdString();
        for (const QString& key : c.absentKeys)
            EXPECT_FALSE(body.contains(key)) << c.name << " sends " << key.toStdString();
    }
}

TEST_F(CloudProvidersTest, statusesMapToErrorsAndPassingFailuresAreRetried)
{
    struct Case {
        const char* name;
        QList<FakeResponse> responses;
        std::optional<TTSProviderError::Kind> kind;
        const char* message;
        int requests;
        std::vector<std::chrono::milliseconds> waits;
    };
    using std::chrono::milliseconds;
    // A route given one response serves it for every request, so a single 503 answers all three
    // attempts. Retried statuses back off 1 s then 4 s and stop after three requests, while 401,
    // 400, 418 and 422 fail at once. An empty 400 reads Bad request, and an empty unknown status
    // reads HTTP with its code.
    const QList<Case> cases{
        {"503 three times", {FakeResponse::text(503, "busy")}, TTSProviderError::Kind::serverError, "", 3,
         {milliseconds(1000), milliseconds(4000)}},
        {"429 then 200", {FakeResponse::text(429, ""), FakeResponse::streamed(200, {"ok"})}, std::nullopt, "", 2,
         {milliseconds(1000)}},
        {"401", {FakeResponse::text(401, "secret-fragment")}, TTSProviderError::Kind::invalidAPIKey, "", 1, {}},
        {"400 empty", {FakeResponse::text(400, "")}, TTSProviderError::Kind::badRequest, "Bad request", 1, {}},
        {"400 long", {FakeResponse::text(400, QByteArray(5000, 'x'))}, TTSProviderError::Kind::badRequest,
         "200 x", 1, {}},
        {"418 empty", {FakeResponse::text(418, "")}, TTSProviderError::Kind::badRequest, "HTTP 418", 1, {}},
        {"422", {FakeResponse::text(422, "{}")}, TTSProviderError::Kind::voiceUnavailable, "", 1, {}},
        {"500 binary", {FakeResponse::text(500, QByteArray("\xff\xfe\x00\x01", 4))},
         TTSProviderError::Kind::serverError, "", 3, {milliseconds(1000), milliseconds(4000)}},
    };
    for (const Case& c : cases) {
        // A new server and clock per case keep the request counts and recorded waits to that case
        // alone.
        FakeHttpServer local;
        local.route("POST", QStringLiteral("/openai/v1/audio/speech"), c.responses);
        context.endpoints = TTSEndpoints::allAt(local.baseUrl());
        auto localClock = std::make_shared<wendle::test::VirtualClock>();
        context.clock = localClock;
        const Outcome outcome = collect(
            make(TTSProviderID::groq)->synthesize({"x", voice(TTSProviderID::groq, "troy"), 1.0, TTSAudioFormat::wav}));
        EXPECT_EQ(local.requests().size(), c.requests) << c.name;
        EXPECT_EQ(localClock->waits(), c.waits) << c.name;
        const auto error = providerError(outcome);
        // The one case expected to succeed must carry the bytes of the second response.
        if (!c.kind) {
            EXPECT_FALSE(outcome.error) << c.name;
            EXPECT_EQ(outcome.audio(), QByteArray("ok"));
            continue;
        }
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->kind(), *c.kind) << c.name;
        // The 5000-byte body comes back as its first 200 characters.
        if (QByteArray(c.message) == "200 x") {
            EXPECT_EQ(error->message(), QString(200, u'x'));
        } else if (*c.message) {
            EXPECT_EQ(error->message(), QString::fromUtf8(c.message)) << c.name;
        }
    }
    // The log gathers all cases: each retry with its back-off, the give-up after three attempts,
    // the 401 body withheld so its text never appears, and the binary 500 body logged only by its
    // size.
    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("TTS.retry: groq attempt 1 hit server_error_503, backing off 1.0s")));
    EXPECT_TRUE(log.contains(QStringLiteral("TTS.retry: groq attempt 2 hit server_error_503, backing off 4.0s")));
    EXPECT_TRUE(log.contains(QStringLiteral("TTS.retry: groq exhausted after 3 attempts — surfacing server_error_503")));
    EXPECT_TRUE(log.contains(QStringLiteral("TTS.groq: auth failure body suppressed")));
    EXPECT_FALSE(log.contains(QStringLiteral("secret-fragment")));
    EXPECT_TRUE(log.contains(QStringLiteral("TTS.groq: error body: <binary 4 bytes>")));
}

// A 200 response whose body is cut off partway: the stream fails without TTSFinished, the error is
// not a TTSProviderError, and no second request is made.
TEST_F(CloudProvidersTest, aBodyCutMidwayFailsAfterItsChunksWithoutARetry)
{
    server.route("POST", QStringLiteral("/v1/speak"),
                 {FakeResponse::cutOffAfter(200, {QByteArray(20000, 'a'), QByteArray(100, 'b')})});
    const Outcome outcome = collect(make(TTSProviderID::deepgram)->synthesize(
        {"x", voice(TTSProviderID::deepgram, "aura-2-zeus-en"), 1.0, TTSAudioFormat::mp3}));
    ASSERT_TRUE(outcome.error);
    EXPECT_FALSE(outcome.finished);
    EXPECT_FALSE(providerError(outcome)) << "a cut body is the transport's failure";
    EXPECT_EQ(server.requests().size(), 1);
}

// The hanging response never completes. After cancel, nothing ends or fails within 300 ms and no
// retry request follows.
TEST_F(CloudProvidersTest, cancellingStopsTheRequestQuietly)
{
    server.route("POST", QStringLiteral("/tts/bytes"), {FakeResponse::hang()});
    const auto stream = make(TTSProviderID::cartesia)->synthesize(
        {"x", voice(TTSProviderID::cartesia, "c"), 1.0, TTSAudioFormat::mp3});
    Outcome outcome = collect(stream, false);
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
    stream->cancel();
    EXPECT_FALSE(waitUntil([&] { return outcome.done(); }, std::chrono::milliseconds(300)));
    EXPECT_EQ(server.requests().size(), 1);
}

// With no usable key, each provider fails with missingAPIKey and sends nothing. Cartesia and
// ElevenLabs list no voices, while Deepgram and Groq still list 12 and 6 without a request. Only
// providers with keys join system in availableProviderIDs.
TEST_F(CloudProvidersTest, noKeySendsNothing)
{
    keys.clear();
    keys.insert(int(TTSProviderID::groq), QStringLiteral("  \n"));  // blank counts as none
    for (const TTSProviderID id : {TTSProviderID::cartesia, TTSProviderID::deepgram, TTSProviderID::elevenLabs,
                                   TTSProviderID::groq}) {
        const Outcome outcome = collect(make(id)->synthesize({"x", voice(id, "v"), 1.0, TTSAudioFormat::mp3}));
        const auto error = providerError(outcome);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), TTSProviderError::Kind::missingAPIKey);
    }
    EXPECT_TRUE(voicesOf(TTSProviderID::cartesia).isEmpty());
    EXPECT_TRUE(voicesOf(TTSProviderID::elevenLabs).isEmpty());
    EXPECT_EQ(voicesOf(TTSProviderID::deepgram).size(), 12);
    EXPECT_EQ(voicesOf(TTSProviderID::groq).size(), 6);
    EXPECT_TRUE(server.requests().isEmpty());
    TTSEngineRegistry registry;
    registry.setCloudContext(context);
    EXPECT_EQ(registry.availableProviderIDs(), QList<TTSProviderID>{TTSProviderID::system});
    // Adding keys and setting the context again makes ElevenLabs and Cartesia available, listed
    // after system in that order.
    keys.insert(int(TTSProviderID::cartesia), "k");
    keys.insert(int(TTSProviderID::elevenLabs), "k");
    registry.setCloudContext(context);
    EXPECT_EQ(registry.availableProviderIDs(),
              (QList<TTSProviderID>{TTSProviderID::system, TTSProviderID::elevenLabs, TTSProviderID::cartesia}));
}

// A data-wrapped array and a bare array both parse. The empty-id entry is dropped, and a voice
// with no name takes its id as display name and en as language. The first voice is premium. Any
// other shape gives no voices and a decode-failure log line.
TEST_F(CloudProvidersTest, cartesiaListsWrappedAndBareShapesAndKeepsThemForADay)
{
    const QByteArray items = R"([{"id":"a","name":"Alpha","language":"fr"},{"id":"","name":"dropped"},{"id":"b"}])";
    struct Case {
        const char* name;
        QByteArray body;
        int expected;
    };
    for (const Case& c : {Case{"wrapped", "{\"data\":" + items + ",\"has_more\":false}", 2}, Case{"bare", items, 2},
                          Case{"neither", R"({"voices":[]})", 0}}) {
        FakeHttpServer local;
        local.route("GET", QStringLiteral("/voices"), {FakeResponse::json(200, c.body)});
        context.endpoints = TTSEndpoints::allAt(local.baseUrl());
        const QList<TTSVoice> voices = voicesOf(TTSProviderID::cartesia);
        ASSERT_EQ(voices.size(), c.expected) << c.name;
        ASSERT_EQ(local.requests().size(), 1);
        EXPECT_EQ(local.requests()[0].header("authorization"), QByteArray("Bearer key-cartesia"));
        EXPECT_EQ(local.requests()[0].header("cartesia-version"), QByteArray("2026-03-01"));
        if (c.expected) {
            EXPECT_EQ(voices[0], (TTSVoice{"a", TTSProviderID::cartesia, "Alpha", QStringLiteral("fr"),
                                           TTSVoice::QualityTier::premium}));
            EXPECT_EQ(voices[1].displayName, QStringLiteral("b"));
            EXPECT_EQ(voices[1].language, QStringLiteral("en"));
        }
    }
    EXPECT_TRUE(logText().contains(
        QStringLiteral("TTS.cartesia /voices decode failed (neither wrapped nor bare-array shape matched)")));

    // One provider keeps its list for a day.
    server.route("GET", QStringLiteral("/voices"), {FakeResponse::json(200, items)});
    context.endpoints = TTSEndpoints::allAt(server.baseUrl());
    TTSEngineRegistry registry;
    registry.setCloudContext(context);
    const auto provider = registry.provider(TTSProviderID::cartesia);
    const auto fetch = [&] {
        auto future = provider->voices();
        EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }));
        return future.result();
    };
    // The list is kept for 86400 seconds. At 86399 seconds the second fetch is served from the
    // cache; one second later the third fetch asks the server again.
    fetch();
    QCoro::waitFor(clock->sleep(std::chrono::seconds(86399), nullptr));
    fetch();
    EXPECT_EQ(server.requestsTo("GET", QStringLiteral("/voices")).size(), 1);
    QCoro::waitFor(clock->sleep(std::chrono::seconds(1), nullptr));
    fetch();
    EXPECT_EQ(server.requestsTo("GET", QStringLiteral("/voices")).size(), 2);
}

// A 401 or an empty list from v2 falls back to v1, while a usable v2 list does not. Of four
// entries the empty id is dropped. A missing name becomes the id, a null language falls back to
// the accent, and a numeric accent becomes the text 7. Premade maps to premium and cloned to
// enhanced.
TEST_F(CloudProvidersTest, elevenLabsFallsBackFromV2ToV1)
{
    const QByteArray v1 = R"({"voices":[
        {"voice_id":"p","name":"Premade","category":"premade","labels":{"language":"en","accent":"british"}},
        {"voice_id":"q","category":"cloned","labels":{"language":null,"accent":"irish"}},
        {"voice_id":"r","labels":{"accent":7}},
        {"voice_id":""}]})";
    struct Case {
        const char* name;
        FakeResponse v2;
        bool expectsV1;
    };
    for (const Case& c : {Case{"v2 unauthorised", FakeResponse::text(401, "nope"), true},
                          Case{"v2 empty", FakeResponse::json(200, R"({"voices":[]})"), true},
                          Case{"v2 good", FakeResponse::json(200, v1), false}}) {
        FakeHttpServer local;
        local.route("GET", QStringLiteral("/v2/voices"), {c.v2});
        local.route("GET", QStringLiteral("/v1/voices"), {FakeResponse::json(200, v1)});
        context.endpoints = TTSEndpoints::allAt(local.baseUrl());
        const QList<TTSVoice> voices = voicesOf(TTSProviderID::elevenLabs);
        ASSERT_EQ(voices.size(), 3) << c.name;
        EXPECT_EQ(local.requestsTo("GET", QStringLiteral("/v1/voices")).size(), c.expectsV1 ? 1 : 0) << c.name;
        const auto v2 = local.requestsTo("GET", QStringLiteral("/v2/voices"));
        ASSERT_EQ(v2.size(), 1);
        // v2 is asked for pages of 100 and carries the ElevenLabs key header.
        EXPECT_EQ(v2[0].query.queryItemValue("page_size"), QStringLiteral("100"));
        EXPECT_EQ(v2[0].header("xi-api-key"), QByteArray("key-elevenlabs"));
        EXPECT_EQ(voices[0], (TTSVoice{"p", TTSProviderID::elevenLabs, "Premade", QStringLiteral("en"),
                                       TTSVoice::QualityTier::premium}));
        EXPECT_EQ(voices[1], (TTSVoice{"q", TTSProviderID::elevenLabs, "q", QStringLiteral("irish"),
                                       TTSVoice::QualityTier::enhanced}));
        EXPECT_EQ(voices[2].language, QStringLiteral("7"));
    }
    // The 401 body is kept out of the log, as it is for synthesis errors.
    EXPECT_TRUE(logText().contains(
        QStringLiteral("ElevenLabs /v2/voices returned HTTP 401; auth body suppressed; falling back to v1")));
}
