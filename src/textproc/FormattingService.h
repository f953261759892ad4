#pragma once

#include "textproc/FormattingProvider.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <chrono>
#include <functional>
#include <memory>

// Optional clean-up stage: hands dictated text to a formatting provider under
// a time-out and keeps the result only when it passes the drift checks. Runs
// on the main thread. Without a provider (as shipped) the text comes back
// unchanged and nothing is reported.
struct FormattingServiceOptions {
    std::shared_ptr<FormattingProvider> provider;
    std::shared_ptr<FormattingTelemetrySink> telemetry;
    std::function<bool()> isEnabled = [] { return false; };
    std::chrono::milliseconds liveTimeout{3000};
    std::chrono::milliseconds noteTimeout{10000};
    std::chrono::milliseconds prewarmTimeout{3000};
};

class FormattingService : public QObject {
    Q_OBJECT
public:
    using Options = FormattingServiceOptions;

    explicit FormattingService(Options options = {}, QObject* parent = nullptr);
    ~FormattingService() override;

    static FormattingService& shared();
    // Replaces the process-wide instance; the old one is released.
    static void setShared(std::unique_ptr<FormattingService> service);

    // What the service was built with: its provider, sink, switch and limits.
    const Options& options() const { return m_options; }

    // Never fails: every failure, time-out or rejection gives back `text`.
    QCoro::Task<QString> format(QString text, std::optional<QString> language, FormattingKind kind);
    // Starts a background provider call so the first real one is fast; a new
    // warm-up cancels the previous one.
    void prewarm();

    // Lower-cased words of at least three characters, apostrophes removed.
    static QSet<QString> contentTokens(const QString& text);
    static double contentPreservationRatio(const QString& input, const QString& output);
    static double contentCoverageRatio(const QString& input, const QString& output);
    static double uppercaseRatio(const QString& text);
    // The first drift check that fires on (input, output), if any.
    static std::optional<QString> driftRejection(const QString& input, const QString& output);

private:
    Options m_options;
    FormattingCancellation m_prewarmCancellation;
};
