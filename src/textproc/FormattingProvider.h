#pragma once

#include "textproc/FormattingKind.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <atomic>
#include <exception>
#include <memory>
#include <optional>

// Thrown by a provider that stopped because its call was cancelled.
struct FormattingCancelled : std::exception {
    const char* what() const noexcept override { return "formatting cancelled"; }
};

// Set when the service gave up on a provider call; the provider should stop
// and throw FormattingCancelled.
using FormattingCancellation = std::shared_ptr<std::atomic_bool>;

// A formatting back end. None ships; the service runs without one.
class FormattingProvider {
public:
    virtual ~FormattingProvider() = default;
    virtual QString id() const = 0;
    virtual QString displayName() const = 0;
    virtual bool isAvailable() const = 0;
    // Absent means every language.
    virtual std::optional<QSet<QString>> supportedLanguages() const = 0;
    // May throw; the kind of text is not passed on.
    virtual QCoro::Task<QString> format(QString text, std::optional<QString> language,
                                        FormattingCancellation cancellation) = 0;
};

// Receives one report per formatting attempt.
class FormattingTelemetrySink {
public:
    virtual ~FormattingTelemetrySink() = default;
    virtual void invoked(const QString& kind, const std::optional<QString>& language,
                         const std::optional<QString>& providerId, qsizetype inputLen) = 0;
    virtual void skipped(const QString& reason, qint64 latencyMs) = 0;
    virtual void failed(const QString& errorKind, qint64 latencyMs, qsizetype inputLen) = 0;
    virtual void rejected(const QString& reason, qint64 latencyMs, qsizetype inputLen, qsizetype outputLen) = 0;
    virtual void completed(qint64 latencyMs, qsizetype inputLen, qsizetype outputLen, bool changed) = 0;
};
