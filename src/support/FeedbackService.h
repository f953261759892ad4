#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

// The three kinds of feedback; the raw value is also the message's header.
enum class FeedbackCategory { bugReport, featureRequest, general };
QString rawValue(FeedbackCategory category);

// What a submission can fail with. The page words these itself.
struct FeedbackError {
    enum class Kind {
        serverError,           // `status` is the HTTP status, 0 when the answer was not HTTP
        rateLimited,           // within the cooldown after a success
        invalidConfiguration,  // no usable webhook address
        transport,             // below HTTP: no network, time-out; `detail` says which
    };
    Kind kind = Kind::serverError;
    int status = 0;
    QString detail;
};

// Sends one piece of feedback as a message of blocks to the chat service's
// incoming webhook, with an optional diagnostic log that is filtered,
// redacted, capped to its newest part and split into code blocks. A success
// starts a 300-second cooldown on the monotonic clock (a clock set back
// cannot block feedback). Every text, the log included, is escaped for the
// chat service, and no cut falls inside an escaped entity.
namespace FeedbackService {

inline constexpr int cooldownSeconds = 300;
inline constexpr qsizetype maxEmailLength = 254;
inline constexpr qsizetype maxMessageLength = 3000;
inline constexpr qsizetype maxLogLength = 29000;
inline constexpr qsizetype logChunkLength = 2900;
inline const QString truncationMarker = QStringLiteral("\u2026(earlier log truncated)\u2026\n");

int remainingCooldownSeconds();
bool isValidEmail(const QString& email);

// The filtered and redacted log; `secrets` (the keychain's keys) become "<token>".
QString redactLog(const QString& log, const QStringList& secrets = {});
// Exactly the log text the message carries, before escaping: redacted,
// backticks made apostrophes, capped to its newest part. The page shows this.
QString logPreview(const QString& log, const QStringList& secrets = {});
// The heading and code blocks carrying the log; empty when nothing remains.
QJsonArray logBlocks(const QString& log, const QStringList& secrets = {});

QByteArray buildPayload(FeedbackCategory category, const QString& text, const std::optional<QString>& email,
                        const std::optional<QString>& log, const QStringList& secrets = {});

// Whether this build has a webhook to send feedback to (SupportEndpoints).
bool isConfigured();

// Posts to the configured webhook (SupportEndpoints). None on success.
QCoro::Task<std::optional<FeedbackError>> submit(FeedbackCategory category, QString text,
                                                 std::optional<QString> email, std::optional<QString> log,
                                                 QStringList secrets = {});

// Tests move the monotonic clock and start each case afresh.
void setClockForTesting(std::function<std::chrono::steady_clock::time_point()> clock);
void resetCooldownForTesting();

}  // namespace FeedbackService
