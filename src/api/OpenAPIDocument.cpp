#include "api/OpenAPIDocument.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace OpenAPIDocument {
namespace {

QJsonObject typed(const QString& type)
{
    return QJsonObject{{QStringLiteral("type"), type}};
}

QJsonObject enumerated(const QStringList& values)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                       {QStringLiteral("enum"), QJsonArray::fromStringList(values)}};
}

QJsonObject body(const QString& mediaType, const QJsonObject& properties, const QString& required)
{
    const QJsonObject schema{{QStringLiteral("type"), QStringLiteral("object")},
                             {QStringLiteral("properties"), properties},
                             {QStringLiteral("required"), QJsonArray{required}}};
    return QJsonObject{{QStringLiteral("content"), QJsonObject{{mediaType, QJsonObject{{QStringLiteral("schema"), schema}}}}}};
}

QJsonObject operation(const QString& summary, const QString& response, const QJsonObject& requestBody = {})
{
    QJsonObject op{{QStringLiteral("summary"), summary},
                   {QStringLiteral("responses"),
                    QJsonObject{{QStringLiteral("200"), QJsonObject{{QStringLiteral("description"), response}}}}}};
    if (!requestBody.isEmpty())
        op.insert(QStringLiteral("requestBody"), requestBody);
    return op;
}

}  // namespace

QByteArray json(quint16 port)
{
    QJsonObject file = typed(QStringLiteral("string"));
    file.insert(QStringLiteral("format"), QStringLiteral("binary"));
    const QJsonObject transcription = body(
        QStringLiteral("multipart/form-data"),
        QJsonObject{{QStringLiteral("file"), file},
                    {QStringLiteral("model"), typed(QStringLiteral("string"))},
                    {QStringLiteral("language"), typed(QStringLiteral("string"))},
                    {QStringLiteral("response_format"), enumerated({QStringLiteral("json"), QStringLiteral("text")})}},
        QStringLiteral("file"));
    const QJsonObject speech = body(
        QStringLiteral("application/json"),
        QJsonObject{{QStringLiteral("input"), typed(QStringLiteral("string"))},
                    {QStringLiteral("voice"), typed(QStringLiteral("string"))},
                    {QStringLiteral("response_format"),
                     enumerated({QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("m4a")})},
                    {QStringLiteral("speed"), typed(QStringLiteral("number"))}},
        QStringLiteral("input"));
    const QJsonObject paths{
        {QStringLiteral("/v1/audio/transcriptions"),
         QJsonObject{{QStringLiteral("post"), operation(QStringLiteral("Transcribe audio (OpenAI-compatible)"),
                                                        QStringLiteral("Transcription"), transcription)}}},
        {QStringLiteral("/v1/audio/speech"),
         QJsonObject{{QStringLiteral("post"), operation(QStringLiteral("Synthesize speech (OpenAI-compatible)"),
                                                        QStringLiteral("Audio bytes"), speech)}}},
        {QStringLiteral("/v1/models"),
         QJsonObject{{QStringLiteral("get"), operation(QStringLiteral("List STT models"), QStringLiteral("Model list"))}}},
        {QStringLiteral("/v1/voices"),
         QJsonObject{{QStringLiteral("get"), operation(QStringLiteral("List TTS voices"), QStringLiteral("Voice list"))}}},
        {QStringLiteral("/v1/info"),
         QJsonObject{{QStringLiteral("get"), operation(QStringLiteral("App info"), QStringLiteral("Info"))}}},
    };
    const QJsonObject document{
        {QStringLiteral("openapi"), QStringLiteral("3.1.0")},
        {QStringLiteral("info"),
         QJsonObject{{QStringLiteral("title"), QStringLiteral("Wendle Local API")},
                     {QStringLiteral("version"), QStringLiteral("1.0.0")},
                     {QStringLiteral("description"), QStringLiteral("Local speech-to-text and text-to-speech for Wendle.")}}},
        {QStringLiteral("servers"),
         QJsonArray{QJsonObject{{QStringLiteral("url"), QStringLiteral("http://127.0.0.1:%1").arg(port)}}}},
        {QStringLiteral("components"),
         QJsonObject{{QStringLiteral("securitySchemes"),
                      QJsonObject{{QStringLiteral("bearerAuth"),
                                   QJsonObject{{QStringLiteral("type"), QStringLiteral("http")},
                                               {QStringLiteral("scheme"), QStringLiteral("bearer")}}}}}}},
        {QStringLiteral("security"), QJsonArray{QJsonObject{{QStringLiteral("bearerAuth"), QJsonArray{}}}}},
        {QStringLiteral("paths"), paths},
    };
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

QString docsHTML(const QString& token)
{
    // The token as a JSON string literal: quotes and backslashes escaped.
    QByteArray literal = QJsonDocument(QJsonArray{token}).toJson(QJsonDocument::Compact);
    literal = literal.mid(1, literal.size() - 2);
    // Inside a script element "</" would end the script early.
    literal.replace("</", "<\\/");
    return QStringLiteral(
               "<!doctype html>\n"
               "<html>\n"
               "<head>\n"
               "  <meta charset=\"utf-8\" />\n"
               "  <title>Wendle API</title>\n"
               "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\" />\n"
               "  <style>html, body { margin: 0; padding: 0; height: 100%; background: #0A0A0F; }</style>\n"
               "</head>\n"
               "<body>\n"
               "  <script id=\"api-reference\" data-url=\"/openapi.json\"></script>\n"
               "  <script>\n"
               "    var token = %1;\n"
               "    // A slim, dark set-up for the embed in the app's settings page; the\n"
               "    // explorer ignores keys it does not know, and the full-window page\n"
               "    // opened in a browser gets the same configuration.\n"
               "    var cfg = {\n"
               "      darkMode: true,\n"
               "      showSidebar: false,\n"
               "      hideSearch: true,\n"
               "      hideDownloadButton: true,\n"
               "      hideClientButton: true,\n"
               "      hideDarkModeToggle: true,\n"
               "      layout: \"modern\",\n"
               "      authentication: token ? {\n"
               "        preferredSecurityScheme: \"bearerAuth\",\n"
               "        http: { bearer: { token: token } }\n"
               "      } : undefined\n"
               "    };\n"
               "    document.getElementById(\"api-reference\").dataset.configuration = JSON.stringify(cfg);\n"
               "  </script>\n"
               "  <script src=\"/docs/scalar.js\"></script>\n"
               "</body>\n"
               "</html>\n")
        .arg(QString::fromUtf8(literal));
}

}  // namespace OpenAPIDocument
