// The check before an Ollama request: is the server there, and does it have
// the model?

#include "cloud/LLMClient.h"

#include "app/WendleLog.h"
#include "cloud/LLMTransport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace LLMClient {
namespace {

using namespace std::chrono_literals;

constexpr auto tagsTimeout = 10s;

// Ollama lists models with their tag; a name without one means ":latest".
bool listsModel(const QJsonArray& models, const QString& model)
{
    const QString tagged = model.contains(QLatin1Char(':')) ? model : model + QStringLiteral(":latest");
    for (const QJsonValue& entry : models) {
        const QJsonObject object = entry.toObject();
        for (const char* key : {"name", "model"}) {
            const QString listed = object.value(QLatin1String(key)).toString();
            if (listed == model || listed == tagged)
                return true;
        }
    }
    return false;
}

void logUnexpected(const QString& what)
{
    WendleLog::log(QStringLiteral("[SummarizationService] Ollama preflight unexpected error: ") + what);
}

}  // namespace

QCoro::Task<> preflightIfNeeded(LLMProvider provider, std::optional<QString> host, QString model, LLMContext context)
{
    if (provider != LLMProvider::ollama)
        co_return;
    const QString trimmedModel = model.trimmed();
    if (trimmedModel.isEmpty())
        throw LLMError::userActionable(
            UserFacingError::modelNotAvailable(QStringLiteral("(none selected)"), LLMProvider::ollama));
    const QString server = host.value_or(defaultOllamaHost);
    const QUrl url = validateOllamaHost(server, QStringLiteral("/api/tags"));
    const QNetworkRequest request = LLMTransport::jsonRequest(url, tagsTimeout, context);
    LLMTransport::Reply reply = LLMTransport::get(request, context);
    QNetworkReply* const pending = reply.get();
    co_await LLMTransport::untilFinished(pending);
    const int status = LLMTransport::statusOf(*reply);
    if (status == 0 && reply->error() != QNetworkReply::NoError)
        throw LLMErrorClassifier::classify(LLMTransport::urlErrorOf(*reply, context), LLMProvider::ollama, server);
    if (status < 200 || status > 299) {
        logUnexpected(QStringLiteral("HTTP %1").arg(status));
        co_return;
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &parseError);
    const QJsonValue models = document.object().value(QStringLiteral("models"));
    if (parseError.error != QJsonParseError::NoError || !models.isArray()) {
        logUnexpected(QStringLiteral("the model list is not readable"));
        co_return;
    }
    if (!listsModel(models.toArray(), trimmedModel))
        throw LLMError::userActionable(UserFacingError::ollamaModelMissing(trimmedModel));
}

}  // namespace LLMClient
