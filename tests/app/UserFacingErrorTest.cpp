// Every factory's texts, actions and codes, the JSON form of errors and fix
// actions, and the link extraction behind the Groq terms action.
#include "app/UserFacingError.h"
#include "models/records/ModelSetupState.h"
#include "tts/records/TTSProviderError.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {

using FA = FixAction;
using Opt = std::optional<FixAction>;

// One table row: the error a factory built and each field it should carry; name labels the row in
// failure output.
struct Expected {
    const char* name;
    UserFacingError actual;
    QString title;
    QString message;
    Opt action;
    Opt secondary;
    QString code;
};

// Compares all five fields of each row under a trace naming the row, so a failure shows which
// factory case and which field differ.
void expectRows(const std::vector<Expected>& rows)
{
    for (const Expected& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.actual.title, row.title);
        EXPECT_EQ(row.actual.message, row.message);
        EXPECT_EQ(row.actual.action, row.action);
        EXPECT_EQ(row.actual.secondaryAction, row.secondary);
        EXPECT_EQ(row.actual.telemetryCode, row.code);
    }
}

const QString billingOpenAI = QStringLiteral("https://platform.openai.com/settings/organization/billing");

// Covers the factories for language-model and local failures. Titles capitalise each word of the
// operation while telemetry codes keep it as given: "Ollama preflight" gives the title "Ollama
// Preflight didn't complete" but the code "local_failure:Ollama preflight". A refusal with no
// category puts "unspecified" in that slot of its code.
TEST(UserFacingErrorFactories, LanguageModelAndLocalWork)
{
    using E = UserFacingError;
    // The out-of-credits rows show the action split: providers with a billing page get that page
    // as the primary action and settings as the secondary. The local provider has no such page, so
    // it gets settings as the primary action and no secondary, though its text still mentions
    // credits.
    expectRows({
        {"local", E::localProcessingFailed("summary"), "Summary didn't complete",
         "Something went wrong on this computer. Try again.", FA::retry(), {}, "local_failure:summary"},
        {"unknown", E::unknown("transform"), "Transform failed",
         "Something unexpected went wrong. Try again, or switch providers in settings.", FA::retry(),
         FA::openAISettings(), "unknown:transform"},
        {"refused without category", E::llmRefused("summary", std::nullopt), "Summary was declined",
         "The model wouldn't answer this one. Try rephrasing, or switch providers in settings.", FA::openAISettings(),
         {}, "llm_refusal:unspecified:summary"},
        {"refused with category", E::llmRefused("transform", QStringLiteral("cyber")), "Transform was declined",
         "The model wouldn't answer this one. Try rephrasing, or switch providers in settings.", FA::openAISettings(),
         {}, "llm_refusal:cyber:transform"},
        {"truncated", E::llmOutputTruncated("diarization"), "Diarization was cut off",
         "The model ran out of room before it answered. Try a shorter input, or switch providers in settings.",
         FA::openAISettings(), {}, "llm_truncated:diarization"},
        {"several words", E::localProcessingFailed("Ollama preflight"), "Ollama Preflight didn't complete",
         "Something went wrong on this computer. Try again.", FA::retry(), {}, "local_failure:Ollama preflight"},
        {"missing key", E::missingAPIKey(LLMProvider::anthropic), "Anthropic (Claude) API key is missing",
         "Add your Anthropic (Claude) API key to generate summaries.", FA::openAISettings(), {},
         "missing_api_key:anthropic"},
        {"invalid key", E::invalidAPIKey(LLMProvider::openrouter), "OpenRouter API key isn't working",
         "The key OpenRouter has on file is invalid or expired. Update it to continue.", FA::openAISettings(), {},
         "invalid_api_key:openrouter"},
        {"credits openai", E::outOfCredits(LLMProvider::openai), "You're out of OpenAI credits",
         "Add credits to your OpenAI account, or switch to a different provider in settings.",
         FA::openURL(billingOpenAI), FA::openAISettings(), "out_of_credits:openai"},
        {"credits anthropic", E::outOfCredits(LLMProvider::anthropic), "You're out of Anthropic (Claude) credits",
         "Add credits to your Anthropic (Claude) account, or switch to a different provider in settings.",
         FA::openURL("https://console.anthropic.com/settings/billing"), FA::openAISettings(),
         "out_of_credits:anthropic"},
        {"credits openrouter", E::outOfCredits(LLMProvider::openrouter), "You're out of OpenRouter credits",
         "Add credits to your OpenRouter account, or switch to a different provider in settings.",
         FA::openURL("https://openrouter.ai/credits"), FA::openAISettings(), "out_of_credits:openrouter"},
        {"credits ollama", E::outOfCredits(LLMProvider::ollama), "You're out of Ollama (Local) credits",
         "Add credits to your Ollama (Local) account, or switch to a different provider in settings.",
         FA::openAISettings(), {}, "out_of_credits:ollama"},
        {"model", E::modelNotAvailable("gpt-x", LLMProvider::openai), "That model isn't available",
         QStringLiteral("OpenAI can't use \u201Cgpt-x\u201D on this account. Pick a different model in settings."),
         FA::chooseModel(), {}, "model_unavailable:openai"},
        {"ollama model", E::ollamaModelMissing("llama3"), "Ollama model isn't installed",
         "Run `ollama pull llama3` in Terminal to download it, then try again.", FA::chooseModel(), {},
         "ollama_model_missing"},
        {"ollama down", E::ollamaNotRunning("http://box:11434"), "Ollama isn't running",
         "Wendle couldn't reach Ollama at http://box:11434. Start Ollama and try again, or switch to a cloud "
         "provider in settings.",
         FA::openURL("https://ollama.com/download"), FA::openAISettings(), "ollama_unreachable"},
        {"source file", E::sourceFileMissing("talk.m4a"), "Source file is missing",
         QStringLiteral("Wendle can't find \u201Ctalk.m4a\u201D at its original location. Drop the file back in to "
                        "retranscribe."),
         {}, {}, "source_file_missing"},
    });
}

// Every transient reason keeps retry first and settings second; only the texts and the reason part
// of the code change, for example rateLimit gives stalled:rate_limit:summary.
TEST(UserFacingErrorFactories, StalledByReason)
{
    using R = TransientReason;
    const auto stalled = [](R reason) { return UserFacingError::stalled(reason, QStringLiteral("summary")); };
    expectRows({
        {"rate", stalled(R::rateLimit), "Summary is being rate-limited",
         "Your provider is throttling requests. Wait a minute and try again, or switch to a different provider.",
         FA::retry(), FA::openAISettings(), "stalled:rate_limit:summary"},
        {"server", stalled(R::serverError), "Summary provider is having trouble",
         "The AI provider returned errors several times in a row. Try again shortly, or switch providers in "
         "settings.",
         FA::retry(), FA::openAISettings(), "stalled:server_error:summary"},
        {"offline", stalled(R::networkOffline), "Can't reach the internet", "Check your connection and try again.",
         FA::retry(), FA::openAISettings(), "stalled:network_offline:summary"},
        {"timeout", stalled(R::timeout), "Summary is taking too long",
         "Your provider didn't respond in time. Try a faster model, or try again in a moment.", FA::retry(),
         FA::openAISettings(), "stalled:timeout:summary"},
        {"unknown", stalled(R::unknown), "Summary didn't complete",
         "Something went wrong while contacting the AI provider. Try again, or switch providers in settings.",
         FA::retry(), FA::openAISettings(), "stalled:unknown:summary"},
    });
}

// Pins the title casing: each word's first letter goes upper and the rest lower, so MEETING NOTES
// becomes Meeting Notes. A hyphen starts a new word (re-summary becomes Re-Summary) but an
// apostrophe does not (don't becomes Don't). An empty operation leaves a title that begins with a
// space, while the code keeps the operation exactly as passed.
TEST(UserFacingErrorFactories, OperationIsCapitalisedWordByWordButKeptInTheCode)
{
    const struct {
        const char* operation;
        const char* title;
    } cases[] = {
        {"summary", "Summary"},     {"ollama preflight", "Ollama Preflight"}, {"MEETING NOTES", "Meeting Notes"},
        {"re-summary", "Re-Summary"}, {"", ""},                             {"don't stop", "Don't Stop"},
    };
    for (const auto& c : cases) {
        const UserFacingError error = UserFacingError::stalled(TransientReason::timeout, c.operation);
        EXPECT_EQ(error.title, QString::fromUtf8(c.title) + " is taking too long") << c.operation;
        EXPECT_EQ(error.telemetryCode, QStringLiteral("stalled:timeout:") + c.operation);
    }
}

// fromTTS takes an exception pointer, so each row wraps an error. The last two rows cover
// exceptions that are not provider errors: a cancellation maps to tts_cancelled with no actions,
// and anything else maps to tts_unknown with retry.
TEST(UserFacingErrorFactories, TextToSpeechProviderErrors)
{
    using T = TTSProviderError;
    using P = TTSProviderID;
    const auto tts = [](const TTSProviderError& e) { return UserFacingError::fromTTS(std::make_exception_ptr(e)); };
    // A bad request's own text becomes the message, and an empty one falls back to a generic line.
    // The terms case is spotted in that text, either by the lowercase code model_terms_required or
    // by the phrase about requiring terms acceptance in any letter case. The uppercase code alone
    // is not matched and stays a plain bad request. For the terms case, the first link in the
    // text, without its trailing full stop, becomes the action, or a fixed console page when there
    // is none. The title stays the same for any provider, and the code gains :terms_required.
    expectRows({
        {"missing", tts(T::missingAPIKey(P::elevenLabs)), "ElevenLabs API key missing",
         "Add your ElevenLabs key in Settings > Speech to use this voice.", FA::openSpeechSettings(), {},
         "tts_missing_key:elevenlabs"},
        {"invalid", tts(T::invalidAPIKey(P::deepgram)), "Deepgram Aura API key invalid",
         "Update your Deepgram Aura key in Settings > Speech.", FA::openSpeechSettings(), {},
         "tts_invalid_key:deepgram"},
        {"voice", tts(T::voiceUnavailable("nova", P::groq)), "Voice not available",
         "'nova' isn't available on Groq PlayAI right now. Pick a different voice.", {}, {},
         "tts_voice_unavailable:groq"},
        {"rate", tts(T::rateLimited(P::cartesia)), "Cartesia is rate-limiting", "Wait a moment and press Play again.",
         FA::retry(), {}, "tts_rate_limited:cartesia"},
        {"server", tts(T::serverError(P::cartesia, 503)), "Cartesia is having trouble",
         "Try again shortly, or pick a different voice in the dock.", FA::retry(), {}, "tts_server:cartesia"},
        {"bad request", tts(T::badRequest(P::deepgram, "Text too long")), "Deepgram Aura rejected the request",
         "Text too long", {}, {}, "tts_bad_request:deepgram"},
        {"bad request empty", tts(T::badRequest(P::deepgram, "")), "Deepgram Aura rejected the request",
         "Pick a different voice or text and try again.", {}, {}, "tts_bad_request:deepgram"},
        {"terms with link", tts(T::badRequest(P::groq, "model_terms_required: accept at "
                                                       "https://console.groq.com/playground?model=playai-tts.")),
         "Accept Groq model terms",
         "This Groq model is gated behind a terms-acceptance click-through. Open the link, accept, then press Play "
         "again.",
         FA::openURL("https://console.groq.com/playground?model=playai-tts"), {},
         "tts_bad_request:groq:terms_required"},
        {"terms any case without link", tts(T::badRequest(P::elevenLabs, "This model REQUIRES TERMS ACCEPTANCE")),
         "Accept Groq model terms",
         "This Groq model is gated behind a terms-acceptance click-through. Open the link, accept, then press Play "
         "again.",
         FA::openURL("https://console.groq.com/"), {}, "tts_bad_request:elevenlabs:terms_required"},
        {"terms code is case-sensitive", tts(T::badRequest(P::groq, "MODEL_TERMS_REQUIRED")),
         "Groq PlayAI rejected the request", "MODEL_TERMS_REQUIRED", {}, {}, "tts_bad_request:groq"},
        {"offline", tts(T::networkOffline(P::groq)), "Can't reach Groq PlayAI",
         "Check your internet connection and try again.", FA::retry(), {}, "tts_offline:groq"},
        {"timeout", tts(T::timedOut(P::elevenLabs)), "ElevenLabs didn't respond",
         "Try again. If this keeps happening, switch to a different voice.", FA::retry(), {},
         "tts_timeout:elevenlabs"},
        {"decoding", tts(T::responseDecodingFailed(P::system, "bad json")), "Unexpected response from System (Local)",
         "Try again, or switch to a different voice in the dock.", FA::retry(), {}, "tts_decoding:system"},
        {"format", tts(T::unsupportedFormat(TTSAudioFormat::m4a, P::deepgram)), "M4A not supported",
         "Deepgram Aura doesn't support this output format. Pick a different format in Audio Studio.", {}, {},
         "tts_format:deepgram"},
        {"cancelled", UserFacingError::fromTTS(std::make_exception_ptr(TaskCancelledError())), "Playback cancelled",
         "Press Play to start over.", {}, {}, "tts_cancelled"},
        {"other", UserFacingError::fromTTS(std::make_exception_ptr(std::runtime_error("disk full"))),
         "Couldn't play this",
         "Something went wrong while generating audio. Try again or pick a different voice.", FA::retry(), {},
         "tts_unknown"},
    });
}

// Only downloading, failed, missing key, nothing downloaded and loading get their own texts; idle,
// ready and no state at all share the generic row and the bare code.
TEST(UserFacingErrorFactories, NoTranscriptionModelByState)
{
    using S = ModelSetupState;
    const auto none = [](std::optional<S> state) { return UserFacingError::noTranscriptionModel(state); };
    // The percent is the fraction times 100 rounded down: 0.456 shows 45, and 0.999 shows 99, not
    // 100. Exactly 1 shows 100, and NaN is shown as 0.
    const auto downloading = [](const char* percent) {
        return QStringLiteral("It's at %1%. Wait for it to finish, then try again.").arg(QLatin1String(percent));
    };
    const QString title = "Transcription model is still downloading";
    const QString code = "no_transcription_model:downloading";
    expectRows({
        {"downloading 0.456", none(S::downloading(0.456)), title, downloading("45"), {}, {}, code},
        {"downloading 0.999", none(S::downloading(0.999)), title, downloading("99"), {}, {}, code},
        {"downloading 0", none(S::downloading(0)), title, downloading("0"), {}, {}, code},
        {"downloading 1", none(S::downloading(1)), title, downloading("100"), {}, {}, code},
        {"downloading NaN", none(S::downloading(std::nan(""))), title, downloading("0"), {}, {}, code},
        {"failed", none(S::failed("disk full")), "Transcription model failed to load",
         "Open Speech settings to retry the download or pick a different model.", FA::openSpeechSettings(), {},
         "no_transcription_model:failed"},
        {"cloud model without its key", none(S::failedForMissingKey("Groq API key is missing. Add it in Settings > Speech.")),
         "Cloud speech model needs its API key", "Groq API key is missing. Add it in Settings > Speech.",
         FA::openSpeechSettings(), {}, "no_transcription_model:missing_key"},
        {"none downloaded yet", none(S::failedWithNoModelDownloaded("offline")),
         "No transcription model is downloaded yet", "Download one in Settings \u2192 Speech \u2192 Models.",
         FA::openSpeechSettings(), {}, "no_transcription_model:not_downloaded"},
        {"loading", none(S::loading()), "Transcription model is loading", "Almost ready. Try again in a moment.", {},
         {}, "no_transcription_model:loading"},
        {"idle", none(S::idle()), "No transcription model is loaded",
         "Download a transcription model in Speech settings before recording.", FA::openSpeechSettings(), {},
         "no_transcription_model"},
        {"ready", none(S::ready()), "No transcription model is loaded",
         "Download a transcription model in Speech settings before recording.", FA::openSpeechSettings(), {},
         "no_transcription_model"},
        {"no state", none(std::nullopt), "No transcription model is loaded",
         "Download a transcription model in Speech settings before recording.", FA::openSpeechSettings(), {},
         "no_transcription_model"},
    });
}

// Only the first link-like item in the text decides. An email address or mailto link before a web
// link yields nothing, so the later web link is never reached. Only http and https count, and a
// bare www host gets http put in front. Trailing punctuation and wrapping parentheses are
// stripped, and the scheme and host are lower-cased while the path keeps its case.
TEST(UserFacingErrorLinks, FirstLinkDecidesAndOnlyWebLinksCount)
{
    const struct {
        const char* text;
        std::optional<QString> url;
    } cases[] = {
        {"see https://example.com/a?b=1 now", QStringLiteral("https://example.com/a?b=1")},
        {"see http://example.com.", QStringLiteral("http://example.com")},
        {"(https://example.com/x)", QStringLiteral("https://example.com/x")},
        {"visit www.groq.com today", QStringLiteral("http://www.groq.com")},
        {"write to help@example.com or https://example.com", std::nullopt},
        {"mailto:help@example.com then https://example.com", std::nullopt},
        {"open javascript://alert(1) please", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"ftp://example.com/file", std::nullopt},
        {"httpx://example.com", std::nullopt},
        {"note: nothing here", std::nullopt},
        {"", std::nullopt},
        {"HTTPS://EXAMPLE.COM/Path", QStringLiteral("https://example.com/Path")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UserFacingError::extractFirstURL(QString::fromUtf8(c.text)), c.url) << c.text;
}

// isWebLink accepts http or https in any letter case as long as a host follows. A scheme with no
// host, any other scheme, a plain path or empty text is refused.
TEST(UserFacingErrorLinks, OnlyHttpAndHttpsReachTheSystemOpener)
{
    const struct {
        const char* address;
        bool web;
    } cases[] = {
        {"https://ollama.com/download", true}, {"http://127.0.0.1:11434", true}, {"HTTP://Example.com", true},
        {"file:///etc/passwd", false},          {"javascript:alert(1)", false},   {"smb://server/share", false},
        {"https://", false},                    {"not a url", false},            {"", false},
        {"httpx://example.com", false},         {"/usr/bin/xterm", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UserFacingErrors::isWebLink(QString::fromUtf8(c.address)), c.web) << c.address;
}

// ---- JSON ----

QJsonValue parse(const char* json)
{
    // Wrapping the text in brackets lets a bare string or number parse as the first array element.
    // If the text does not parse, the array is empty and at(0) gives an undefined value.
    return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0);
}

// Each action encodes as an object with one key naming its case, and the openURL address sits
// under _0. Compact output must match the expected text exactly, then decode back to an equal
// action.
TEST(UserFacingErrorJson, FixActionsUseOneKeyNamedByTheCase)
{
    const struct {
        FixAction action;
        const char* json;
    } cases[] = {
        {FA::openAISettings(), R"({"openAISettings":{}})"},
        {FA::openSpeechSettings(), R"({"openSpeechSettings":{}})"},
        {FA::openURL("https://x.test/a"), R"({"openURL":{"_0":"https://x.test/a"}})"},
        {FA::retry(), R"({"retry":{}})"},
        {FA::chooseModel(), R"({"chooseModel":{}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QJsonDocument(c.action.toJson()).toJson(QJsonDocument::Compact), QByteArray(c.json));
        EXPECT_EQ(FixAction::fromJson(parse(c.json)), c.action) << c.json;
    }
}

// Decoding counts only keys that name a case: zero or several such keys, including an object
// holding only an unknown key, fail with the fixed count message. Wrong shapes fail with some
// non-empty message: a bare string, a missing or non-string _0, or a payload that is not an
// object.
TEST(UserFacingErrorJson, FixActionDecodingFailures)
{
    const struct {
        const char* json;
        const char* error;  // nullptr: any message
    } cases[] = {
        {R"({"retry":{},"chooseModel":{}})", "Invalid number of keys found, expected one."},
        {R"({})", "Invalid number of keys found, expected one."},
        {R"({"somethingElse":{}})", "Invalid number of keys found, expected one."},
        {R"("retry")", nullptr},
        {R"({"openURL":{}})", nullptr},
        {R"({"openURL":{"_0":7}})", nullptr},
        {R"({"retry":true})", nullptr},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(FixAction::fromJson(parse(c.json), &error).has_value()) << c.json;
        EXPECT_FALSE(error.isEmpty()) << c.json;
        if (c.error) {
            EXPECT_EQ(error, QString::fromUtf8(c.error)) << c.json;
        }
    }
    // Keys other than case names are ignored.
    EXPECT_EQ(FixAction::fromJson(parse(R"({"retry":{},"extra":1})")), FA::retry());
}

TEST(UserFacingErrorJson, RoundTripsAndWritesOnlyPresentActions)
{
    // For each error, action and secondaryAction appear in the JSON only when set, and decoding
    // gives back an equal error. The three rows cover both actions, no action, and a primary
    // action only.
    for (const UserFacingError& error : {UserFacingError::outOfCredits(LLMProvider::openai),
                                         UserFacingError::sourceFileMissing("a.wav"),
                                         UserFacingError::missingAPIKey(LLMProvider::ollama)}) {
        const QJsonObject json = error.toJson();
        EXPECT_EQ(json.contains("action"), error.action.has_value());
        EXPECT_EQ(json.contains("secondaryAction"), error.secondaryAction.has_value());
        EXPECT_EQ(UserFacingError::fromJson(json), error) << error.telemetryCode.toStdString();
    }
    const QJsonObject none = UserFacingError::sourceFileMissing("a.wav").toJson();
    // keys() returns the keys in sorted order, so an error with no actions writes exactly its
    // three text fields.
    EXPECT_EQ(none.keys(), (QStringList{"message", "telemetryCode", "title"}));
}

// title, message and telemetryCode must all be present as strings. An explicit null action reads
// as absent, while an action object that does not decode fails the whole error, as does a top
// level that is not an object.
TEST(UserFacingErrorJson, DecodingNeedsTheThreeTextsAndReadsNullActionsAsAbsent)
{
    const auto decodes = [](const char* json) { return UserFacingError::fromJson(parse(json)).has_value(); };
    EXPECT_TRUE(decodes(R"({"title":"t","message":"m","telemetryCode":"c","action":null})"));
    EXPECT_FALSE(decodes(R"({"message":"m","telemetryCode":"c"})"));
    EXPECT_FALSE(decodes(R"({"title":"t","message":3,"telemetryCode":"c"})"));
    EXPECT_FALSE(decodes(R"({"title":"t","message":"m"})"));
    EXPECT_FALSE(decodes(R"({"title":"t","message":"m","telemetryCode":"c","action":{"nope":{}}})"));
    EXPECT_FALSE(decodes(R"([1])"));
    // With only a secondary action set, the primary stays absent, so each slot is decoded on its
    // own.
    const auto decoded = UserFacingError::fromJson(parse(R"({"title":"t","message":"m","telemetryCode":"c",
        "secondaryAction":{"openURL":{"_0":"https://a.test"}}})"));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_FALSE(decoded->action.has_value());
    EXPECT_EQ(decoded->secondaryAction, FA::openURL("https://a.test"));
}

// Changing only an action, or only the telemetry code, makes two otherwise equal errors compare
// unequal.
TEST(UserFacingErrorJson, EqualityComparesEveryFieldAndTheAddress)
{
    UserFacingError a = UserFacingError::outOfCredits(LLMProvider::openai);
    UserFacingError b = a;
    EXPECT_EQ(a, b);
    b.action = FA::openURL("https://other.test");
    EXPECT_NE(a, b);
    b = a;
    b.telemetryCode += "x";
    EXPECT_NE(a, b);
}

}  // namespace
