/*
 * Picks the OAuth client of this build: a value compiled in through WENDLE_DRIVE_CLIENT_ID and
 * WENDLE_DRIVE_CLIENT_SECRET wins, else the matching environment variable, and a client exists
 * only when both values are found.
 */
#include "drive/GoogleDriveOAuth.h"

#include <QtGlobal>

#ifndef WENDLE_DRIVE_CLIENT_ID
// An undefined macro becomes an empty string, which readValue treats as absent, so the environment
// variable is consulted.
#define WENDLE_DRIVE_CLIENT_ID ""
#endif
#ifndef WENDLE_DRIVE_CLIENT_SECRET
#define WENDLE_DRIVE_CLIENT_SECRET ""
#endif

namespace GoogleDriveOAuthConfig {

std::optional<QString> readValue(const QString& compiledIn, const char* envKey)
{
    if (!compiledIn.trimmed().isEmpty())
        return compiledIn;
    const QString fromEnvironment = qEnvironmentVariable(envKey).trimmed();
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return std::nullopt;
}

std::optional<GoogleDriveOAuthCredentials> credentials()
{
    const std::optional<QString> id =
        readValue(QStringLiteral(WENDLE_DRIVE_CLIENT_ID), "GOOGLE_DRIVE_OAUTH_CLIENT_ID");
    const std::optional<QString> secret =
        readValue(QStringLiteral(WENDLE_DRIVE_CLIENT_SECRET), "GOOGLE_DRIVE_OAUTH_CLIENT_SECRET");
    // A lone ID or a lone secret gives no client.
    if (!id || !secret)
        return std::nullopt;
    return GoogleDriveOAuthCredentials{*id, *secret};
}

}  // namespace GoogleDriveOAuthConfig
