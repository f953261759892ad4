/*
 * Adapts the FormattingTelemetrySink interface to TelemetryService events. It holds no state of
 * its own, so every instance feeds the same global analytics client.
 */
#pragma once

#include "textproc/FormattingProvider.h"

// The formatting stage's reports as usage events.
class TelemetryFormattingSink final : public FormattingTelemetrySink {
public:
    // A missing language or provider is sent as "unknown" or "none" by the service, not left out.
    void invoked(const QString& kind, const std::optional<QString>& language, const std::optional<QString>& providerId,
                 qsizetype inputLen) override;
    void skipped(const QString& reason, qint64 latencyMs) override;
    void failed(const QString& errorKind, qint64 latencyMs, qsizetype inputLen) override;
    void rejected(const QString& reason, qint64 latencyMs, qsizetype inputLen, qsizetype outputLen) override;
    void completed(qint64 latencyMs, qsizetype inputLen, qsizetype outputLen, bool changed) override;
};
