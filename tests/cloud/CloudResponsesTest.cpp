/*
 * Tests the `CloudResponses` decoders, which turn provider JSON bodies into transcripts and job
 * records. `checkCases` runs each body through a decode lambda and expects either a value equal to
 * the case's text or a thrown `CloudDecodingError`. Across the records, these cause a failure: a
 * required field that is missing or of the wrong type, a non-object top level, or non-JSON.
 * Unknown keys are ignored. Optional fields may be absent, and for the fields tested, null counts
 * as absent.
 */
#include "cloud/CloudResponses.h"
#include "cloud/CloudTranscriptionError.h"

#include <gtest/gtest.h>

#include <functional>

using namespace CloudResponses;

namespace {

// `what` labels the case in failure messages. When `decodes` is false, `text` is not compared.
struct DecodeCase {
    const char* what;
    QByteArray body;
    bool decodes;
    QString text;  // the transcript or value the record yields when it decodes
};

// Only `CloudDecodingError` counts as an expected failure. Any other exception escapes and fails
// the test.
void checkCases(const char* record, const std::function<QString(const QByteArray&)>& decode,
                std::initializer_list<DecodeCase> cases)
{
    for (const DecodeCase& c : cases) {
        try {
            const QString text = decode(c.body);
            // Reaching this line for a case marked as not decoding fails it.
            EXPECT_TRUE(c.decodes) << record << ": " << c.what << " decoded";
            EXPECT_EQ(text, c.text) << record << ": " << c.what;
        } catch (const CloudDecodingError&) {
            EXPECT_FALSE(c.decodes) << record << ": " << c.what << " failed to decode";
        }
    }
}

}  // namespace

// `text` must be a string. An empty string decodes, while null, a number or a missing key fails.
TEST(CloudResponses, TextAnswers)
{
    checkCases("text", [](const QByteArray& b) { return decodeTextResponse(b).text; },
               {
                   {"text and an unknown key", R"({"text":"hi","duration":3.5})", true, QStringLiteral("hi")},
                   {"empty text", R"({"text":""})", true, QString()},
                   {"null text", R"({"text":null})", false, {}},
                   {"number text", R"({"text":5})", false, {}},
                   {"missing text", R"({"words":[]})", false, {}},
                   {"not JSON", "<html>", false, {}},
                   {"array at the top", R"(["text"])", false, {}},
               });
}

// Only the first alternative of the first channel is used, and empty lists give an empty
// transcript. Every alternative is still decoded, so a later one without "transcript" fails the
// whole record.
TEST(CloudResponses, DeepgramTakesTheFirstAlternativeOfTheFirstChannel)
{
    checkCases("deepgram", [](const QByteArray& b) { return decodeDeepgram(b).transcript(); },
               {
                   {"two channels", R"({"results":{"channels":[{"alternatives":[{"transcript":"a"},{"transcript":"b"}]},{"alternatives":[{"transcript":"c"}]}]}})",
                    true, QStringLiteral("a")},
                   {"no channels", R"({"results":{"channels":[]}})", true, QString()},
                   {"no alternatives", R"({"results":{"channels":[{"alternatives":[]}]}})", true, QString()},
                   {"a later alternative lacks its transcript",
                    R"({"results":{"channels":[{"alternatives":[{"transcript":"a"},{"confidence":1}]}]}})", false, {}},
                   {"missing results", R"({"metadata":{}})", false, {}},
                   {"channels not a list", R"({"results":{"channels":{}}})", false, {}},
               });
}

// The text blocks of the first choice are joined with single spaces. Blocks without "text" are
// skipped, but empty texts still count, so "a", "", "b" gives "a  b" with two spaces. Missing
// choices, message or content give an empty string. A missing output fails, and so does content
// that is a string.
TEST(CloudResponses, QwenJoinsTheTextBlocksOfTheFirstChoice)
{
    checkCases("qwen", [](const QByteArray& b) { return decodeQwen(b).transcribedText(); },
               {
                   {"empty output", R"({"output":{}})", true, QString()},
                   {"empty choices", R"({"output":{"choices":[]}})", true, QString()},
                   {"choice without message", R"({"output":{"choices":[{}]}})", true, QString()},
                   {"message without content", R"({"output":{"choices":[{"message":{}}]}})", true, QString()},
                   {"block without text is skipped",
                    R"({"output":{"choices":[{"message":{"content":[{"text":"Hello"},{"audio":"x"},{"text":"world"}]}}]}})",
                    true, QStringLiteral("Hello world")},
                   {"empty text counts",
                    R"({"output":{"choices":[{"message":{"content":[{"text":"a"},{"text":""},{"text":"b"}]}}]}})",
                    true, QStringLiteral("a  b")},
                   {"only the first choice",
                    R"({"output":{"choices":[{"message":{"content":[{"text":"one"}]}},{"message":{"content":[{"text":"two"}]}}]}})",
                    true, QStringLiteral("one")},
                   {"content as a string", R"({"output":{"choices":[{"message":{"content":"Hello"}}]}})", false, {}},
                   {"missing output", R"({"request_id":"r"})", false, {}},
               });
}

TEST(CloudResponses, JobRecords)
{
    // These decoders return a `QString` directly, so they are passed without a wrapping lambda.
    checkCases("upload", decodeAssemblyAIUploadURL,
               {{"url", R"({"upload_url":"https://cdn/x"})", true, QStringLiteral("https://cdn/x")},
                {"missing", R"({})", false, {}}});
    checkCases("id", decodeId,
               {{"string id", R"({"id":"job-1","status":"queued"})", true, QStringLiteral("job-1")},
                {"number id", R"({"id":7})", false, {}}});
    // Fields are joined with "|", and "-" marks an absent optional. A null text is absent, but a
    // text of any other non-string type fails.
    checkCases("assemblyai status",
               [](const QByteArray& b) {
                   const auto s = decodeAssemblyAIStatus(b);
                   return s.status + QLatin1Char('|') + s.text.value_or(QStringLiteral("-")) + QLatin1Char('|')
                          + s.error.value_or(QStringLiteral("-"));
               },
               {{"completed", R"({"status":"completed","text":"hi"})", true, QStringLiteral("completed|hi|-")},
                {"null text", R"({"status":"completed","text":null})", true, QStringLiteral("completed|-|-")},
                {"error", R"({"status":"error","error":"bad audio"})", true, QStringLiteral("error|-|bad audio")},
                {"text of another type", R"({"status":"completed","text":1})", false, {}},
                {"no status", R"({"text":"hi"})", false, {}}});
    // The status is nested under "job". Absent errors print "none", and each entry prints its
    // message or "?". An entry that is not an object fails the whole record.
    checkCases("speechmatics status",
               [](const QByteArray& b) {
                   const auto s = decodeSpeechmaticsStatus(b);
                   QString out = s.status + QLatin1Char('|');
                   if (!s.errors)
                       return out + QStringLiteral("none");
                   for (const auto& e : *s.errors)
                       out += e.message.value_or(QStringLiteral("?")) + QLatin1Char(';');
                   return out;
               },
               {{"only status", R"({"job":{"status":"running"}})", true, QStringLiteral("running|none")},
                {"rejected with an empty entry", R"({"job":{"status":"rejected","errors":[{}]}})", true,
                 QStringLiteral("rejected|?;")},
                {"rejected with messages", R"({"job":{"status":"rejected","errors":[{"message":"a"},{"message":"b"}]}})",
                 true, QStringLiteral("rejected|a;b;")},
                {"an entry that is not an object", R"({"job":{"status":"rejected","errors":["x"]}})", false, {}},
                {"no job", R"({"status":"done"})", false, {}}});
    // A null error_type reads as absent, and error_message is optional. A numeric error_type
    // fails.
    checkCases("soniox status",
               [](const QByteArray& b) {
                   const auto s = decodeSonioxStatus(b);
                   return s.status + QLatin1Char('|') + s.errorType.value_or(QStringLiteral("-")) + QLatin1Char('|')
                          + s.errorMessage.value_or(QStringLiteral("-"));
               },
               {{"null error type", R"({"status":"error","error_type":null,"error_message":"m"})", true,
                 QStringLiteral("error|-|m")},
                {"number error type", R"({"status":"error","error_type":3})", false, {}}});
    // The transcript is optional, so an empty object yields absent rather than a decoding error.
    checkCases("soniox transcript",
               [](const QByteArray& b) { return decodeSonioxTranscript(b).value_or(QStringLiteral("<absent>")); },
               {{"empty object", R"({})", true, QStringLiteral("<absent>")},
                {"text with tokens", R"({"text":"hi","tokens":[{"text":"hi"}]})", true, QStringLiteral("hi")}});
}
