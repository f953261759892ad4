/*
 * Formats a WhisperFailure's kind and message for diagnostics.
 */
#include "models/WhisperBackend.h"

QString WhisperFailure::description() const
{
    // Indexed by Kind, so this order must match the enum.
    static const char* const names[] = {"invalidArgument", "io",          "storageFull", "badModel",
                                        "network",         "badDownload", "cancelled"};
    return QStringLiteral("WhisperFailure.%1(%2)").arg(QLatin1String(names[int(m_kind)]), QString::fromStdString(what()));
}
