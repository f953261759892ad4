/*
 * Encodes and decodes the JSON bodies exchanged with Drive. Metadata is written by hand so that
 * the key order stays fixed, with each string escaped through QJsonDocument. Replies are parsed
 * into a JSON object and then into file records. Absent or null optional fields are left empty,
 * and any field of the wrong type raises DriveDecodingError.
 */
#include "drive/DriveWireTypes.h"

#include "drive/DriveErrors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Returns the text as a quoted, escaped JSON string; for a"b the array is ["a\"b"], and dropping
// its first and last byte leaves "a\"b".
QByteArray quoted(const QString& text)
{
    // A one-element array gives the JSON string form with its escaping.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// Missing and null both give nullopt; only a present value of another type throws, so an absent
// field is empty rather than an error.
std::optional<QString> optionalString(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        throw DriveDecodingError(QStringLiteral("\"%1\" is not a string").arg(QLatin1String(key)));
    return v.toString();
}

// Requires an object with a string id; trashed may be a boolean, null or absent, and anything else
// throws.
GoogleDriveFile fileFrom(const QJsonValue& value)
{
    if (!value.isObject())
        throw DriveDecodingError(QStringLiteral("file entry is not an object"));
    const QJsonObject o = value.toObject();
    GoogleDriveFile f;
    const std::optional<QString> id = optionalString(o, "id");
    if (!id)
        throw DriveDecodingError(QStringLiteral("file entry without \"id\""));
    f.id = *id;
    f.name = optionalString(o, "name");
    f.mimeType = optionalString(o, "mimeType");
    f.modifiedTime = optionalString(o, "modifiedTime");
    f.size = optionalString(o, "size");
    const QJsonValue trashed = o.value(QStringLiteral("trashed"));
    if (trashed.isBool())
        f.trashed = trashed.toBool();
    else if (!trashed.isUndefined() && !trashed.isNull())
        throw DriveDecodingError(QStringLiteral("\"trashed\" is not a boolean"));
    return f;
}

// A parse error and valid JSON that is not an object, such as an array, throw the same
// DriveDecodingError.
QJsonObject objectFrom(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw DriveDecodingError(QStringLiteral("reply is not a JSON object"));
    return document.object();
}

}  // namespace

QByteArray GoogleDriveMetadata::toJson() const
{
    QByteArray out = "{\"name\":" + quoted(name);
    if (mimeType)
        out += ",\"mimeType\":" + quoted(*mimeType);
    // An empty list still writes "parents":[]; only nullopt leaves the key out.
    if (parents) {
        out += ",\"parents\":[";
        for (qsizetype i = 0; i < parents->size(); ++i)
            out += (i ? "," : "") + quoted(parents->at(i));
        out += ']';
    }
    return out + '}';
}

GoogleDriveFile GoogleDriveFile::fromJson(const QByteArray& body)
{
    return fileFrom(objectFrom(body));
}

GoogleDriveListResponse GoogleDriveListResponse::fromJson(const QByteArray& body)
{
    const QJsonObject o = objectFrom(body);
    const QJsonValue files = o.value(QStringLiteral("files"));
    if (!files.isArray())
        throw DriveDecodingError(QStringLiteral("list reply without \"files\""));
    GoogleDriveListResponse r;
    // Each entry must decode, so one bad entry fails the whole list.
    for (const QJsonValue& entry : files.toArray())
        r.files.append(fileFrom(entry));
    return r;
}
