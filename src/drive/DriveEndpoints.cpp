/*
 * Builds the endpoint set from its defaults, letting each environment variable listed in
 * fromEnvironment() replace one URL.
 */
#include "drive/DriveEndpoints.h"

#include <QtGlobal>

namespace {

void override(QUrl& url, const char* variable)
{
    const QString value = qEnvironmentVariable(variable).trimmed();
    // The value is trimmed first, so an unset or blank variable keeps the default.
    if (!value.isEmpty())
        url = QUrl(value);
}

}  // namespace

DriveEndpoints DriveEndpoints::fromEnvironment()
{
    DriveEndpoints e;
    override(e.authorization, "WENDLE_GOOGLE_OAUTH_AUTH_URL");
    override(e.token, "WENDLE_GOOGLE_OAUTH_TOKEN_URL");
    override(e.revocation, "WENDLE_GOOGLE_OAUTH_REVOKE_URL");
    override(e.api, "WENDLE_GOOGLE_DRIVE_API_URL");
    override(e.upload, "WENDLE_GOOGLE_DRIVE_UPLOAD_URL");
    return e;
}
