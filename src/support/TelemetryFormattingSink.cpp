/*
 * Forwards each formatting report, with its arguments unchanged, to the TelemetryService function
 * of the same meaning; the qsizetype lengths pass into the service's qint64 parameters. Nothing is
 * buffered or counted here, so the service's gate applies to every report, and a disabled gate
 * drops them all.
 */
#include "support/TelemetryFormattingSink.h"

#include "support/TelemetryService.h"

void TelemetryFormattingSink::invoked(const QString& kind, const std::optional<QString>& language,
                                      const std::optional<QString>& providerId, qsizetype inputLen)
{
    TelemetryService::formattingInvoked(kind, language, providerId, inputLen);
}

void TelemetryFormattingSink::skipped(const QString& reason, qint64 latencyMs)
{
    TelemetryService::formattingSkipped(reason, latencyMs);
}

void TelemetryFormattingSink::failed(const QString& errorKind, qint64 latencyMs, qsizetype inputLen)
{
    TelemetryService::formattingFailed(errorKind, latencyMs, inputLen);
}

void TelemetryFormattingSink::rejected(const QString& reason, qint64 latencyMs, qsizetype inputLen, qsizetype outputLen)
{
    TelemetryService::formattingRejected(reason, latencyMs, inputLen, outputLen);
}

void TelemetryFormattingSink::completed(qint64 latencyMs, qsizetype inputLen, qsizetype outputLen, bool changed)
{
    TelemetryService::formattingCompleted(latencyMs, inputLen, outputLen, changed);
}
