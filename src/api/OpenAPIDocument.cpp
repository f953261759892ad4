/*
 * Builds the local API's OpenAPI 3.1 description as JSON and the HTML reference page that renders
 * it. The small helpers in the anonymous namespace build schema fragments, request bodies and
 * operations. json() assembles them into the paths for the two audio POST routes and three GET
 * listings, with one bearer scheme as the document-wide security requirement. Numbers in
 * descriptions and schema bounds come from the audio, API and synthesis limit constants, so the
 * document follows those limits when they change. docsHTML() returns a fixed page that fetches
 * /openapi.json and /docs/scalar.js from the same server, so those routes must serve json() and
 * the explorer script.
 */
#include "api/OpenAPIDocument.h"

#include "api/APILimits.h"
#include "api/SpeechSynthesisCore.h"
#include "platform/audio/AudioLimits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace OpenAPIDocument {
namespace {

// A schema that states only a JSON type, such as "string" or "number"; callers insert further
// keywords, like a format or bounds, into the copy it returns.
QJsonObject typed(const QString& type)
{
    return QJsonObject{{QStringLiteral("type"), type}};
}

// A string schema limited to the given values, kept in the order passed: {"json", "text"} gives
// "enum": ["json", "text"].
QJsonObject enumerated(const QStringList& values)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                       {QStringLiteral("enum"), QJsonArray::fromStringList(values)}};
}

// A requestBody whose object schema lists the given properties under one media type. The required
// list is built from a single name, so every body described here has exactly one required
// property.
QJsonObject body(const QString& mediaType, const QJsonObject& properties, const QString& required)
{
    // For body("application/json", {...}, "input") this schema has "required": ["input"], and the
    // next line nests it as content → application/json → schema.
    const QJsonObject schema{{QStringLiteral("type"), QStringLiteral("object")},
                             {QStringLiteral("properties"), properties},
                             {QStringLiteral("required"), QJsonArray{required}}};
    return QJsonObject{{QStringLiteral("content"), QJsonObject{{mediaType, QJsonObject{{QStringLiteral("schema"), schema}}}}}};
}

// An operation with a summary and a single 200 response whose description is `response`; no other
// status codes are listed. The default empty requestBody is what the GET routes pass.
QJsonObject operation(const QString& summary, const QString& response, const QJsonObject& requestBody = {})
{
    QJsonObject op{{QStringLiteral("summary"), summary},
                   {QStringLiteral("responses"),
                    QJsonObject{{QStringLiteral("200"), QJsonObject{{QStringLiteral("description"), response}}}}}};
    // An empty object stands for "no body", so GET operations carry no requestBody key at all
    // instead of an empty one.
    if (!requestBody.isEmpty())
        op.insert(QStringLiteral("requestBody"), requestBody);
    return op;
}

}  // namespace

// The port goes only into the server URL, so the explorer's requests go to this loopback port; the
// port does not appear anywhere else in the document.
QByteArray json(quint16 port)
{
    // A binary-format string is how OpenAPI marks a file part in a multipart/form-data body.
    QJsonObject file = typed(QStringLiteral("string"));
    file.insert(QStringLiteral("format"), QStringLiteral("binary"));
    // Seconds become whole minutes and bytes whole MiB by integer division, so the text rounds
    // down: 150 seconds would read as 2 minutes, and 26214400 bytes as 25 MiB.
    file.insert(QStringLiteral("description"),
                QStringLiteral("An audio or video file: %1 to %2 Hz, 1 to %3 channels, at most %4 minutes of audio, "
                               "at most %5 MiB in the request.")
                    .arg(QString::number(audio::limits::minSampleRate), QString::number(audio::limits::maxSampleRate),
                         QString::number(audio::limits::maxChannels), QString::number(APILimits::maxAudioSeconds / 60),
                         QString::number(APILimits::maxBodyBytes / (1024 * 1024))));
    // The transcription body is multipart/form-data with only "file" required; model and language
    // are free strings, and response_format is limited to json or text.
    const QJsonObject transcription = body(
        QStringLiteral("multipart/form-data"),
        QJsonObject{{QStringLiteral("file"), file},
                    {QStringLiteral("model"), typed(QStringLiteral("string"))},
                    {QStringLiteral("language"), typed(QStringLiteral("string"))},
                    {QStringLiteral("response_format"), enumerated({QStringLiteral("json"), QStringLiteral("text")})}},
        QStringLiteral("file"));
    // The limits the handlers enforce, so a client can know them beforehand.
    QJsonObject input = typed(QStringLiteral("string"));
    // The schema bound and the description's count are both read from
    // APILimits::maxSpeechCharacters, so the two cannot disagree.
    input.insert(QStringLiteral("maxLength"), APILimits::maxSpeechCharacters);
    input.insert(QStringLiteral("description"),
                 QStringLiteral("The text to speak: at most %1 characters (Unicode code points); longer input gets 413.")
                     .arg(APILimits::maxSpeechCharacters));
    // Speed is a JSON number whose bounds are SpeechSynthesisCore's constants; JSON Schema's
    // minimum and maximum are inclusive, so both end values are allowed.
    QJsonObject speed = typed(QStringLiteral("number"));
    speed.insert(QStringLiteral("minimum"), SpeechSynthesisCore::minSpeed);
    speed.insert(QStringLiteral("maximum"), SpeechSynthesisCore::maxSpeed);
    // The speech body is JSON with only "input" required; response_format is one of mp3, wav or
    // m4a, and voice is a free string.
    const QJsonObject speech = body(
        QStringLiteral("application/json"),
        QJsonObject{{QStringLiteral("input"), input},
                    {QStringLiteral("voice"), typed(QStringLiteral("string"))},
                    {QStringLiteral("response_format"),
                     enumerated({QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("m4a")})},
                    {QStringLiteral("speed"), speed}},
        QStringLiteral("input"));
    // Routes map to one method each; the three GET routes pass no body, so operation() leaves
    // requestBody out. QJsonObject keeps its keys sorted, so the output lists the paths
    // alphabetically, not in this order.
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
    // The top-level security entry names bearerAuth with an empty scope list, which makes the
    // bearer token a requirement of every operation; the reference page fills that token in from
    // its fragment or a prompt.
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
    // Serialising the whole object at once gives one UTF-8 byte array, indented so the document
    // stays readable when opened directly.
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

// Takes no port: every URL the page uses (/openapi.json, /docs/scalar.js) is relative to the
// server it was loaded from.
QString docsHTML()
{
    // The inline script sets the api-reference tag's data-configuration before the explorer script
    // is requested at the end of the body, so the explorer finds its token and appearance when it
    // starts. showExplorerMissing is defined earlier in the page, so the onerror handler can call
    // it if the script fails to load.
    return QStringLiteral(
        "<!doctype html>\n"
        "<html>\n"
        "<head>\n"
        "  <meta charset=\"utf-8\" />\n"
        "  <title>Wendle API</title>\n"
        "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\" />\n"
        "  <style>\n"
        "    html, body { margin: 0; padding: 0; height: 100%; }\n"
        "    html.dark { color-scheme: dark; background: #0F0F0F; color: #E7E7E7; }\n"
        "    html.light { color-scheme: light; background: #FFFFFF; color: #1B1B1B; }\n"
        "    ::-webkit-scrollbar { width: 8px; height: 8px; background: transparent; }\n"
        "    ::-webkit-scrollbar-thumb { background: rgba(128, 128, 128, 0.45); border-radius: 4px; }\n"
        "    ::-webkit-scrollbar-thumb:hover { background: rgba(128, 128, 128, 0.7); }\n"
        "    ::-webkit-scrollbar-track, ::-webkit-scrollbar-corner { background: transparent; }\n"
        "    /* The explorer fits its client tabs to a narrow column with container\n"
        "       queries, which the app's web engine does not know: there the tabs\n"
        "       wrap onto further lines instead, beside a \"More\" menu kept as\n"
        "       wide as its label (its own rules win on specificity otherwise). */\n"
        "    .client-libraries-tabs { flex-wrap: wrap; }\n"
        "    .client-libraries-more { flex: none !important; }\n"
        "    .client-libraries__select { width: fit-content !important; }\n"
        "    /* Another of those queries puts its two columns (the text, and the\n"
        "       cards with the server's address and the authentication) one above\n"
        "       the other when the reference is 900 px wide or less; the reference\n"
        "       fills the page, so the page's width stands in for its own. Side by\n"
        "       side in the small window the address and \"Authentication\n"
        "       Required\" were cut off. */\n"
        "    @media (max-width: 900px) {\n"
        "      .section-columns { flex-direction: column; gap: 24px !important; }\n"
        "      .section-column:nth-of-type(2) { padding-top: 0 !important; }\n"
        "      .introduction-card-row { flex-direction: column; align-items: stretch; gap: 0 !important; }\n"
        "      .introduction-card-row > * { min-width: auto !important; max-width: 100% !important; }\n"
        "    }\n"
        "  </style>\n"
        "</head>\n"
        "<body>\n"
        "  <script id=\"api-reference\" data-url=\"/openapi.json\"></script>\n"
        "  <script>\n"
        "    // The token is never part of this page. The app's own view passes it\n"
        "    // in the fragment, which is taken out of the address at once; a\n"
        "    // browser asks for it and keeps it for this session only.\n"
        "    var match = /[#&]token=([^&]*)/.exec(location.hash);\n"
        "    var appearance = /[#&]appearance=(light|dark)(&|$)/.exec(location.hash);\n"
        "    var token = match ? decodeURIComponent(match[1]) : sessionStorage.getItem(\"wendle-api-token\");\n"
        "    if (match || appearance)\n"
        "      history.replaceState(null, \"\", location.pathname + location.search);\n"
        "    if (!token)\n"
        "      token = window.prompt(\"Paste the auth token from Wendle's Local API page:\") || \"\";\n"
        "    if (token && !match)\n"
        "      sessionStorage.setItem(\"wendle-api-token\", token);\n"
        "    // The app's view names the appearance it shows; a browser follows the\n"
        "    // desktop's.\n"
        "    var dark = appearance ? appearance[1] === \"dark\"\n"
        "                          : !window.matchMedia(\"(prefers-color-scheme: light)\").matches;\n"
        "    document.documentElement.className = dark ? \"dark\" : \"light\";\n"
        "    // A new token or appearance reaches the page as a new fragment, which\n"
        "    // by itself loads nothing: the page starts again to take it up.\n"
        "    window.addEventListener(\"hashchange\", function () { location.reload(); });\n"
        "    // A slim set-up for the embed in the app's settings page, in the app's\n"
        "    // appearance, without the explorer's links to its hosted services\n"
        "    // (developer tools, AI agent) or its web fonts: the page reaches\n"
        "    // nothing but this server. The explorer ignores keys it does not know,\n"
        "    // and the full-window page opened in a browser gets the same set-up.\n"
        "    var cfg = {\n"
        "      darkMode: dark,\n"
        "      forceDarkModeState: dark ? \"dark\" : \"light\",\n"
        "      showSidebar: false,\n"
        "      hideSearch: true,\n"

        "      documentDownloadType: \"none\",\n"
        "      hideClientButton: true,\n"
        "      hideDarkModeToggle: true,\n"
        "      showDeveloperTools: \"never\",\n"
        "      agent: { disabled: true },\n"
        "      withDefaultFonts: false,\n"
        "      layout: \"modern\",\n"
        "      // The explorer's own five client tabs (curl, Ruby, Node, PHP,\n"
        "      // Python) do not fit the width the app's page gives it and draw\n"
        "      // over each other; a local API is called from a shell, Python or\n"
        "      // Node, and the rest stay in the explorer's \"More\" menu.\n"
        "      defaultHttpClient: { targetKey: \"shell\", clientKey: \"curl\" },\n"
        "      featuredClients: [\"shell/curl\", \"python/requests\", \"node/fetch\"],\n"
        "      authentication: token ? {\n"
        "        preferredSecurityScheme: \"bearerAuth\",\n"
        "        http: { bearer: { token: token } }\n"
        "      } : undefined\n"
        "    };\n"
        "    document.getElementById(\"api-reference\").dataset.configuration = JSON.stringify(cfg);\n"
        "    // An installation whose build could not fetch the explorer script\n"
        "    // says so rather than leaving the page blank.\n"
        "    function showExplorerMissing() {\n"
        "      document.title = \"Wendle API: reference unavailable\";\n"
        "      var note = document.createElement(\"p\");\n"
        "      note.id = \"explorer-missing\";\n"
        "      note.style.cssText = \"margin: 0; padding: 32px; font: 15px/1.5 sans-serif;\";\n"
        "      note.textContent = \"The API reference can't be shown: its script is missing from this \"\n"
        "        + \"installation of Wendle. The local API itself works; its description is at /openapi.json.\";\n"
        "      document.body.appendChild(note);\n"
        "    }\n"
        "  </script>\n"
        "  <script src=\"/docs/scalar.js\" onerror=\"showExplorerMissing()\"></script>\n"
        "</body>\n"
        "</html>\n");
}

}  // namespace OpenAPIDocument
