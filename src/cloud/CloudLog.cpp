/*
 * Writes one formatted cloud speech error line to the app log.
 */
#include "cloud/CloudLog.h"

#include "base/WendleLog.h"

void logCloudError(const QString& provider, const QString& reason)
{
    WendleLog::log(QStringLiteral("Cloud STT error: ") + provider + QStringLiteral(" — ") + reason);
}
