/*
 * Converts the Drive sync records to and from JSON. The status enum travels as a lower-case name,
 * and optional fields are written only when set. Decoding records problems on a
 * json::ObjectReader, which json::finish turns into the decoded result. The manifest reader
 * requires both lists and names the key whose elements failed.
 */
#include "drive/records/DriveSyncRecords.h"

#include "base/records/JsonValues.h"

#include <array>

using namespace wendle;

namespace {

// Indexed by the enum's underlying value, so the order must match GoogleDriveSyncStatus (Disabled
// 0 through Failed 4); reordering either changes how stored statuses read back.
constexpr std::array<const char*, 5> kStatusNames = {"disabled", "pending", "syncing", "synced", "failed"};


// Reads a mandatory array and decodes every element. If the reader has already failed, for this
// key or an earlier one, nothing is decoded and the list is empty. A decode error marks the reader
// failed with the key prefixed, e.g. Key "files": followed by the element error.
template <class T>
QList<T> requiredList(json::ObjectReader& r, const char* key)
{
    const QJsonArray array = r.array(key);
    if (!r.ok())
        return {};
    Decoded<QList<T>> list = json::decodeList<T>(array);
    if (!list) {
        r.fail(QStringLiteral("Key \"%1\": %2").arg(QLatin1String(key), list.error()));
        return {};
    }
    return list.value();
}

}  // namespace

QString rawValue(GoogleDriveSyncStatus status)
{
    return QLatin1String(kStatusNames[static_cast<size_t>(status)]);
}

// Linear search over the five names; any other string, including one in different case, gives
// nullopt.
std::optional<GoogleDriveSyncStatus> googleDriveSyncStatusFromRaw(const QString& raw)
{
    for (size_t i = 0; i < kStatusNames.size(); ++i) {
        if (raw == QLatin1String(kStatusNames[i]))
            return static_cast<GoogleDriveSyncStatus>(i);
    }
    return std::nullopt;
}

QJsonObject GoogleDriveSyncConfig::toJson() const
{
    // isEnabled and status are always written; the optional fields below only when set.
    QJsonObject o{{QStringLiteral("isEnabled"), isEnabled}, {QStringLiteral("status"), rawValue(status)}};
    if (remoteRootFolderId)
        o.insert(QStringLiteral("remoteRootFolderId"), *remoteRootFolderId);
    if (lastSyncStartedAt)
        o.insert(QStringLiteral("lastSyncStartedAt"), json::referenceSeconds(*lastSyncStartedAt));
    if (lastSyncCompletedAt)
        o.insert(QStringLiteral("lastSyncCompletedAt"), json::referenceSeconds(*lastSyncCompletedAt));
    if (error)
        o.insert(QStringLiteral("error"), *error);
    return o;
}

Decoded<GoogleDriveSyncConfig> GoogleDriveSyncConfig::fromJson(const QJsonValue& value)
{
    json::ObjectReader r(value);
    GoogleDriveSyncConfig c;
    c.isEnabled = r.boolean("isEnabled");
    c.remoteRootFolderId = r.optString("remoteRootFolderId");
    c.lastSyncStartedAt = r.optDate("lastSyncStartedAt");
    c.lastSyncCompletedAt = r.optDate("lastSyncCompletedAt");
    const QString status = r.string("status");
    // The name is checked only while the reader is still good, so a missing status reports that
    // failure rather than an invalid value.
    if (r.ok()) {
        if (const std::optional<GoogleDriveSyncStatus> s = googleDriveSyncStatusFromRaw(status))
            c.status = *s;
        else
            r.fail(QStringLiteral("Cannot initialize GoogleDriveSyncStatus from invalid String value ") + status);
    }
    c.error = r.optString("error");
    return json::finish(r, c);
}

QJsonObject GoogleDriveSyncedFile::toJson() const
{
    // JSON numbers are doubles, so the byte count is converted explicitly.
    QJsonObject o{{QStringLiteral("relativePath"), relativePath},
                  {QStringLiteral("driveFileId"), driveFileId},
                  {QStringLiteral("modifiedAt"), json::referenceSeconds(modifiedAt)},
                  {QStringLiteral("byteCount"), static_cast<double>(byteCount)}};
    if (checksum)
        o.insert(QStringLiteral("checksum"), *checksum);
    return o;
}

Decoded<GoogleDriveSyncedFile> GoogleDriveSyncedFile::fromJson(const QJsonValue& value)
{
    json::ObjectReader r(value);
    GoogleDriveSyncedFile f;
    f.relativePath = r.string("relativePath");
    f.driveFileId = r.string("driveFileId");
    f.modifiedAt = r.date("modifiedAt");
    f.byteCount = r.integer("byteCount");
    f.checksum = r.optString("checksum");
    return json::finish(r, f);
}

QJsonObject GoogleDriveSyncedFolder::toJson() const
{
    return {{QStringLiteral("relativePath"), relativePath}, {QStringLiteral("driveFolderId"), driveFolderId}};
}

Decoded<GoogleDriveSyncedFolder> GoogleDriveSyncedFolder::fromJson(const QJsonValue& value)
{
    json::ObjectReader r(value);
    GoogleDriveSyncedFolder f;
    f.relativePath = r.string("relativePath");
    f.driveFolderId = r.string("driveFolderId");
    return json::finish(r, f);
}

QJsonObject GoogleDriveSyncManifestStorage::toJson() const
{
    QJsonObject o{{QStringLiteral("files"), json::encodeList(files)}, {QStringLiteral("folders"), json::encodeList(folders)}};
    if (rootDirectory)
        o.insert(QStringLiteral("rootDirectory"), *rootDirectory);
    return o;
}

Decoded<GoogleDriveSyncManifestStorage> GoogleDriveSyncManifestStorage::fromJson(const QJsonValue& value)
{
    json::ObjectReader r(value);
    GoogleDriveSyncManifestStorage m;
    // Files are read first; if they fail, the folders call returns an empty list at once because
    // the reader is no longer ok.
    m.files = requiredList<GoogleDriveSyncedFile>(r, "files");
    m.folders = requiredList<GoogleDriveSyncedFolder>(r, "folders");
    m.rootDirectory = r.optString("rootDirectory");
    return json::finish(r, m);
}
