/*
 * Builds the errors the user sees (title, message, up to two fix actions and a telemetry code)
 * from failures of language-model work, local work, transcription-model set-up and text-to-speech.
 * Every factory goes through make, and each telemetry code joins a category, a case and usually
 * the raw provider or operation with colons. FixAction and UserFacingError encode to JSON with one
 * key per enum case, wrapping a payload object, and decode strictly. Errors are reported through
 * an optional text pointer. Helpers format operation names, recognise web links in provider text
 * and supply fixed provider pages.
 */
#include "app/UserFacingError.h"

#include "app/ProviderKeyPresence.h"
#include "models/records/ModelSetupState.h"
#include "tts/records/TTSProviderError.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>

namespace {

// The field names are shared by toJson and fromJson, so records already stored depend on them
// staying the same.
const QString kTitle = QStringLiteral("title");
const QString kMessage = QStringLiteral("message");
const QString kAction = QStringLiteral("action");
const QString kSecondaryAction = QStringLiteral("secondaryAction");
const QString kTelemetryCode = QStringLiteral("telemetryCode");

// Arguments are positional: title, message, primary action, secondary action, telemetry code.
UserFacingError make(QString title, QString message, std::optional<FixAction> action,
                     std::optional<FixAction> secondary, QString code)
{
    UserFacingError error;
    error.title = std::move(title);
    error.message = std::move(message);
    error.action = std::move(action);
    error.secondaryAction = std::move(secondary);
    error.telemetryCode = std::move(code);
    return error;
}

// fromJson only recognises kinds listed here, so a kind added to the enum must also be added here
// and to caseName.
constexpr FixAction::Kind kAllKinds[] = {FixAction::Kind::openAISettings, FixAction::Kind::openSpeechSettings,
                                         FixAction::Kind::openURL, FixAction::Kind::retry,
                                         FixAction::Kind::chooseModel, FixAction::Kind::openSoundSettings};

// A null pointer is allowed and simply drops the error text.
void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

}  // namespace

// ---- FixAction ----

QString FixAction::caseName(Kind kind)
{
    // These names double as the JSON keys, so renaming one breaks decoding of stored actions.
    switch (kind) {
    case Kind::openAISettings: return QStringLiteral("openAISettings");
    case Kind::openSpeechSettings: return QStringLiteral("openSpeechSettings");
    case Kind::openURL: return QStringLiteral("openURL");
    case Kind::retry: return QStringLiteral("retry");
    case Kind::chooseModel: return QStringLiteral("chooseModel");
    case Kind::openSoundSettings: return QStringLiteral("openSoundSettings");
    }
    // Reached only for a value outside the enum, which encodes under an empty key.
    return {};
}

// openURL encodes as {"openURL": {"_0": address}}; every other kind has an empty payload, e.g.
// {"retry": {}}.
QJsonObject FixAction::toJson() const
{
    QJsonObject payload;
    if (m_kind == Kind::openURL)
        payload.insert(QStringLiteral("_0"), m_url);
    return QJsonObject{{caseName(m_kind), payload}};
}

std::optional<FixAction> FixAction::fromJson(const QJsonValue& json, QString* error)
{
    if (!json.isObject()) {
        setError(error, QStringLiteral("Expected to decode a dictionary but found something else."));
        return std::nullopt;
    }
    const QJsonObject object = json.toObject();
    std::optional<Kind> found;
    // Every known case key is counted and unknown keys are ignored, so {"retry":{},
    // "chooseModel":{}} gives 2 and is rejected, like an object with none.
    int caseKeys = 0;
    for (const Kind kind : kAllKinds) {
        if (object.contains(caseName(kind))) {
            ++caseKeys;
            found = kind;
        }
    }
    if (caseKeys != 1) {
        setError(error, QStringLiteral("Invalid number of keys found, expected one."));
        return std::nullopt;
    }
    const QJsonValue payload = object.value(caseName(*found));
    // Even payload-free kinds need an object, so {"retry": true} is rejected.
    if (!payload.isObject()) {
        setError(error, QStringLiteral("Expected to decode a dictionary but found something else."));
        return std::nullopt;
    }
    if (*found != Kind::openURL)
        return FixAction(*found);
    // A missing "_0" reads as undefined, which is not a string and fails below.
    const QJsonValue address = payload.toObject().value(QStringLiteral("_0"));
    if (!address.isString()) {
        setError(error, QStringLiteral("Expected the address of openURL as text."));
        return std::nullopt;
    }
    return FixAction::openURL(address.toString());
}

// ---- UserFacingError JSON ----

QJsonObject UserFacingError::toJson() const
{
    // The three text fields are always written; the actions are written only when present, and
    // fromJson reads their absence back as none.
    QJsonObject object{{kTitle, title}, {kMessage, message}, {kTelemetryCode, telemetryCode}};
    if (action)
        object.insert(kAction, action->toJson());
    if (secondaryAction)
        object.insert(kSecondaryAction, secondaryAction->toJson());
    return object;
}

std::optional<UserFacingError> UserFacingError::fromJson(const QJsonValue& json, QString* error)
{
    if (!json.isObject()) {
        setError(error, QStringLiteral("Expected to decode a dictionary but found something else."));
        return std::nullopt;
    }
    const QJsonObject object = json.toObject();
    UserFacingError result;
    // The three text fields are required strings. The first one missing or of another type fails
    // the whole record, with its key named in the error.
    for (const auto& [key, field] : {std::pair{kTitle, &result.title}, std::pair{kMessage, &result.message},
                                     std::pair{kTelemetryCode, &result.telemetryCode}}) {
        const QJsonValue value = object.value(key);
        if (!value.isString()) {
            setError(error, QStringLiteral("Expected text for the key \"%1\".").arg(key));
            return std::nullopt;
        }
        *field = value.toString();
    }
    for (const auto& [key, field] : {std::pair{kAction, &result.action},
                                     std::pair{kSecondaryAction, &result.secondaryAction}}) {
        const QJsonValue value = object.value(key);
        // An absent or null action stays empty; one that is present but malformed fails the whole
        // record with FixAction's own error.
        if (value.isUndefined() || value.isNull())
            continue;
        auto decoded = FixAction::fromJson(value, error);
        if (!decoded)
            return std::nullopt;
        *field = std::move(decoded);
    }
    return result;
}

// ---- factories: language-model and local work ----

UserFacingError UserFacingError::localProcessingFailed(const QString& operation)
{
    // For example "speech cleanup" gives the title "Speech Cleanup didn't complete" and the code
    // "local_failure:speech cleanup", which keeps the operation as it was passed.
    return make(UserFacingErrors::capitalizedWords(operation) + QStringLiteral(" didn't complete"),
                QStringLiteral("Something went wrong on this computer. Try again."), FixAction::retry(), std::nullopt,
                QStringLiteral("local_failure:") + operation);
}

UserFacingError UserFacingError::stalled(TransientReason reason, const QString& operation)
{
    const QString op = UserFacingErrors::capitalizedWords(operation);
    QString title;
    QString message;
    QString code;
    // Every reason gets retry first and AI settings second. The code takes the form
    // "stalled:<reason>:<operation>", e.g. "stalled:timeout:summary". Only the offline title
    // leaves out the operation.
    switch (reason) {
    case TransientReason::rateLimit:
        title = op + QStringLiteral(" is being rate-limited");
        message = QStringLiteral("Your provider is throttling requests. Wait a minute and try again, or switch to a "
                                 "different provider.");
        code = QStringLiteral("rate_limit");
        break;
    case TransientReason::serverError:
        title = op + QStringLiteral(" provider is having trouble");
        message = QStringLiteral("The AI provider returned errors several times in a row. Try again shortly, or "
                                 "switch providers in settings.");
        code = QStringLiteral("server_error");
        break;
    case TransientReason::networkOffline:
        title = QStringLiteral("Can't reach the internet");
        message = QStringLiteral("Check your connection and try again.");
        code = QStringLiteral("network_offline");
        break;
    case TransientReason::timeout:
        title = op + QStringLiteral(" is taking too long");
        message = QStringLiteral("Your provider didn't respond in time. Try a faster model, or try again in a "
                                 "moment.");
        code = QStringLiteral("timeout");
        break;
    case TransientReason::unknown:
        title = op + QStringLiteral(" didn't complete");
        message = QStringLiteral("Something went wrong while contacting the AI provider. Try again, or switch "
                                 "providers in settings.");
        code = QStringLiteral("unknown");
        break;
    }
    return make(title, message, FixAction::retry(), FixAction::openAISettings(),
                QStringLiteral("stalled:") + code + QStringLiteral(":") + operation);
}

UserFacingError UserFacingError::unknown(const QString& operation)
{
    return make(UserFacingErrors::capitalizedWords(operation) + QStringLiteral(" failed"),
                QStringLiteral("Something unexpected went wrong. Try again, or switch providers in settings."),
                FixAction::retry(), FixAction::openAISettings(), QStringLiteral("unknown:") + operation);
}

UserFacingError UserFacingError::llmRefused(const QString& operation, const std::optional<QString>& category)
{
    // A missing category reads as "unspecified", e.g. "llm_refusal:unspecified:summary".
    return make(UserFacingErrors::capitalizedWords(operation) + QStringLiteral(" was declined"),
                QStringLiteral("The model wouldn't answer this one. Try rephrasing, or switch providers in settings."),
                FixAction::openAISettings(), std::nullopt,
                QStringLiteral("llm_refusal:") + category.value_or(QStringLiteral("unspecified")) + QStringLiteral(":")
                    + operation);
}

UserFacingError UserFacingError::llmOutputTruncated(const QString& operation)
{
    return make(UserFacingErrors::capitalizedWords(operation) + QStringLiteral(" was cut off"),
                QStringLiteral("The model ran out of room before it answered. Try a shorter input, or switch "
                               "providers in settings."),
                FixAction::openAISettings(), std::nullopt, QStringLiteral("llm_truncated:") + operation);
}

UserFacingError UserFacingError::missingAPIKey(LLMProvider provider)
{
    const QString name = LLMProviders::displayName(provider);
    // The title and message use the display name, while the code uses the provider's raw value so
    // it stays stable.
    return make(name + QStringLiteral(" API key is missing"),
                QStringLiteral("Add your ") + name + QStringLiteral(" API key to generate summaries."),
                FixAction::openAISettings(), std::nullopt,
                QStringLiteral("missing_api_key:") + LLMProviders::rawValue(provider));
}

UserFacingError UserFacingError::keyUnanswered(LLMProvider provider)
{
    // Retry is offered rather than settings, because a key may already be stored and only the
    // keyring needs unlocking.
    return make(QStringLiteral("The keyring did not answer"),
                ProviderKeyPresence::unansweredText(LLMProviders::displayName(provider))
                    + QStringLiteral(". Unlock the keyring, then try again."),
                FixAction::retry(), std::nullopt,
                QStringLiteral("key_unanswered:") + LLMProviders::rawValue(provider));
}

UserFacingError UserFacingError::invalidAPIKey(LLMProvider provider)
{
    const QString name = LLMProviders::displayName(provider);
    return make(name + QStringLiteral(" API key isn't working"),
                QStringLiteral("The key ") + name + QStringLiteral(" has on file is invalid or expired. Update it to "
                                                                   "continue."),
                FixAction::openAISettings(), std::nullopt,
                QStringLiteral("invalid_api_key:") + LLMProviders::rawValue(provider));
}

UserFacingError UserFacingError::outOfCredits(LLMProvider provider)
{
    const QString name = LLMProviders::displayName(provider);
    const QString billing = UserFacingErrors::billingPage(provider);
    std::optional<FixAction> action = FixAction::openAISettings();
    std::optional<FixAction> secondary;
    // A provider with a billing page gets that page first and settings second; one whose page is
    // empty gets settings alone.
    if (!billing.isEmpty()) {
        action = FixAction::openURL(billing);
        secondary = FixAction::openAISettings();
    }
    return make(QStringLiteral("You're out of ") + name + QStringLiteral(" credits"),
                QStringLiteral("Add credits to your ") + name
                    + QStringLiteral(" account, or switch to a different provider in settings."),
                action, secondary, QStringLiteral("out_of_credits:") + LLMProviders::rawValue(provider));
}

UserFacingError UserFacingError::modelNotAvailable(const QString& model, LLMProvider provider)
{
    // The code records the provider only, not the model name that was passed in.
    return make(QStringLiteral("That model isn't available"),
                LLMProviders::displayName(provider) + QStringLiteral(" can't use \u201C") + model
                    + QStringLiteral("\u201D on this account. Pick a different model in settings."),
                FixAction::chooseModel(), std::nullopt,
                QStringLiteral("model_unavailable:") + LLMProviders::rawValue(provider));
}

UserFacingError UserFacingError::ollamaModelMissing(const QString& model)
{
    // The message gives the pull command for the model that is missing, and offers the model
    // chooser.
    return make(QStringLiteral("Ollama model isn't installed"),
                QStringLiteral("Run `ollama pull ") + model
                    + QStringLiteral("` in Terminal to download it, then try again."),
                FixAction::chooseModel(), std::nullopt, QStringLiteral("ollama_model_missing"));
}

UserFacingError UserFacingError::ollamaNotRunning(const QString& host)
{
    // The host is shown as it was passed; the primary action opens the download page and the
    // secondary opens AI settings.
    return make(QStringLiteral("Ollama isn't running"),
                QStringLiteral("Wendle couldn't reach Ollama at ") + host
                    + QStringLiteral(". Start Ollama and try again, or switch to a cloud provider in settings."),
                FixAction::openURL(UserFacingErrors::ollamaDownloadPage()), FixAction::openAISettings(),
                QStringLiteral("ollama_unreachable"));
}

UserFacingError UserFacingError::sourceFileMissing(const QString& fileName)
{
    // No action is offered; the user has to put the file back.
    return make(QStringLiteral("Source file is missing"),
                QStringLiteral("Wendle can't find \u201C") + fileName
                    + QStringLiteral("\u201D at its original location. Drop the file back in to retranscribe."),
                std::nullopt, std::nullopt, QStringLiteral("source_file_missing"));
}

UserFacingError UserFacingError::noTranscriptionModel(const std::optional<ModelSetupState>& state)
{
    using Kind = ModelSetupState::Kind;
    // A missing state is treated as idle and gets the generic no-model message.
    const Kind kind = state ? state->kind() : Kind::idle;
    switch (kind) {
    case Kind::downloading: {
        // Truncated, so a download at 99.9% never claims 100; a progress that
        // is not a number reads as 0 rather than as garbage.
        const double fraction = state->progress();
        // The clamp keeps odd progress in range: 1.2 gives 100, -0.1 gives 0, and 0.999 gives 99.
        const double percent = std::isfinite(fraction) ? std::clamp(std::trunc(fraction * 100.0), 0.0, 100.0) : 0.0;
        return make(QStringLiteral("Transcription model is still downloading"),
                    QStringLiteral("It's at ") + QString::number(qint64(percent))
                        + QStringLiteral("%. Wait for it to finish, then try again."),
                    std::nullopt, std::nullopt, QStringLiteral("no_transcription_model:downloading"));
    }
    case Kind::failed:
        // Not-downloaded is checked before missing-key, so a state for which both hold gets the
        // download message.
        if (state->hasNoModelDownloaded()) {
            return make(QStringLiteral("No transcription model is downloaded yet"),
                        QStringLiteral("Download one in Settings \u2192 Speech \u2192 Models."),
                        FixAction::openSpeechSettings(), std::nullopt,
                        QStringLiteral("no_transcription_model:not_downloaded"));
        }
        if (state->isMissingKey()) {
            // The set-up state's own message is shown, since it already names the provider and
            // what to add.
            return make(QStringLiteral("Cloud speech model needs its API key"), state->message(),
                        FixAction::openSpeechSettings(), std::nullopt,
                        QStringLiteral("no_transcription_model:missing_key"));
        }
        return make(QStringLiteral("Transcription model failed to load"),
                    QStringLiteral("Open Speech settings to retry the download or pick a different model."),
                    FixAction::openSpeechSettings(), std::nullopt, QStringLiteral("no_transcription_model:failed"));
    case Kind::loading:
        return make(QStringLiteral("Transcription model is loading"), QStringLiteral("Almost ready. Try again in a moment."),
                    std::nullopt, std::nullopt, QStringLiteral("no_transcription_model:loading"));
    // Idle and ready kinds fall through to the generic no-model message below the switch.
    case Kind::idle:
    case Kind::ready:
        break;
    }
    return make(QStringLiteral("No transcription model is loaded"),
                QStringLiteral("Download a transcription model in Speech settings before recording."),
                FixAction::openSpeechSettings(), std::nullopt, QStringLiteral("no_transcription_model"));
}

// ---- text-to-speech ----

UserFacingError UserFacingError::fromTTS(const std::exception_ptr& error)
{
    // The exception is rethrown only so that catch can sort it by type. A null pointer skips the
    // rethrow and gets the generic message, as does any type not listed.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const TTSProviderError& providerError) {
        // Provider errors go to the overload that switches on their kind.
        return fromTTS(providerError);
    } catch (const TaskCancelledError&) {
        return make(QStringLiteral("Playback cancelled"), QStringLiteral("Press Play to start over."), std::nullopt,
                    std::nullopt, QStringLiteral("tts_cancelled"));
    } catch (...) {
    }
    return make(QStringLiteral("Couldn't play this"),
                QStringLiteral("Something went wrong while generating audio. Try again or pick a different voice."),
                FixAction::retry(), std::nullopt, QStringLiteral("tts_unknown"));
}

UserFacingError UserFacingError::fromTTS(const TTSProviderError& error)
{
    using Kind = TTSProviderError::Kind;
    const QString name = TTSProviderIDs::displayName(error.provider());
    // The display name goes into the visible text; the raw value goes into the telemetry code.
    const QString raw = TTSProviderIDs::rawValue(error.provider());
    switch (error.kind()) {
    case Kind::missingAPIKey:
        return make(name + QStringLiteral(" API key missing"),
                    QStringLiteral("Add your ") + name + QStringLiteral(" key in Settings > Speech to use this voice."),
                    FixAction::openSpeechSettings(), std::nullopt, QStringLiteral("tts_missing_key:") + raw);
    case Kind::keyUnanswered:
        // A key may well be stored: nothing to add, only the keyring to unlock.
        return make(QStringLiteral("The keyring did not answer"),
                    ProviderKeyPresence::unansweredText(name) + QStringLiteral(". Unlock the keyring, then try again."),
                    FixAction::retry(), std::nullopt, QStringLiteral("tts_key_unanswered:") + raw);
    case Kind::invalidAPIKey:
        return make(name + QStringLiteral(" API key invalid"),
                    QStringLiteral("Update your ") + name + QStringLiteral(" key in Settings > Speech."),
                    FixAction::openSpeechSettings(), std::nullopt, QStringLiteral("tts_invalid_key:") + raw);
    case Kind::voiceUnavailable:
        return make(QStringLiteral("Voice not available"),
                    QStringLiteral("'") + error.voiceID() + QStringLiteral("' isn't available on ") + name
                        + QStringLiteral(" right now. Pick a different voice."),
                    std::nullopt, std::nullopt, QStringLiteral("tts_voice_unavailable:") + raw);
    case Kind::rateLimited:
        return make(name + QStringLiteral(" is rate-limiting"), QStringLiteral("Wait a moment and press Play again."),
                    FixAction::retry(), std::nullopt, QStringLiteral("tts_rate_limited:") + raw);
    case Kind::serverError:
        return make(name + QStringLiteral(" is having trouble"),
                    QStringLiteral("Try again shortly, or pick a different voice in the dock."), FixAction::retry(),
                    std::nullopt, QStringLiteral("tts_server:") + raw);
    case Kind::badRequest: {
        const QString& text = error.message();
        // The gate is detected either by the exact marker "model_terms_required" or by the phrase
        // in any case.
        const bool termsRequired = text.contains(QStringLiteral("model_terms_required"))
            || text.toLower().contains(QStringLiteral("requires terms acceptance"));
        if (termsRequired) {
            return make(QStringLiteral("Accept Groq model terms"),
                        QStringLiteral("This Groq model is gated behind a terms-acceptance click-through. Open the "
                                       "link, accept, then press Play again."),
                        FixAction::openURL(extractFirstURL(text).value_or(UserFacingErrors::groqConsoleHome())),
                        std::nullopt, QStringLiteral("tts_bad_request:") + raw + QStringLiteral(":terms_required"));
        }
        return make(name + QStringLiteral(" rejected the request"),
                    text.isEmpty() ? QStringLiteral("Pick a different voice or text and try again.") : text,
                    std::nullopt, std::nullopt, QStringLiteral("tts_bad_request:") + raw);
    }
    case Kind::networkOffline:
        return make(QStringLiteral("Can't reach ") + name, QStringLiteral("Check your internet connection and try again."),
                    FixAction::retry(), std::nullopt, QStringLiteral("tts_offline:") + raw);
    case Kind::timedOut:
        return make(name + QStringLiteral(" didn't respond"),
                    QStringLiteral("Try again. If this keeps happening, switch to a different voice."),
                    FixAction::retry(), std::nullopt, QStringLiteral("tts_timeout:") + raw);
    case Kind::responseDecodingFailed:
        return make(QStringLiteral("Unexpected response from ") + name,
                    QStringLiteral("Try again, or switch to a different voice in the dock."), FixAction::retry(),
                    std::nullopt, QStringLiteral("tts_decoding:") + raw);
    case Kind::unsupportedFormat:
        // The format's raw value is upper-cased for the title, e.g. "wav" gives "WAV not
        // supported".
        return make(TTSAudioFormats::rawValue(error.format()).toUpper() + QStringLiteral(" not supported"),
                    name + QStringLiteral(" doesn't support this output format. Pick a different format in Audio "
                                          "Studio."),
                    std::nullopt, std::nullopt, QStringLiteral("tts_format:") + raw);
    }
    // A kind outside the cases above reaches here and gets the generic playback error.
    return fromTTS(std::exception_ptr());
}

// A link is an address with a scheme, a mail address, or a host that starts
// with "www."; the earliest one in the text is the first link.
std::optional<QString> UserFacingError::extractFirstURL(const QString& text)
{
    static const QRegularExpression link(QStringLiteral(
        R"((?<scheme>\b[A-Za-z][A-Za-z0-9+.\-]*:(?://)?[^\s<>"']+))"
        R"(|(?<mail>\b[A-Za-z0-9._%+\-]+@[A-Za-z0-9\-]+(?:\.[A-Za-z0-9\-]+)+))"
        R"(|(?<www>\bwww\.[A-Za-z0-9\-]+(?:\.[A-Za-z0-9\-]+)+[^\s<>"']*))"));
    // Only a scheme followed by "//" or a known single-colon form is a link,
    // so "note: see below" is not one.
    static const QRegularExpression schemeLink(QStringLiteral(R"(^[A-Za-z][A-Za-z0-9+.\-]*:(//|mailto:|tel:))"),
                                               QRegularExpression::CaseInsensitiveOption);
    // Matches are taken left to right, and the first one that is not skipped decides the result.
    auto matches = link.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        QString candidate;
        // A mail address ends the search with none, even if a usable link follows it.
        if (match.hasCaptured(QStringLiteral("mail")))
            return std::nullopt;
        if (match.hasCaptured(QStringLiteral("www"))) {
            candidate = QStringLiteral("http://") + match.captured(QStringLiteral("www"));
        } else {
            candidate = match.captured(QStringLiteral("scheme"));
            // A match without "://" that is not mailto: or tel: is skipped, e.g. "note:" in "note:
            // see below", and the search goes on.
            const bool schemed = candidate.contains(QStringLiteral("://"))
                || candidate.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive)
                || candidate.startsWith(QStringLiteral("tel:"), Qt::CaseInsensitive);
            if (!schemed)
                continue;
        }
        // Sentence punctuation after a link is not part of it.
        while (!candidate.isEmpty() && QStringLiteral(".,;:!?)]}").contains(candidate.back()))
            candidate.chop(1);
        // A candidate that fails the web-link test ends the search rather than being skipped, so a
        // mailto: or tel: link yields none.
        if (!UserFacingErrors::isWebLink(candidate))
            return std::nullopt;
        // The strictly parsed address is returned fully percent-encoded, so characters outside
        // ASCII come back escaped.
        return QUrl(candidate, QUrl::StrictMode).toString(QUrl::FullyEncoded);
    }
    return std::nullopt;
}

namespace UserFacingErrors {

// Each run of letters or digits starts with a capital and the rest is lower-cased, e.g. "AI
// summary" gives "Ai Summary".
QString capitalizedWords(const QString& text)
{
    QString result;
    result.reserve(text.size());
    bool atWordStart = true;
    for (const QChar c : text) {
        if (c.isLetterOrNumber()) {
            result.append(atWordStart ? c.toUpper() : c.toLower());
            atWordStart = false;
        } else {
            result.append(c);
            // Apostrophes do not start a new word, so "don't" gives "Don't" rather than "Don'T".
            atWordStart = c != u'\'' && c != u'\u2019';
        }
    }
    return result;
}

bool isWebLink(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    // Parsing is strict, and an address without a host is refused.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    // Only http and https count, compared without regard to case.
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString billingPage(LLMProvider provider)
{
    // The local provider has no billing page; its empty string makes outOfCredits offer settings
    // only.
    switch (provider) {
    case LLMProvider::openai: return QStringLiteral("https://platform.openai.com/settings/organization/billing");
    case LLMProvider::anthropic: return QStringLiteral("https://console.anthropic.com/settings/billing");
    case LLMProvider::openrouter: return QStringLiteral("https://openrouter.ai/credits");
    case LLMProvider::ollama: return {};
    }
    return {};
}

QString ollamaDownloadPage()
{
    // Opened as the primary action when the local model server cannot be reached.
    return QStringLiteral("https://ollama.com/download");
}

QString groqConsoleHome()
{
    // Used when a terms-gated error carries no link of its own.
    return QStringLiteral("https://console.groq.com/");
}

}  // namespace UserFacingErrors
