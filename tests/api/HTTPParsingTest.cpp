/*
 * Tests the pieces that turn raw bytes into an API request and a request back into bytes: the HTTP
 * request parser, `APIRequest`'s bearer token, loopback host and multipart helpers,
 * `MultipartForm` on its own, and `APIResponse`'s error body and wire form. The `parsed` and
 * `formOf` helpers parse once and record a failure with EXPECT, not ASSERT, so a bad parse still
 * returns an empty value and the checks that follow fail on its fields. Each test builds its input
 * inline, often as a table of cases checked in a loop.
 */
#include "api/APIRequest.h"
#include "api/APIResponse.h"
#include "api/HTTPRequestParser.h"
#include "api/MultipartForm.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

APIRequest parsed(const QByteArray& bytes)
{
    // A refusal is recorded and an empty `APIRequest` is returned, so the caller's field checks
    // fail instead of the test stopping.
    const auto request = HTTPRequestParser::parse(bytes);
    EXPECT_TRUE(request.has_value()) << bytes.toStdString();
    return request.value_or(APIRequest{});
}

TEST(HTTPRequestParserTest, RequestLineKeepsMethodCaseAndSplitsTheTarget)
{
    // Several spaces between the parts are accepted, and the method keeps its lower case. With
    // `Host: a`, which is not a loopback name, `isLoopback` stays false.
    const APIRequest lower = parsed("get   /health?x=1 HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(lower.method, "get");
    EXPECT_EQ(lower.path, "/health");
    EXPECT_EQ(lower.query.value("x"), "1");
    EXPECT_FALSE(lower.isLoopback);
    // The path is not percent-decoded, so an encoded slash stays as `%2F`.
    EXPECT_EQ(parsed("GET /v1%2Fmodels HTTP/1.1\r\n\r\n").path, "/v1%2Fmodels");
    EXPECT_EQ(parsed("GET /x\r\n\r\n").path, "/x");  // no version at all is accepted
}

TEST(HTTPRequestParserTest, QueryParametersDecodeAsTheRulesSay)
{
    struct Case {
        const char* query;
        const char* key;
        const char* value;
    };
    // Each row is a query, a key and its value. The last duplicate wins, `+` stays `+`, a bad or
    // non-UTF-8 escape (`%zz`, `%FF`) stays as written, and only the first `=` splits. A bare name
    // has an empty value, `=b` gives key `b` with an empty value, and empty pairs are skipped.
    const Case cases[] = {
        {"a=1&a=2", "a", "2"},     {"q=a+b", "q", "a+b"}, {"q=a%20b", "q", "a b"},
        {"q=%zz", "q", "%zz"},     {"flag", "flag", ""},  {"a==b", "a", "=b"},
        {"=b", "b", ""},           {"q=%C3%A9", "q", "\u00e9"}, {"q=%FF", "q", "%FF"},
        {"&&k=v&", "k", "v"},      {"=&k=1", "k", "1"},
    };
    for (const Case& c : cases) {
        const APIRequest request = parsed(QByteArray("GET /p?") + c.query + " HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(request.query.contains(c.key)) << c.query;
        EXPECT_EQ(request.query.value(c.key), QString::fromUtf8(c.value)) << c.query;
    }
}

TEST(HTTPRequestParserTest, HeaderLinesFollowTheSplitRules)
{
    // Header names are lower-cased and a later duplicate replaces the earlier one. An empty value
    // drops the header, but a value of spaces alone is kept as empty. Only the first colon splits,
    // once a leading colon is skipped, and a line with no colon is ignored. That leaves 4 headers:
    // x-twice, spaces, caps and leading.
    const APIRequest request = parsed("GET / HTTP/1.1\r\n"
                                      "X-Twice: first\r\n"
                                      "x-twice: second\r\n"
                                      "Empty:\r\n"
                                      "Spaces:    \r\n"
                                      "CAPS:  Value : with colon  \r\n"
                                      ":leading: colon\r\n"
                                      "no colon here\r\n\r\n");
    EXPECT_EQ(request.headers.value("x-twice"), "second");
    EXPECT_FALSE(request.headers.contains("empty"));
    ASSERT_TRUE(request.headers.contains("spaces"));
    EXPECT_EQ(request.headers.value("spaces"), "");
    EXPECT_EQ(request.headers.value("caps"), "Value : with colon");
    EXPECT_EQ(request.headers.value("leading"), "colon");
    EXPECT_EQ(request.headers.size(), 4);
}

TEST(HTTPRequestParserTest, RefusesWhatIsNotARequest)
{
    // Each input lacks something the parser needs: the blank line ending the headers, a target,
    // valid UTF-8, the declared body, or a length that is not negative.
    const QByteArray refused[] = {
        "GET / HTTP/1.1\r\n",                                  // no blank line
        "GET\r\n\r\n",                                         // no target
        "   \r\n\r\n",                                         // empty request line
        "GET / HTTP/1.1\r\nX: \xff\xfe\r\n\r\n",               // not UTF-8
        "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nabc",     // body shorter than declared
        "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",       // negative length
    };
    for (const QByteArray& bytes : refused)
        EXPECT_FALSE(HTTPRequestParser::parse(bytes).has_value()) << bytes.toStdString();
}

TEST(HTTPRequestParserTest, BodyIsExactlyTheDeclaredLength)
{
    // Bytes past Content-Length are dropped. With no Content-Length the body is empty, and the
    // header name's case and the spaces around its value don't matter.
    EXPECT_EQ(parsed("POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcdef").body, "abc");
    EXPECT_EQ(parsed("POST / HTTP/1.1\r\n\r\nignored").body, "");
    EXPECT_EQ(parsed("POST / HTTP/1.1\r\ncontent-length:  2 \r\n\r\nxyz").body, "xy");
}

// Where the body ends must not be a guess: one Content-Length of digits only.
TEST(HTTPRequestParserTest, DeclaredLengthIsDigitsOnlyAndGivenOnce)
{
    // Signs, exponents, hex, empty values, inner spaces and commas are all refused, even though
    // the 13 bytes sent would cover any of them.
    for (const char* value : {"+5", "-3", "1e3", "0x10", "", "12 34", "5,5"}) {
        const QByteArray bytes = QByteArray("POST / HTTP/1.1\r\nContent-Length:") + value + "\r\n\r\n1234567890123";
        EXPECT_FALSE(HTTPRequestParser::parse(bytes).has_value()) << value;
    }
    // A second Content-Length is refused even when it agrees with the first.
    EXPECT_FALSE(HTTPRequestParser::parse("P / H\r\nContent-Length: 4\r\nContent-Length: 4\r\n\r\nabcd").has_value());
    // A name differing only in case still counts as a second Content-Length.
    EXPECT_FALSE(HTTPRequestParser::parse("P / H\r\nContent-Length: 4\r\nconTent-length: 9\r\n\r\nabcd").has_value());
    // Leading zeros are allowed, so `0012` reads as 12 and the 12-byte body is taken whole.
    EXPECT_EQ(parsed("POST / HTTP/1.1\r\nContent-Length: 0012\r\n\r\nabcdefghijkl").body, "abcdefghijkl");
}

TEST(APIRequestTest, BearerTokenNeedsTheBearerSchemeInAnyCase)
{
    struct Case {
        const char* header;
        std::optional<QString> token;
    };
    // The scheme matches in any case after leading spaces. Exactly one space after it is consumed,
    // so `  Bearer  a b` yields ` a b`. `Bearer` alone and `Bearerabc` give no token.
    const Case cases[] = {
        {"Bearer abc", QString("abc")},   {"bearer abc", QString("abc")}, {"BEARER abc", QString("abc")},
        {"  Bearer  a b", QString(" a b")}, {"Bearer", std::nullopt},      {"Basic abc", std::nullopt},
        {"Bearerabc", std::nullopt},
    };
    for (const Case& c : cases) {
        APIRequest request;
        request.headers.insert("authorization", QString::fromUtf8(c.header));
        EXPECT_EQ(request.bearerToken(), c.token) << c.header;
    }
    EXPECT_EQ(APIRequest{}.bearerToken(), std::nullopt);
}

TEST(APIRequestTest, LoopbackHostNames)
{
    for (const char* host : {"127.0.0.1", "127.0.0.1:5111", "localhost", "LOCALHOST:80", "[::1]", "[::1]:5111"})
        EXPECT_TRUE(isLoopbackHostName(host)) << host;
    // Refused are other 127 addresses, names that only start with a loopback name, an empty or
    // non-numeric port, an empty name and 0.0.0.0.
    for (const char* host : {"evil.example", "127.0.0.2", "localhost.evil.example", "127.0.0.1.nip.io:5111",
                             "[::2]", "[::1]x", "localhost:", "localhost:abc", "", "0.0.0.0"})
        EXPECT_FALSE(isLoopbackHostName(host)) << host;
}

// Builds a request from the content type and body and asks it for its form. On refusal it records
// the failure and returns an empty form.
MultipartForm formOf(const QByteArray& contentType, const QByteArray& body)
{
    APIRequest request;
    request.headers.insert("content-type", QString::fromUtf8(contentType));
    request.body = body;
    const auto form = request.multipartForm();
    EXPECT_TRUE(form.has_value()) << contentType.toStdString();
    return form.value_or(MultipartForm{});
}

TEST(MultipartFormTest, TheUploadKeepsTheBodysOwnBytes)
{
    // A 1 MiB upload, so a copy would stand out.
    const QByteArray upload(1 << 20, 'a');
    QByteArray body = "--XyZ\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nwhisper-1\r\n--XyZ\r\n"
                      "Content-Disposition: form-data; name=\"file\"; filename=\"a.wav\"\r\n\r\n"
        + upload + "\r\n--XyZ--\r\n";
    // The address range is taken before `body` is moved into `parse`.
    const char* const begin = body.constData();
    const char* const end = begin + body.size();
    const MultipartForm form = MultipartForm::parse(std::move(body), QStringLiteral("XyZ"));
    const MultipartPart* file = form.file("file");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->data, upload);
    // Not copied: the upload lies where the body held it.
    EXPECT_TRUE(file->data.constData() >= begin && file->data.constData() < end);
    EXPECT_EQ(form.field("model"), "whisper-1");
}

TEST(MultipartFormTest, BoundaryParameter)
{
    // Quotes around the boundary are stripped. The media type matches in any case and other
    // parameters are skipped.
    EXPECT_EQ(MultipartForm::boundary("multipart/form-data; boundary=\"xyz\""), "xyz");
    EXPECT_EQ(MultipartForm::boundary("Multipart/Form-Data; charset=utf-8; boundary=xyz; other=1"), "xyz");
    // The parameter name itself is matched exactly, so `BOUNDARY` is not found.
    EXPECT_EQ(MultipartForm::boundary("multipart/form-data; BOUNDARY=xyz"), std::nullopt);
    EXPECT_EQ(MultipartForm::boundary("multipart/form-data; boundary=\"\""), std::nullopt);
    EXPECT_EQ(MultipartForm::boundary("multipart/form-data; boundary="), std::nullopt);
    EXPECT_EQ(MultipartForm::boundary("application/json; boundary=xyz"), std::nullopt);
    // A lone quote has no closing partner and is taken literally as the boundary.
    EXPECT_EQ(MultipartForm::boundary("multipart/form-data; boundary=\""), "\"");
}

TEST(MultipartFormTest, PartsAsAClientSendsThem)
{
    // The preamble and epilogue are ignored. `--not-the-boundary` is only a delimiter-like line,
    // so it stays in the file's data. The last part has no blank line before its data and is
    // dropped, which leaves 3 parts.
    const QByteArray body = "preamble\r\n"
                            "--XY\r\n"
                            "Content-Disposition: form-data; name=\"file\"; filename=\"memo.wav\"\r\n"
                            "Content-Type: audio/wav\r\n\r\n"
                            "RIFF\r\n--not-the-boundary\r\n"
                            "--XY\r\n"
                            "Content-Disposition: form-data; filename=\"\"; name=\"language\"\r\n\r\n"
                            "en\r\n"
                            "--XY\r\n"
                            "content-disposition: form-data; name=\"nameless\r\n\r\n"
                            "x\r\n"
                            "--XY\r\n"
                            "no blank line here\r\n"
                            "--XY--\r\n"
                            "epilogue";
    const MultipartForm form = formOf("multipart/form-data; boundary=XY", body);
    ASSERT_EQ(form.parts.size(), 3);
    EXPECT_EQ(form.parts[0].name, "file");
    EXPECT_EQ(form.parts[0].filename, "memo.wav");
    EXPECT_EQ(form.parts[0].contentType, "audio/wav");
    EXPECT_EQ(form.parts[0].data, "RIFF\r\n--not-the-boundary");
    EXPECT_EQ(form.parts[1].name, "language");  // name after an empty filename
    EXPECT_EQ(form.parts[1].filename, std::nullopt);
    EXPECT_EQ(form.parts[2].name, "");  // no closing quote
    ASSERT_NE(form.file("file"), nullptr);
    EXPECT_EQ(form.file("language"), nullptr);
    EXPECT_EQ(form.field("language"), "en");
    EXPECT_EQ(form.field("file"), std::nullopt);  // a file is not a field
    EXPECT_EQ(form.field("File"), std::nullopt);  // names are exact
}

TEST(MultipartFormTest, BodyStartingWithTheDelimiterAndALostLastPart)
{
    // The last part never reaches a closing delimiter, so it is lost while the first is kept.
    const QByteArray body = "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
                            "--b\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n2";
    const MultipartForm form = formOf("multipart/form-data; boundary=b", body);
    ASSERT_EQ(form.parts.size(), 1);
    EXPECT_EQ(form.field("a"), "1");
    EXPECT_EQ(form.field("b"), std::nullopt);
}

TEST(MultipartFormTest, FieldThatIsNotUtf8StopsTheSearch)
{
    // The first part named `a` is not UTF-8. The lookup gives up there rather than going on to the
    // second `a` part.
    const QByteArray body = "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n\xff\r\n"
                            "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nok\r\n--b--";
    EXPECT_EQ(formOf("multipart/form-data; boundary=b", body).field("a"), std::nullopt);
}

TEST(MultipartFormTest, HostileBodiesAreBounded)
{
    // Sends 50 parts over the cap; the count stops at `maxParts`.
    QByteArray many;
    for (int i = 0; i < MultipartForm::maxParts + 50; ++i)
        many += "--b\r\nContent-Disposition: form-data; name=\"p\"\r\n\r\nv\r\n";
    many += "--b--";
    EXPECT_EQ(formOf("multipart/form-data; boundary=b", many).parts.size(), MultipartForm::maxParts);

    // The first part's header is 10 bytes past the limit, so that part is skipped and the next one
    // is still read.
    const QByteArray longHeader = "--b\r\nX: " + QByteArray(MultipartForm::maxPartHeaderBytes + 10, 'h')
                                  + "\r\n\r\ndata\r\n--b\r\nContent-Disposition: form-data; name=\"ok\"\r\n\r\n1\r\n--b--";
    const MultipartForm form = formOf("multipart/form-data; boundary=b", longHeader);
    ASSERT_EQ(form.parts.size(), 1);
    EXPECT_EQ(form.field("ok"), "1");
}

TEST(MultipartFormTest, NotMultipartGivesNoForm)
{
    APIRequest request;
    request.headers.insert("content-type", "application/json");
    request.body = "{}";
    EXPECT_FALSE(request.multipartForm().has_value());
    // A request with no content type gives no form either.
    EXPECT_FALSE(APIRequest{}.multipartForm().has_value());
}

TEST(APIResponseTest, ErrorBodyAndSerialisation)
{
    // The error body nests message, type and code under `error`.
    const APIResponse error = APIResponse::error(413, "Too big.", "invalid_request_error", "payload_too_large");
    EXPECT_EQ(error.headers.value("Content-Type"), "application/json");
    const QJsonObject inner = QJsonDocument::fromJson(error.body).object().value("error").toObject();
    EXPECT_EQ(inner.value("message").toString(), "Too big.");
    EXPECT_EQ(inner.value("type").toString(), "invalid_request_error");
    EXPECT_EQ(inner.value("code").toString(), "payload_too_large");
    // The JSON is written compactly, with no `": "` spacing.
    EXPECT_FALSE(error.body.contains(' ') && error.body.contains(": "));

    // Serialising replaces the given Content-Length with the body's real size (0 here) and forces
    // `Connection: close`.
    APIResponse accepted;
    accepted.status = 202;
    accepted.headers.insert("Connection", "keep-alive");
    accepted.headers.insert("content-length", "99");
    const QByteArray wire = accepted.serialized();
    EXPECT_TRUE(wire.startsWith("HTTP/1.1 202 Accepted\r\n"));
    EXPECT_TRUE(wire.contains("Content-Length: 0\r\n"));
    EXPECT_TRUE(wire.contains("Connection: close\r\n"));
    EXPECT_FALSE(wire.contains("keep-alive"));
    EXPECT_TRUE(wire.endsWith("\r\n\r\n"));

    // A status with no known phrase, such as 418, falls back to `Status`.
    const std::pair<int, const char*> phrases[] = {{200, "OK"}, {400, "Bad Request"}, {401, "Unauthorized"},
                                                   {404, "Not Found"}, {413, "Content Too Large"},
                                                   {500, "Internal Server Error"}, {418, "Status"}};
    for (const auto& [status, phrase] : phrases)
        EXPECT_EQ(APIResponse::reasonPhrase(status), phrase);
}

}  // namespace
