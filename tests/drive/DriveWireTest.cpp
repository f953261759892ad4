/*
 * Checks the Drive wire layer without a server. Metadata JSON leaves out absent fields, reply
 * decoders reject a malformed reply as a whole, and HTTP statuses map to fixed user texts. Random
 * PKCE values have fixed lengths and base64url characters, blank client settings fall back to the
 * trimmed environment, and manifests written without a root folder still load.
 */
#include "drive/DriveErrors.h"
#include "drive/DriveWireTypes.h"
#include "drive/GoogleDriveOAuth.h"
#include "drive/records/DriveSyncRecords.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

TEST(DriveWire, MetadataBodiesLeaveAbsentKeysOut)
{
    // Keys come out in the order name, mimeType, parents, with the embedded quote escaped; any
    // field left as nullopt is omitted.
    EXPECT_EQ(GoogleDriveMetadata({"a\"b", std::nullopt, std::nullopt}).toJson(), R"({"name":"a\"b"})");
    EXPECT_EQ(GoogleDriveMetadata({"W", "application/vnd.google-apps.folder", std::nullopt}).toJson(),
              R"({"name":"W","mimeType":"application/vnd.google-apps.folder"})");
    EXPECT_EQ(GoogleDriveMetadata({"f.md", std::nullopt, QStringList{"p1"}}).toJson(), R"({"name":"f.md","parents":["p1"]})");
}

TEST(DriveWire, RepliesDecodeOrFailAsAWhole)
{
    // A null "trashed" decodes as false, and an absent "size" stays empty.
    const GoogleDriveFile onlyId = GoogleDriveFile::fromJson(R"({"id":"x","trashed":null})");
    EXPECT_EQ(onlyId.id, QStringLiteral("x"));
    EXPECT_FALSE(onlyId.trashed);
    EXPECT_FALSE(onlyId.size);
    EXPECT_TRUE(GoogleDriveListResponse::fromJson(R"({"files":[]})").files.isEmpty());
    EXPECT_EQ(GoogleDriveListResponse::fromJson(R"({"files":[{"id":"1"},{"id":"2"}]})").files.first().id, QStringLiteral("1"));
    // A missing "files" key, a file entry without "id", and text that is not JSON all throw rather
    // than giving a partial result.
    for (const QByteArray& bad : {QByteArray("{}"), QByteArray(R"({"files":[{"name":"n"}]})"), QByteArray("not json")})
        EXPECT_THROW(GoogleDriveListResponse::fromJson(bad), DriveDecodingError) << bad.toStdString();
    // A numeric size is rejected, so size must arrive as a string, which is how the fake server
    // sends it. A string where a bool is expected is rejected too.
    EXPECT_THROW(GoogleDriveFile::fromJson(R"({"id":"x","size":12})"), DriveDecodingError);
    EXPECT_THROW(GoogleDriveFile::fromJson(R"({"id":"x","trashed":"no"})"), DriveDecodingError);
}

TEST(DriveWire, ApiErrorTextsFollowTheStatus)
{
    const QString signIn = QStringLiteral("Google Drive sign-in is no longer valid. Reconnect Google Drive in Settings.");
    const QString unavailable = QStringLiteral("Google Drive is temporarily unavailable. Sync will retry.");
    const QString failed = QStringLiteral("Google Drive request failed.");
    // 401 and 403 both ask the user to reconnect, and 500 through 599 mean temporarily
    // unavailable. Other statuses, including 600, get the generic text.
    const QList<std::pair<int, QString>> cases{
        {401, signIn},       {403, signIn},
        {404, QStringLiteral("A file was not found on Google Drive.")},
        {429, QStringLiteral("Google Drive is rate-limiting requests. Sync will retry shortly.")},
        {500, unavailable},  {502, unavailable}, {599, unavailable},
        {400, failed},       {409, failed},      {600, failed},
    };
    for (const auto& [status, text] : cases) {
        const GoogleDriveAPIError error = GoogleDriveAPIError::httpError(status, QStringLiteral("secret body"));
        EXPECT_EQ(error.userText(), text) << status;
        // The reply body reaches only the log text and never the user text.
        EXPECT_EQ(error.logText(), QStringLiteral("HTTP %1: secret body").arg(status));
    }
    EXPECT_EQ(GoogleDriveAPIError::transportError(QStringLiteral("Google Drive returned no HTTP response.")).userText(),
              QStringLiteral("Google Drive returned no HTTP response."));
}

TEST(DriveWire, PkceValuesHaveTheirLengthsAndTheChallengeIsBase64urlSha256)
{
    // Repeated 20 times because the values are random. 32 bytes in unpadded base64url give 43
    // characters and 18 bytes give 24, using only letters, digits, '-' and '_'.
    for (int i = 0; i < 20; ++i) {
        const QString verifier = GoogleDriveOAuthService::randomBase64URL(32);
        const QString state = GoogleDriveOAuthService::randomBase64URL(18);
        EXPECT_EQ(verifier.size(), 43);
        EXPECT_EQ(state.size(), 24);
        for (const QChar c : verifier + state)
            EXPECT_TRUE(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')) << verifier.toStdString();
    }
    // A fixed verifier and its expected challenge pin the SHA-256 and unpadded base64url steps.
    EXPECT_EQ(GoogleDriveOAuthService::codeChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r7wW1gFWFOEjXk")),
              QStringLiteral("bwWFMyPfdG9qreDhH2lmftFx_dFeLDalzcT1gb_j68g"));
}

TEST(DriveWire, ClientIdentityPrefersTheBuildValueAndTrimsTheEnvironment)
{
    qputenv("WENDLE_TEST_DRIVE_VALUE", "  from-env \n");
    // A non-blank build value wins and is returned untrimmed. A blank one falls back to the
    // environment value, trimmed.
    EXPECT_EQ(GoogleDriveOAuthConfig::readValue(QStringLiteral(" built "), "WENDLE_TEST_DRIVE_VALUE"), QStringLiteral(" built "));
    EXPECT_EQ(GoogleDriveOAuthConfig::readValue(QStringLiteral("   "), "WENDLE_TEST_DRIVE_VALUE"), QStringLiteral("from-env"));
    qputenv("WENDLE_TEST_DRIVE_VALUE", " ");
    // An environment value of only whitespace counts as unset.
    EXPECT_FALSE(GoogleDriveOAuthConfig::readValue(QString(), "WENDLE_TEST_DRIVE_VALUE"));
}

TEST(DriveWire, TheManifestRecordsItsOutputFolderAndOlderManifestsStillRead)
{
    GoogleDriveSyncManifestStorage m;
    m.rootDirectory = QStringLiteral("/home/u/Documents/Wendle");
    const QJsonObject json = m.toJson();
    EXPECT_EQ(json.value(QStringLiteral("rootDirectory")).toString(), *m.rootDirectory);
    // The manifest must survive a JSON round trip unchanged.
    EXPECT_EQ(GoogleDriveSyncManifestStorage::fromJson(json).value(), m);
    const auto older = GoogleDriveSyncManifestStorage::fromJson(QJsonDocument::fromJson(R"({"files":[],"folders":[]})").object());
    ASSERT_TRUE(older);
    // Manifests without "rootDirectory" still load with it unset, and writing them back does not
    // add the key.
    EXPECT_FALSE(older.value().rootDirectory);
    EXPECT_FALSE(older.value().toJson().contains(QStringLiteral("rootDirectory")));
}
