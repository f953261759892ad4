/*
 * Checks the JSON form of the Drive sync configuration and manifest: which keys a disabled
 * configuration writes, that a full configuration reads back equal, and which inputs fromJson
 * refuses. parse returns an empty object for text that is not valid JSON, so every case is written
 * as valid JSON.
 */
#include "base/records/JsonValues.h"
#include "drive/records/DriveSyncRecords.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

QJsonObject parse(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

TEST(DriveSyncRecords, DisabledConfigWritesOnlyTheRequiredKeys)
{
    const QJsonObject o = GoogleDriveSyncConfig::disabled().toJson();
    // Unset optional fields are left out entirely, leaving only isEnabled and status; keys() lists
    // them in sorted order.
    EXPECT_EQ(o.keys(), (QStringList{QStringLiteral("isEnabled"), QStringLiteral("status")}));
    EXPECT_EQ(GoogleDriveSyncConfig::fromJson(o).value(), GoogleDriveSyncConfig::disabled());
}

TEST(DriveSyncRecords, ConfigRoundTripsAndRefusesUnknownStatus)
{
    GoogleDriveSyncConfig c;
    c.isEnabled = true;
    c.remoteRootFolderId = QStringLiteral("root");
    c.lastSyncStartedAt = wendle::json::fromReferenceSeconds(1000.5);
    c.status = GoogleDriveSyncStatus::Failed;
    c.error = QStringLiteral("offline");
    EXPECT_EQ(GoogleDriveSyncConfig::fromJson(c.toJson()).value(), c);
    // A status outside the known set, or a missing isEnabled, makes fromJson fail instead of
    // falling back to a default.
    EXPECT_FALSE(GoogleDriveSyncConfig::fromJson(parse(R"({"isEnabled":true,"status":"paused"})")));
    EXPECT_FALSE(GoogleDriveSyncConfig::fromJson(parse(R"({"status":"synced"})")));
}

TEST(DriveSyncRecords, ManifestNeedsBothListsAndKeepsChecksumsAbsent)
{
    const auto m = GoogleDriveSyncManifestStorage::fromJson(parse(
        R"({"files":[{"relativePath":"a.md","driveFileId":"f","modifiedAt":5,"byteCount":3}],"folders":[{"relativePath":"Notes","driveFolderId":"d"}]})"));
    ASSERT_TRUE(m) << m.error().toStdString();
    // A file entry without a checksum reads as absent and is written back without the key.
    EXPECT_FALSE(m.value().files.at(0).checksum);
    EXPECT_FALSE(m.value().toJson().value("files").toArray().at(0).toObject().contains("checksum"));
    // Both files and folders are required, and a file entry needs more than its relativePath.
    EXPECT_FALSE(GoogleDriveSyncManifestStorage::fromJson(parse(R"({"files":[]})")));
    EXPECT_FALSE(GoogleDriveSyncManifestStorage::fromJson(parse(R"({"files":[{"relativePath":"a"}],"folders":[]})")));
}

}  // namespace
