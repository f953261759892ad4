/*
 * Runs the real APIRouter and LocalAPIServer over scripted transcription, speech, catalog and
 * playback services on a port the system picks, then drives them with hand-written HTTP or curl
 * and checks statuses, reason phrases, headers and the JSON error objects. The server hands each
 * request's head to the router's admit() as its gate and the whole request to handle(), so a
 * request can be refused before its body is read. The router's token source counts its reads,
 * which lets tests show that public pages never ask for the token. Every test starts from a
 * loopback-only server made in SetUp, and startOn(true) replaces it with one bound for the LAN.
 */
#include "api/APIHandlers.h"
#include "api/APILimits.h"
#include "api/APIRouter.h"
#include "api/LocalAPIServer.h"
#include "api/MCPAllowedFolders.h"
#include "api/MCPHandler.h"

#include "RawHttp.h"
#include "ScriptedAPIServices.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using wendle::test::waitUntil;

// The only token the router's source returns; the refusal cases are built from it by changing its
// scheme, its last letter or its length.
const QString token = QStringLiteral("tok_abcdefghijklmnopqrstuvwxyz0123456789ABCDE");

// The real router and server over scripted speech services.
class APIEndpointsTest : public ::testing::Test {
protected:
    void SetUp() override { startOn(false); }

    // The old server is destroyed first, so its listener is gone before the new one starts; port 0
    // lets the system choose a free port.
    void startOn(bool bindLAN)
    {
        server.reset();
        server = std::make_unique<LocalAPIServer>([this](APIRequest request) { return router.handle(std::move(request)); });
        // The gate is set before start(), so no request is ever handled without first passing
        // admit().
        server->setGate([this](APIRequest head) { return router.admit(std::move(head)); });
        ASSERT_TRUE(server->start(0, bindLAN));
        ASSERT_TRUE(waitUntil([&] { return server->isRunning(); }));
        // Read only once the server runs, because with port 0 the bound port is known only then.
        port = server->serverPort();
    }

    rawhttp::Reply send(const QByteArray& request) { return rawhttp::exchange(port, request); }
    // Defaults to the right token; the public-page tests pass an empty bearer instead.
    rawhttp::Reply get(const QString& path, const QString& bearer = token) { return send(rawhttp::get(path, bearer)); }
    rawhttp::Reply postJSON(const QString& path, const QByteArray& json, const QString& bearer = token)
    {
        return send("POST " + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + bearer.toUtf8()
                    + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(json.size())
                    + "\r\n\r\n" + json);
    }
    // The -i flag puts the status line and headers in curl's output so parseReply can split them
    // from the body; query is appended to the path as given, such as "?language=fr".
    QByteArray curlUpload(const QStringList& extra, const QString& query = {})
    {
        return rawhttp::curl(QStringList{"-i", "-H", "Authorization: Bearer " + token} + extra
                             + QStringList{QStringLiteral("http://127.0.0.1:%1/v1/audio/transcriptions%2").arg(port).arg(query)});
    }
    static QString wav() { return wendle::test::testdataPath("audio/jfk.wav"); }

    ScriptedTranscription transcription;
    ScriptedSpeech speech;
    ScriptedCatalog catalog;
    ScriptedPlayback player;
    APIHandlers handlers{transcription, speech, catalog};
    MCPHandler mcp{APIServiceSet{&transcription, &speech, &catalog, &player}, [] { return QStringLiteral("1.2.3"); },
                   [] { return MCPAllowedFolders::toolFolders({QDir::homePath(), QDir::home().filePath("Wendle")}); }};
    // Empty until a test sets a path; /docs/scalar.js is then served from that file, and without
    // one it answers 404 no_asset.
    std::optional<QString> scalar;
    int tokenReads = 0;
    // The sources are the token reader (which counts its calls), the advertised port, the version,
    // the explorer script path and one left empty.
    APIRouter router{handlers, mcp,
                     APIRouterSources{[this] {
                                          ++tokenReads;
                                          return QtFuture::makeReadyFuture(token);
                                      },
                                      [] { return quint16(6000); }, [] { return QStringLiteral("1.2.3"); },
                                      [this] { return scalar; }, {}}};
    std::unique_ptr<LocalAPIServer> server;
    quint16 port = 0;
};

// A body that is not a JSON object gives an empty object, so the checks that follow fail by value
// instead of crashing.
QJsonObject jsonOf(const rawhttp::Reply& reply)
{
    return QJsonDocument::fromJson(reply.body).object();
}

QJsonObject errorOf(const rawhttp::Reply& reply)
{
    return jsonOf(reply).value("error").toObject();
}

TEST_F(APIEndpointsTest, PublicPagesNeedNoToken)
{
    const rawhttp::Reply health = get("/health", {});
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, R"({"status":"ok"})");

    // Both an absent and a wrong bearer get the document, so this page is not judged by its token
    // at all.
    for (const QString& bearer : {QString(), QStringLiteral("wrong")}) {
        const rawhttp::Reply reply = get("/openapi.json", bearer);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.headers.value("content-type"), "application/json");
        const QJsonObject document = jsonOf(reply);
        EXPECT_EQ(document.value("openapi").toString(), "3.1.0");
        EXPECT_EQ(document.value("servers").toArray().first().toObject().value("url").toString(), "http://127.0.0.1:6000");
        EXPECT_EQ(document.value("paths").toObject().keys(),
                  (QStringList{"/v1/audio/speech", "/v1/audio/transcriptions", "/v1/info", "/v1/models", "/v1/voices"}));
        EXPECT_TRUE(reply.body.contains("\n    "));  // pretty-printed
    }
    // No read of the token across these public requests shows that the token source is never
    // consulted for them.
    EXPECT_EQ(tokenReads, 0);

    const rawhttp::Reply missing = get("/docs/scalar.js", {});
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(errorOf(missing).value("code").toString(), "no_asset");
    EXPECT_EQ(errorOf(missing).value("message").toString(), "Explorer asset missing.");
    // Sent from the file, whole, whatever its size.
    scalar = QDir(wendle::test::scratchDir()).filePath("scalar.standalone.js");
    QByteArray source;
    // Grows the file past 3 MiB one numbered line at a time, so any truncated or reordered reply
    // would differ from the source.
    for (int i = 0; source.size() < 3 * 1024 * 1024; ++i)
        source += "console.log('explorer line " + QByteArray::number(i) + "');\n";
    QFile file(*scalar);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(source);
    file.close();
    const rawhttp::Reply script = get("/docs/scalar.js", {});
    EXPECT_EQ(script.status, 200);
    EXPECT_EQ(script.headers.value("content-type"), "application/javascript");
    EXPECT_EQ(script.headers.value("content-length").toLongLong(), source.size());
    EXPECT_EQ(script.body, source);
}

TEST_F(APIEndpointsTest, ARequestIsJudgedFromItsHeaderBeforeItsBodyIsRead)
{
    // Without a valid token the refusal comes while the announced body has
    // not been sent at all, and the body is never read.
    for (const QByteArray& authorization : {QByteArray(), QByteArray("Authorization: Bearer wrong\r\n")}) {
        // Announces a 100 MiB body and sends none; getting any reply at all shows the refusal came
        // from the header alone.
        const rawhttp::Reply reply = send("POST /v1/audio/transcriptions HTTP/1.1\r\nHost: 127.0.0.1\r\n" + authorization
                                          + "Content-Length: 104857600\r\n\r\n");
        EXPECT_EQ(reply.status, 401) << authorization.toStdString();
        EXPECT_EQ(errorOf(reply).value("code").toString(), "unauthorized");
    }
    // The refused uploads never reached the transcription service.
    EXPECT_EQ(transcription.calls, 0);

    // With the token, each route takes a body only as large as it needs;
    // a larger one is refused from its header.
    const struct {
        QByteArray method;
        QByteArray path;
        qint64 limit;
    } routes[] = {
        {"POST", "/v1/audio/speech", APILimits::maxSpeechBodyBytes},
        {"POST", "/mcp", APILimits::maxMCPBodyBytes},
        {"GET", "/v1/models", APILimits::maxOtherBodyBytes},
        {"GET", "/health", APILimits::maxOtherBodyBytes},
    };
    for (const auto& route : routes) {
        const QByteArray head = route.method + " " + route.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer "
            + token.toUtf8() + "\r\nContent-Length: ";
        // One byte over each route's limit, announced in the header, is enough for 413; for
        // example a speech body of maxSpeechBodyBytes + 1 is refused without any bytes being sent.
        const rawhttp::Reply over = send(head + QByteArray::number(route.limit + 1) + "\r\n\r\n");
        EXPECT_EQ(over.status, 413) << route.path.toStdString();
        EXPECT_EQ(errorOf(over).value("code").toString(), "payload_too_large") << route.path.toStdString();
    }
    // An upload may be as large as the general limit: its header is admitted.
    const QByteArray upload = "POST /v1/audio/transcriptions HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer "
        + token.toUtf8() + "\r\nContent-Type: multipart/form-data; boundary=x\r\nContent-Length: 20\r\n\r\n";
    // Twenty bytes of 'x' pass the gate and are read, then fail as a form with no file part; the
    // 400 missing_file rather than 413 is what shows the header was admitted.
    const rawhttp::Reply admitted = send(upload + QByteArray(20, 'x'));
    EXPECT_EQ(admitted.status, 400);
    EXPECT_EQ(errorOf(admitted).value("code").toString(), "missing_file");
}

TEST_F(APIEndpointsTest, DocsNeverCarryTheToken)
{
    const rawhttp::Reply local = get("/docs", {});
    EXPECT_EQ(local.status, 200);
    EXPECT_EQ(local.headers.value("content-type"), "text/html; charset=utf-8");
    EXPECT_FALSE(local.body.contains(token.toUtf8()));
    EXPECT_TRUE(local.body.contains("<script id=\"api-reference\" data-url=\"/openapi.json\"></script>"));
    EXPECT_TRUE(local.body.contains("<script src=\"/docs/scalar.js\""));
    // The app's own view passes the token in the fragment; a browser is asked.
    EXPECT_TRUE(local.body.contains("location.hash"));
    EXPECT_TRUE(local.body.contains("window.prompt(\"Paste the auth token from Wendle's Local API page:\")"));
    EXPECT_EQ(tokenReads, 0);

    // Restarted for the LAN, with a Host naming another address; the page still carries no token
    // and the token is still never read.
    startOn(true);
    EXPECT_FALSE(send(rawhttp::get("/docs", {}, "localhost:5111")).body.contains(token.toUtf8()));
    EXPECT_EQ(tokenReads, 0);
}

TEST_F(APIEndpointsTest, EverythingElseNeedsTheBearerToken)
{
    struct Case {
        QByteArray authorization;
        const char* method;
        const char* path;
        int status;
        const char* code;
    };
    const QByteArray right = "Bearer " + token.toUtf8();
    const Case cases[] = {
        {{}, "GET", "/v1/models", 401, "unauthorized"},
        {"Bearer wrong", "GET", "/v1/models", 401, "unauthorized"},
        {"Basic " + token.toUtf8(), "GET", "/v1/models", 401, "unauthorized"},
        {right.chopped(1) + "X", "GET", "/v1/models", 401, "unauthorized"},
        {right + "X", "GET", "/v1/models", 401, "unauthorized"},
        {{}, "GET", "/nope", 401, "unauthorized"},
        {{}, "get", "/health", 401, "unauthorized"},
        {"bearer " + token.toUtf8(), "GET", "/v1/models", 200, nullptr},
        {right, "GET", "/nope", 404, "unknown_route"},
        {right, "GET", "/mcp", 404, "unknown_route"},
        {right, "POST", "/health", 404, "unknown_route"},
        {right, "get", "/health", 404, "unknown_route"},
        {right, "GET", "/v1/models/", 404, "unknown_route"},
    };
    for (const Case& c : cases) {
        QByteArray request = QByteArray(c.method) + " " + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (!c.authorization.isEmpty())
            request += "Authorization: " + c.authorization + "\r\n";
        const rawhttp::Reply reply = send(request + "\r\n");
        EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path << " " << c.authorization.toStdString();
        // Only the 200 case has no error code to check.
        if (c.code) {
            EXPECT_EQ(errorOf(reply).value("code").toString(), c.code) << c.path;
        }
        if (c.status == 401) {
            EXPECT_EQ(reply.reason, "Unauthorized");
            EXPECT_EQ(errorOf(reply).value("message").toString(), "Missing or invalid bearer token.");
            EXPECT_EQ(errorOf(reply).value("type").toString(), "auth_error");
            // A refusal never echoes the token it expected.
            EXPECT_FALSE(reply.body.contains(token.toUtf8()));
        }
    }
    EXPECT_EQ(errorOf(get("/nope")).value("message").toString(), "No route for GET /nope.");
    EXPECT_EQ(get("/nope").reason, "Not Found");
}

TEST_F(APIEndpointsTest, ListsAndInfo)
{
    const rawhttp::Reply models = get("/v1/models");
    EXPECT_EQ(models.status, 200);
    const QJsonObject modelList = jsonOf(models);
    EXPECT_EQ(modelList.value("object").toString(), "list");
    EXPECT_EQ(modelList.value("data").toArray().first().toObject(),
              (QJsonObject{{"id", "whisper-small.en"}, {"object", "model"}, {"downloaded", true}, {"loaded", true}}));
    // The scripted catalog lists two models; only the first is checked field by field.
    EXPECT_EQ(modelList.value("data").toArray().size(), 2);

    const QJsonArray voices = jsonOf(get("/v1/voices")).value("data").toArray();
    ASSERT_EQ(voices.size(), 2);
    EXPECT_EQ(voices[0].toObject(),
              (QJsonObject{{"id", "en-us"}, {"provider", "system"}, {"name", "English (America)"}, {"language", "en-US"}}));
    EXPECT_EQ(voices[1].toObject(), (QJsonObject{{"id", "Xv1"}, {"provider", "elevenlabs"}, {"name", "Rachel"}}));

    const QJsonObject info = jsonOf(get("/v1/info"));
    EXPECT_EQ(info.value("app").toString(), "Wendle");
    EXPECT_EQ(info.value("version").toString(), "1.2.3");
    EXPECT_EQ(info.value("endpoints").toArray(),
              (QJsonArray{"/v1/audio/transcriptions", "/v1/audio/speech", "/v1/models", "/v1/voices"}));
}

TEST_F(APIEndpointsTest, TranscribesAMultipartUploadAsOpenAIClientsSendIt)
{
    QFile file(wav());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const qint64 size = file.size();

    // A curl form upload as OpenAI clients send it; the catalog receives the file's name and every
    // byte of it.
    const rawhttp::Reply json = rawhttp::parseReply(curlUpload({"-F", "file=@" + wav(), "-F", "model=whisper-1", "-F", "language=en"}));
    EXPECT_EQ(json.status, 200);
    EXPECT_EQ(json.headers.value("content-type"), "application/json");
    EXPECT_EQ(jsonOf(json), (QJsonObject{{"text", "hello from the recogniser"}}));
    EXPECT_EQ(catalog.lastFilename, "jfk.wav");
    EXPECT_EQ(catalog.lastData.size(), size);
    EXPECT_EQ(transcription.lastLanguage, "en");
    // No correct field was sent, so correction stays off.
    EXPECT_FALSE(transcription.lastCorrect);

    // The same upload sent in chunks, with the format in any case.
    const rawhttp::Reply text = rawhttp::parseReply(
        curlUpload({"-H", "Transfer-Encoding: chunked", "-F", "file=@" + wav(), "-F", "response_format=TEXT"}));
    EXPECT_EQ(text.status, 200);
    EXPECT_EQ(text.headers.value("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(text.body, "hello from the recogniser");
    EXPECT_EQ(catalog.lastData.size(), size);
    // Options are not carried over from the previous upload: without a language field this one has
    // none.
    EXPECT_EQ(transcription.lastLanguage, std::nullopt);
}

TEST_F(APIEndpointsTest, TranscriptionOptionsComeFromTheFormBeforeTheQuery)
{
    struct Case {
        QStringList fields;
        QString query;
        std::optional<QString> language;
        bool correct;
        QByteArray bodyStart;
    };
    const Case cases[] = {
        {{"language=de"}, "?language=fr", QString("de"), false, "{"},
        {{}, "?language=fr&correct=true", QString("fr"), true, "{"},
        {{"correct=True"}, {}, std::nullopt, false, "{"},
        {{"correct=true"}, "?correct=false", std::nullopt, true, "{"},
        {{"response_format=srt"}, {}, std::nullopt, false, "{\"text\""},
        {{"response_format=verbose_json"}, {}, std::nullopt, false, "{\"text\""},
    };
    for (const Case& c : cases) {
        QStringList args{"-F", "file=@" + wav()};
        for (const QString& field : c.fields)
            args << "-F" << field;
        const rawhttp::Reply reply = rawhttp::parseReply(curlUpload(args, c.query));
        EXPECT_EQ(reply.status, 200) << c.fields.join(",").toStdString();
        EXPECT_EQ(transcription.lastLanguage, c.language) << c.fields.join(",").toStdString();
        EXPECT_EQ(transcription.lastCorrect, c.correct) << c.fields.join(",").toStdString();
        EXPECT_TRUE(reply.body.startsWith(c.bodyStart)) << reply.body.toStdString();
    }
}

TEST_F(APIEndpointsTest, TranscriptionRefusalsAndFailures)
{
    // A file part without a filename, and a JSON body, have no file.
    const rawhttp::Reply nameless = rawhttp::parseReply(curlUpload({"-F", "file=not a file"}));
    EXPECT_EQ(nameless.status, 400);
    EXPECT_EQ(errorOf(nameless).value("code").toString(), "missing_file");
    EXPECT_EQ(errorOf(nameless).value("message").toString(), "Missing 'file' in multipart/form-data body.");
    // A JSON body has no multipart file part, so it is refused the same way.
    EXPECT_EQ(errorOf(postJSON("/v1/audio/transcriptions", R"({"file":"x"})")).value("code").toString(), "missing_file");

    // The client's audio at fault is the client's error; this machine's
    // trouble is the server's.
    const struct {
        // The media error kind the catalog reports; none means a failure that is this machine's
        // own.
        std::optional<APIMediaError::Kind> media;
        int status;
        const char* reason;
        QJsonObject error;
    } decodeFailures[] = {
        {APIMediaError::Kind::unreadable, 400, "Bad Request",
         {{"message", "Cannot open audio file: jfk.wav"}, {"type", "invalid_request_error"}, {"code", "invalid_audio"}}},
        {APIMediaError::Kind::tooLong, 413, "Content Too Large",
         {{"message", "Audio longer than 60 minutes is not accepted"},
          {"type", "invalid_request_error"},
          {"code", "audio_too_long"}}},
        {std::nullopt, 500, "Internal Server Error",
         {{"message", "The upload could not be stored for decoding: disk full"},
          {"type", "transcription_error"},
          {"code", "transcription_failed"}}},
    };
    // Each pass sets the catalog's decode failure message and kind; the reply's error object must
    // match the case's message, type and code exactly.
    for (const auto& failure : decodeFailures) {
        catalog.decodeFailure = failure.error.value("message").toString();
        catalog.decodeFailureKind = failure.media;
        const rawhttp::Reply undecodable = rawhttp::parseReply(curlUpload({"-F", "file=@" + wav()}));
        EXPECT_EQ(undecodable.status, failure.status);
        EXPECT_EQ(undecodable.reason, failure.reason);
        EXPECT_EQ(errorOf(undecodable), failure.error);
    }
    // A failed decode stops the request before the transcription service is called.
    EXPECT_EQ(transcription.calls, 0);
    catalog.decodeFailureKind.reset();

    // Both decode failure settings are cleared so the next upload decodes and the recogniser's own
    // failure shows.
    catalog.decodeFailure.reset();
    transcription.failure = "No model is currently loaded";
    const rawhttp::Reply unrecognised = rawhttp::parseReply(curlUpload({"-F", "file=@" + wav()}));
    // A recogniser failure answers 500 with the service's own message passed through.
    EXPECT_EQ(unrecognised.status, 500);
    EXPECT_EQ(errorOf(unrecognised).value("message").toString(), "No model is currently loaded");
}

TEST_F(APIEndpointsTest, SpeechAnswersAudioWithItsFileName)
{
    // Null voice and speed fall back to the system voice en-us at speed 1.0.
    const rawhttp::Reply wavReply = postJSON("/v1/audio/speech", R"({"input":"Hello there","voice":null,"speed":null})");
    EXPECT_EQ(wavReply.status, 200);
    EXPECT_EQ(wavReply.headers.value("content-type"), "audio/wav");
    EXPECT_EQ(wavReply.headers.value("content-disposition"), "attachment; filename=\"speech.wav\"");
    EXPECT_EQ(wavReply.body, "AUDIO:wav:Hello there");
    ASSERT_EQ(speech.calls.size(), 1);
    EXPECT_EQ(speech.calls[0].voice.id, "en-us");
    EXPECT_EQ(speech.calls[0].speed, 1.0);

    // AAC is sent as audio/mp4 with an .m4a file name.
    const rawhttp::Reply aac = postJSON("/v1/audio/speech", R"({"input":"Hi","response_format":"aac","speed":1.5})");
    EXPECT_EQ(aac.headers.value("content-type"), "audio/mp4");
    EXPECT_EQ(aac.headers.value("content-disposition"), "attachment; filename=\"speech.m4a\"");
    EXPECT_EQ(speech.calls.last().speed, 1.5);

    // A cloud voice named with an uppercase provider prefix is found, and it answers MP3 although
    // FLAC was asked for.
    const rawhttp::Reply cloud = postJSON("/v1/audio/speech", R"({"input":"Hi","voice":"ELEVENLABS:Xv1","response_format":"flac"})");
    EXPECT_EQ(cloud.headers.value("content-type"), "audio/mpeg");
    EXPECT_EQ(cloud.headers.value("content-disposition"), "attachment; filename=\"speech.mp3\"");
    EXPECT_EQ(speech.calls.last().voice.provider, TTSProviderID::elevenLabs);

    // A voice may be named by its display name in lowercase: "rachel" finds the voice Rachel, id
    // Xv1.
    postJSON("/v1/audio/speech", R"({"input":"Hi","voice":"rachel"})");
    EXPECT_EQ(speech.calls.last().voice.id, "Xv1");
    // An unknown voice name falls back to the system voice en-us.
    postJSON("/v1/audio/speech", R"({"input":"Hi","voice":"nobody"})");
    EXPECT_EQ(speech.calls.last().voice.id, "en-us");
}

TEST_F(APIEndpointsTest, SpeechRefusals)
{
    struct Case {
        QByteArray body;
        int status;
        const char* code;
        QString message;
    };
    const Case cases[] = {
        {"not json", 400, "invalid_body", "Invalid JSON body."},
        {"[]", 400, "invalid_body", "Invalid JSON body."},
        {R"({"voice":"x"})", 400, "invalid_body", "Invalid JSON body."},
        {R"({"input":"Hi","speed":"fast"})", 400, "invalid_body", "Invalid JSON body."},
        {R"({"input":7})", 400, "invalid_body", "Invalid JSON body."},
        {R"({"input":" \n\t "})", 400, "empty_input", "'input' must not be empty."},
        {R"({"input":"Hi","response_format":"MP3"})", 400, "unsupported_format",
         "The local System voice can't produce mp3-format audio. Use format \"wav\" or \"m4a\", or select a cloud TTS "
         "voice (e.g. ElevenLabs) for MP3."},
    };
    for (const Case& c : cases) {
        const rawhttp::Reply reply = postJSON("/v1/audio/speech", c.body);
        EXPECT_EQ(reply.status, c.status) << c.body.toStdString();
        EXPECT_EQ(errorOf(reply).value("code").toString(), c.code) << c.body.toStdString();
        EXPECT_EQ(errorOf(reply).value("message").toString(), c.message) << c.body.toStdString();
    }
    // None of the refused requests reached synthesis.
    EXPECT_TRUE(speech.calls.isEmpty());

    // A synthesis failure answers 500 with the service's message and the tts_error type.
    speech.failure = "ElevenLabs API key is invalid.";
    const rawhttp::Reply failed = postJSON("/v1/audio/speech", R"({"input":"Hi"})");
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(errorOf(failed), (QJsonObject{{"message", "ElevenLabs API key is invalid."},
                                            {"type", "tts_error"},
                                            {"code", "synthesis_failed"}}));

    // With no voices at all the request is refused as the client's problem, 400 no_voices,
    // although a synthesis failure is still set.
    catalog.voiceList.clear();
    const rawhttp::Reply none = postJSON("/v1/audio/speech", R"({"input":"Hi"})");
    EXPECT_EQ(none.status, 400);
    EXPECT_EQ(errorOf(none).value("code").toString(), "no_voices");
    EXPECT_EQ(errorOf(none).value("message").toString(), "No TTS voices are available. Configure a provider in Settings.");
}

TEST_F(APIEndpointsTest, MCPIsRoutedWithTheToken)
{
    // A JSON-RPC ping gets an empty result object with the request's id of 7 echoed back.
    const QByteArray ping = R"({"jsonrpc":"2.0","id":7,"method":"ping"})";
    const rawhttp::Reply answer = postJSON("/mcp", ping);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(jsonOf(answer), (QJsonObject{{"jsonrpc", "2.0"}, {"id", 7}, {"result", QJsonObject{}}}));
    EXPECT_EQ(postJSON("/mcp", ping, "wrong").status, 401);

    // A message with no id is a notification and gets 202 with no body.
    const rawhttp::Reply notification = postJSON("/mcp", R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    EXPECT_EQ(notification.status, 202);
    EXPECT_EQ(notification.reason, "Accepted");
    // Exactly two headers, Content-Length of 0 and Connection close, go with the empty reply.
    EXPECT_EQ(notification.headerCount, 2);
    EXPECT_EQ(notification.headers.value("content-length"), "0");
    EXPECT_EQ(notification.headers.value("connection"), "close");
    EXPECT_TRUE(notification.body.isEmpty());
}

}  // namespace
