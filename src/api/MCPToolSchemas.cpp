/*
 * Builds the JSON Schema descriptions that tools/list returns, one object per tool with a name,
 * description and inputSchema. Two helpers shape a property and a tool. Limits quoted in the texts
 * come from APILimits, so the descriptions follow any change to them. The array is built once and
 * then shared by every call.
 */
#include "api/APILimits.h"
#include "api/MCPHandler.h"

namespace {

// Adds an enum only when allowed values are given, so free-form strings and numbers carry just a
// type and a description.
QJsonObject property(const QString& type, const QString& description, const QStringList& allowed = {})
{
    QJsonObject schema{{QStringLiteral("type"), type}, {QStringLiteral("description"), description}};
    if (!allowed.isEmpty())
        schema.insert(QStringLiteral("enum"), QJsonArray::fromStringList(allowed));
    return schema;
}

// The input schema is always of type object, even with no properties; "required" is left out when
// nothing is required, as for stop, list_voices and list_models.
QJsonObject tool(const QString& name, const QString& description, const QJsonObject& properties = {},
                 const QStringList& required = {})
{
    QJsonObject input{{QStringLiteral("type"), QStringLiteral("object")}, {QStringLiteral("properties"), properties}};
    if (!required.isEmpty())
        input.insert(QStringLiteral("required"), QJsonArray::fromStringList(required));
    // The keys follow MCP's tool listing: name, description and inputSchema.
    return QJsonObject{{QStringLiteral("name"), name},
                       {QStringLiteral("description"), description},
                       {QStringLiteral("inputSchema"), input}};
}

// The one rule for every path a tool takes; the user keeps the list on the
// API page.
QString foldersLimit()
{
    return QStringLiteral("Files are read and saved only inside the folders the user allows on Wendle's API page "
                          "(by default the home folder, read only, and Wendle's output folder).");
}

// The order here is the order tools/list reports. The names must match the strings handleToolCall
// compares, or a listed tool would be refused as unknown when called.
QJsonArray buildSchemas()
{
    const QString string = QStringLiteral("string");
    // Only path is required for transcribe and only text for speak; the other arguments are
    // optional, and MCPHandler fills in their defaults. The minutes figure divides maxAudioSeconds
    // by 60 in integers, e.g. 5400 seconds reads as 90 minutes.
    return QJsonArray{
        tool(QStringLiteral("transcribe"),
             QStringLiteral("Transcribe a local audio file to text using Wendle's on-device or cloud speech-to-text. "
                            "Pass the path to an audio file (wav/mp3/m4a/\u2026). ")
                 + foldersLimit()
                 + QStringLiteral(" Audio longer than %1 minutes is refused.").arg(APILimits::maxAudioSeconds / 60),
             QJsonObject{
                 {QStringLiteral("path"),
                  property(string, QStringLiteral("Absolute path (or ~/\u2026) to an audio file inside an allowed "
                                                  "folder."))},
                 {QStringLiteral("language"), property(string, QStringLiteral("Optional ISO language hint, e.g. \"en\"."))},
                 {QStringLiteral("correct"),
                  property(QStringLiteral("boolean"), QStringLiteral("Apply grammar correction (default false)."))},
             },
             {QStringLiteral("path")}),
        tool(QStringLiteral("speak"),
             QStringLiteral("Turn text into speech with Wendle's text-to-speech. Use output \"play\" to read it aloud "
                            "(a floating player appears in Wendle so the user can stop it; call the stop tool to stop "
                            "it programmatically), \"file\" to save an audio file and get its path, or \"both\". ")
                 + foldersLimit(),
             QJsonObject{
                 {QStringLiteral("text"), property(string, QStringLiteral("The text to speak, at most %1 characters.")
                                                               .arg(APILimits::maxSpeechCharacters))},
                 {QStringLiteral("output"),
                  property(string,
                           QStringLiteral("What to do with the audio. Default \"play\". Note \"both\" renders twice "
                                          "(once to file, once for playback) \u2014 for cloud voices that's two "
                                          "synthesis calls."),
                           {QStringLiteral("play"), QStringLiteral("file"), QStringLiteral("both")})},
                 {QStringLiteral("voice"),
                  property(string,
                           QStringLiteral("Voice name (e.g. \"Karen\", \"Samantha\") or \"provider:id\" (e.g. "
                                          "\"elevenlabs:<voice-id>\"). Applies to play and saved files. An "
                                          "unavailable voice falls back; the result says which voice was actually "
                                          "used. Call list_voices for the installed names. Omit to use the "
                                          "configured voice."))},
                 {QStringLiteral("format"),
                  property(string,
                           QStringLiteral("Audio container for file output. System voice supports wav/m4a only."),
                           {QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("m4a")})},
                 {QStringLiteral("speed"),
                  property(QStringLiteral("number"),
                           QStringLiteral("Speech rate multiplier for file output (default 1.0)."))},
                 {QStringLiteral("path"),
                  property(string,
                           QStringLiteral("Output file path for \"file\"/\"both\", inside an allowed folder "
                                          "other than the home folder itself (by default Wendle's output folder). "
                                          "Without one, Wendle keeps the file for an hour at most (only the newest few). The extension is corrected to the actual "
                                          "container (e.g. .mp3 \u2192 .wav for the System voice), so always use the "
                                          "path returned in the result."))},
             },
             {QStringLiteral("text")}),
        tool(QStringLiteral("stop"), QStringLiteral("Stop any speech that the speak tool is currently playing aloud.")),
        tool(QStringLiteral("list_voices"), QStringLiteral("List the TTS voices available for the speak tool.")),
        tool(QStringLiteral("list_models"),
             QStringLiteral("List the speech-to-text models available for the transcribe tool.")),
    };
}

}  // namespace

// A function-local static is initialized once, thread-safely, on the first call; every later
// tools/list returns the same array.
const QJsonArray& MCPHandler::toolSchemas()
{
    static const QJsonArray schemas = buildSchemas();
    return schemas;
}
