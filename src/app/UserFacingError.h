#pragma once

#include "app/LLMProvider.h"

#include <QJsonObject>
#include <QString>

#include <exception>
#include <optional>

class ModelSetupState;
class TTSProviderError;

// What a fix button does. Carried out by the error presentations.
class FixAction {
public:
    enum class Kind { openAISettings, openSpeechSettings, openURL, retry, chooseModel, openSoundSettings };

    static FixAction openAISettings() { return FixAction(Kind::openAISettings); }
    static FixAction openSpeechSettings() { return FixAction(Kind::openSpeechSettings); }
    static FixAction openURL(const QString& address) { return FixAction(Kind::openURL, address); }
    static FixAction retry() { return FixAction(Kind::retry); }
    static FixAction chooseModel() { return FixAction(Kind::chooseModel); }
    // The desktop's sound settings, where a microphone or output is chosen.
    static FixAction openSoundSettings() { return FixAction(Kind::openSoundSettings); }

    Kind kind() const { return m_kind; }
    // The address of an openURL action; empty for the others.
    const QString& url() const { return m_url; }

    bool operator==(const FixAction&) const = default;

    // One key, the case name; its value an object, {"_0": address} for openURL.
    QJsonObject toJson() const;
    // Fails with `error` set when the value is not such an object.
    static std::optional<FixAction> fromJson(const QJsonValue& json, QString* error = nullptr);

    static QString caseName(Kind kind);

private:
    explicit FixAction(Kind kind, QString url = {}) : m_kind(kind), m_url(std::move(url)) {}

    Kind m_kind;
    QString m_url;
};

// The reasons a language-model call may fail and then succeed by itself.
enum class TransientReason { rateLimit, serverError, networkOffline, timeout, unknown };

// Every failure the user is shown: a title, what to do, up to two fix
// actions, and a code for analytics and logs. Only the factories below make
// one, so the same failure always reads the same way.
struct UserFacingError : std::exception {
    QString title;
    QString message;
    std::optional<FixAction> action;
    std::optional<FixAction> secondaryAction;
    QString telemetryCode;

    bool operator==(const UserFacingError& other) const
    {
        return title == other.title && message == other.message && action == other.action
            && secondaryAction == other.secondaryAction && telemetryCode == other.telemetryCode;
    }
    const char* what() const noexcept override { return "UserFacingError"; }

    QJsonObject toJson() const;
    static std::optional<UserFacingError> fromJson(const QJsonValue& json, QString* error = nullptr);

    // Language-model and local work. `operation` is a short phrase such as
    // "summary"; titles show it capitalised word by word, codes unchanged.
    static UserFacingError localProcessingFailed(const QString& operation);
    static UserFacingError stalled(TransientReason reason, const QString& operation);
    static UserFacingError unknown(const QString& operation);
    static UserFacingError llmRefused(const QString& operation, const std::optional<QString>& category);
    static UserFacingError llmOutputTruncated(const QString& operation);
    static UserFacingError missingAPIKey(LLMProvider provider);
    // The keyring did not answer when the provider's key was read.
    static UserFacingError keyUnanswered(LLMProvider provider);
    static UserFacingError invalidAPIKey(LLMProvider provider);
    static UserFacingError outOfCredits(LLMProvider provider);
    static UserFacingError modelNotAvailable(const QString& model, LLMProvider provider);
    static UserFacingError ollamaModelMissing(const QString& model);
    static UserFacingError ollamaNotRunning(const QString& host);
    static UserFacingError sourceFileMissing(const QString& fileName);

    // Dictation asked for while no speech model is ready, by the set-up state.
    static UserFacingError noTranscriptionModel(const std::optional<ModelSetupState>& state);

    // Text-to-speech work: a TTSProviderError, a cancelled task
    // (TaskCancelledError) or anything else.
    static UserFacingError fromTTS(const std::exception_ptr& error);
    static UserFacingError fromTTS(const TTSProviderError& error);

    // The first link of a text when it is a web link (http or https); the
    // first link decides, so a text whose first link is a mail address gives none.
    static std::optional<QString> extractFirstURL(const QString& text);
};

// Thrown by asynchronous work that stopped because it was cancelled.
struct TaskCancelledError : std::exception {
    const char* what() const noexcept override { return "TaskCancelledError"; }
};

namespace UserFacingErrors {

// "summary" -> "Summary", "ollama preflight" -> "Ollama Preflight".
QString capitalizedWords(const QString& text);

// Whether an address may be handed to the system opener: web links only.
bool isWebLink(const QString& address);

// Outside pages the actions open.
QString billingPage(LLMProvider provider);  // empty when the provider has none
QString ollamaDownloadPage();
QString groqConsoleHome();

}  // namespace UserFacingErrors
