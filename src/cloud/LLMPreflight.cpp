// The check before an Ollama request: is the server there, and does it have
// the model?

#include "cloud/LLMClient.h"

#include "base/WendleLog.h"
#include "cloud/LLMTransport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace LLMClient {
namespace {

using namespace std::chrono_literals;

// This is the transfer time-out for the model list; a requestTimeout in the context overrides it
// inside jsonRequest.
constexpr auto tagsTimeout = 10s;

// Ollama lists models with their tag; a name without one means ":latest".
QString withTag(const QString& name)
{
    // With this, "llama3" and "llama3:latest" compare equal, while "llama3:8b" stays distinct.
    return name.contains(QLatin1Char(':')) ? name : name + QStringLiteral(":latest");
}

void logUnexpected(const QString& what)
{
    WendleLog::log(QStringLiteral("[SummarizationService] Ollama preflight unexpected error: ") + what);
}

}  // namespace

// Returns each string "name" in the "models" array, and a missing or non-array "models" gives an
// empty list. A reply without an HTTP answer throws its URLError, and a body that is not JSON
// throws std::runtime_error.
QCoro::Task<QStringList> fetchOllamaModels(QString host, LLMContext context)
{
    const QUrl url = validateOllamaHost(host, QStringLiteral("/api/tags"));
    const QNetworkRequest request = LLMTransport::jsonRequest(url, tagsTimeout, context);
    LLMTransport::Reply reply = LLMTransport::get(request, context);
    // The reply keeps ownership: when it goes out of scope, even on a throw, its deleter
    // disconnects the request, aborts it and schedules its deletion.
    QNetworkReply* const pending = reply.get();
    co_await LLMTransport::untilFinished(pending);
    if (LLMTransport::endedWithoutAnswer(*reply))
        throw LLMTransport::urlErrorOf(*reply, context);
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw std::runtime_error(parseError.errorString().toStdString());
    QStringList names;
    const QJsonValue models = document.object().value(QStringLiteral("models"));
    for (const QJsonValue& entry : models.toArray()) {
        const QJsonValue name = entry.toObject().value(QStringLiteral("name"));
        if (name.isString())
            names.append(name.toString());
    }
    co_return names;
}

// Throws only when the list is non-empty and no entry matches after both sides get a tag, so model
// "mistral" matches a listed "mistral:latest".
void validateOllamaPreflight(const QString& model, const QStringList& availableModels)
{
    // A server that lists nothing may still serve the model by another route:
    // the request itself will say.
    if (availableModels.isEmpty())
        return;
    const QString wanted = withTag(model);
    for (const QString& name : availableModels) {
        if (withTag(name) == wanted)
            return;
    }
    throw LLMError::userActionable(UserFacingError::ollamaModelMissing(model));
}

// Only Ollama is checked. LLMErrors pass through unchanged, URL errors are classified against the
// server, and any other exception, such as bad JSON, is only logged, so the caller still goes on
// to send the real request.
QCoro::Task<> preflightIfNeeded(LLMProvider provider, std::optional<QString> host, QString model, LLMContext context)
{
    if (provider != LLMProvider::ollama)
        co_return;
    const QString trimmedModel = model.trimmed();
    if (trimmedModel.isEmpty())
        throw LLMError::userActionable(
            UserFacingError::modelNotAvailable(QStringLiteral("(none selected)"), LLMProvider::ollama));
    // The same server string is passed to the classifier, so its error names the host that was
    // actually asked.
    const QString server = host.value_or(defaultOllamaHost);
    try {
        QCoro::Task<QStringList> fetching = fetchOllamaModels(server, context);
        const QStringList available = co_await std::move(fetching);
        validateOllamaPreflight(trimmedModel, available);
    } catch (const LLMError&) {
        throw;
    } catch (const URLError& urlError) {
        throw LLMErrorClassifier::classify(urlError, LLMProvider::ollama, server);
    } catch (const std::exception& other) {
        logUnexpected(QString::fromUtf8(other.what()));
    }
}

}  // namespace LLMClient
