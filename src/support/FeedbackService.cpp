/*
 * Builds the feedback message as a JSON object of display blocks and posts it to the configured
 * feedback URL. Text is escaped for &, < and >. Every length limit is counted in grapheme clusters
 * at their escaped size, so a message or log piece stays within its limit after escaping and is
 * never cut inside a character. A process-wide cooldown, held under a mutex, records the time of
 * the last accepted submission; submit refuses a new one until cooldownSeconds have passed, and
 * the testing hooks swap its clock or clear it.
 */
#include "support/FeedbackService.h"

#include "support/LogRedaction.h"
#include "support/SupportEndpoints.h"
#include "textproc/TextUnits.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSysInfo>

#include <cmath>
#include <memory>
#include <mutex>

// Label shown in the header block. General, and any value outside the listed cases, falls through
// to General.
QString rawValue(FeedbackCategory category)
{
    switch (category) {
    case FeedbackCategory::bugReport:
        return QStringLiteral("Bug Report");
    case FeedbackCategory::featureRequest:
        return QStringLiteral("Feature Request");
    case FeedbackCategory::general:
        break;
    }
    return QStringLiteral("General");
}

namespace FeedbackService {
namespace {

using TimePoint = std::chrono::steady_clock::time_point;

struct Cooldown {
    std::mutex lock;
    std::optional<TimePoint> lastSubmission;
    // A steady clock, so changing the system time neither shortens nor extends the cooldown; tests
    // replace it through setClockForTesting.
    std::function<TimePoint()> clock = [] { return std::chrono::steady_clock::now(); };
};

Cooldown& cooldown()
{
    // A function-local static: one state per process, created on first use.
    static Cooldown state;
    return state;
}

std::optional<double> secondsSinceLastSubmission()
{
    Cooldown& state = cooldown();
    const std::lock_guard guard(state.lock);
    // No accepted submission yet means no cooldown.
    if (!state.lastSubmission)
        return std::nullopt;
    return std::chrono::duration<double>(state.clock() - *state.lastSubmission).count();
}

QString escaped(const QString& text)
{
    QString out = text;
    // & is replaced first; replaced later, it would turn the & of &lt; into &amp;lt;.
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return out;
}

// The characters one user-perceived character becomes once escaped.
qsizetype escapedLength(QStringView cluster)
{
    // A cluster is sized by its first character: & costs 5 (&amp;), < and > cost 4, and anything
    // else costs 1.
    if (cluster.startsWith(QLatin1Char('&')))
        return 5;
    if (cluster.startsWith(QLatin1Char('<')) || cluster.startsWith(QLatin1Char('>')))
        return 4;
    return 1;
}

// The longest start of `text` whose escaped form has at most `limit` characters.
QString escapedPrefix(const QString& text, qsizetype limit)
{
    // Cuts only between clusters. With a limit of 6 and the text a&b: a uses 1, & brings the total
    // to 6, and b would make 7, so the result is a&amp;.
    qsizetype used = 0;
    qsizetype end = 0;
    for (const QStringView cluster : TextUnits::graphemes(text)) {
        const qsizetype length = escapedLength(cluster);
        if (used + length > limit)
            break;
        used += length;
        // Turns the cluster's end back into an index into text, which depends on graphemes
        // returning views into text itself.
        end = cluster.data() - text.constData() + cluster.size();
    }
    return escaped(text.left(end));
}

// Consecutive pieces whose escaped forms have at most `limit` characters each.
QStringList escapedChunks(const QString& text, qsizetype limit)
{
    QStringList pieces;
    qsizetype used = 0;
    qsizetype start = 0;
    qsizetype end = 0;
    for (const QStringView cluster : TextUnits::graphemes(text)) {
        const qsizetype length = escapedLength(cluster);
        // A piece closes only when it already holds something, so the first cluster always joins
        // one. With a limit of 5, ab& gives ab and then &amp; as a second piece.
        if (used + length > limit && end > start) {
            pieces.append(escaped(text.mid(start, end - start)));
            start = end;
            used = 0;
        }
        used += length;
        end = cluster.data() - text.constData() + cluster.size();
    }
    // Empty text yields an empty list.
    if (end > start)
        pieces.append(escaped(text.mid(start, end - start)));
    return pieces;
}

QJsonObject mrkdwnSection(const QString& text)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("section")},
                       {QStringLiteral("text"),
                        QJsonObject{{QStringLiteral("type"), QStringLiteral("mrkdwn")}, {QStringLiteral("text"), text}}}};
}

QJsonObject mrkdwnElement(const QString& text)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("mrkdwn")}, {QStringLiteral("text"), text}};
}

QString systemDescription()
{
    return QSysInfo::prettyProductName() + QStringLiteral(", kernel ") + QSysInfo::kernelVersion();
}

bool isUsableDestination(const QUrl& url)
{
    return !url.isEmpty() && url.isValid() && !url.host().isEmpty();
}

}  // namespace

int remainingCooldownSeconds()
{
    const std::optional<double> elapsed = secondsSinceLastSubmission();
    if (!elapsed)
        return 0;
    // Rounded up: with cooldownSeconds at 60 and 12.3 s elapsed, 47.7 becomes 48. The clamp gives
    // 0 once the cooldown has passed, and caps a negative elapsed time from a replaced clock at
    // the full cooldown.
    const double remaining = std::ceil(double(cooldownSeconds) - *elapsed);
    return int(std::clamp(remaining, 0.0, double(cooldownSeconds)));
}

bool isValidEmail(const QString& email)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}$"));
    const QString trimmed = email.trimmed();
    if (trimmed.isEmpty() || TextUnits::graphemeCount(trimmed) > maxEmailLength)
        return false;
    return pattern.match(trimmed).hasMatch();
}

QString redactLog(const QString& log, const QStringList& secrets) { return LogRedaction::redact(log, secrets); }

QString logPreview(const QString& log, const QStringList& secrets)
{
    QString text = redactLog(log, secrets);
    // Backticks become apostrophes so the log cannot close the code fences that logBlocks wraps it
    // in.
    text.replace(QLatin1Char('`'), QLatin1Char('\''));

    // Keep the newest part whose escaped form fits beside the marker.
    const QList<QStringView> clusters = TextUnits::graphemes(text);
    qsizetype total = 0;
    for (const QStringView cluster : clusters)
        total += escapedLength(cluster);
    // The returned text is still unescaped; only its escaped size is checked here.
    if (total <= maxLogLength)
        return text;
    // The room left for the tail once the marker is put in front of it.
    const qsizetype budget = maxLogLength - TextUnits::graphemeCount(truncationMarker);
    qsizetype used = 0;
    qsizetype start = text.size();
    // Walks from the end so the newest lines are kept; start moves back one cluster at a time
    // until the next one would overflow the budget.
    for (auto it = clusters.crbegin(); it != clusters.crend(); ++it) {
        const qsizetype length = escapedLength(*it);
        if (used + length > budget)
            break;
        used += length;
        start = it->data() - text.constData();
    }
    return truncationMarker + text.mid(start);
}

QJsonArray logBlocks(const QString& log, const QStringList& secrets)
{
    const QString text = logPreview(log, secrets);
    // A whitespace-only log adds no blocks.
    if (text.trimmed().isEmpty())
        return {};
    // The preview is split so each fenced piece stays within logChunkLength escaped characters.
    const QStringList pieces = escapedChunks(text, logChunkLength);
    QJsonArray blocks;
    // The heading gives the number of parts only when there is more than one.
    blocks.append(mrkdwnSection(pieces.size() == 1
                                    ? QStringLiteral("*Diagnostic log (redacted):*")
                                    : QStringLiteral("*Diagnostic log (redacted) \u2014 %1 parts:*").arg(pieces.size())));
    for (const QString& piece : pieces)
        blocks.append(mrkdwnSection(QStringLiteral("```\n") + piece + QStringLiteral("\n```")));
    return blocks;
}

QByteArray buildPayload(FeedbackCategory category, const QString& text, const std::optional<QString>& email,
                        const std::optional<QString>& log, const QStringList& secrets)
{
    // A missing or blank email shows Not provided; a given one is trimmed and escaped.
    const QString trimmedEmail = email ? email->trimmed() : QString();
    const QString emailDisplay = trimmedEmail.isEmpty() ? QStringLiteral("Not provided") : escaped(trimmedEmail);
    const QString version = QCoreApplication::applicationVersion();

    QJsonArray blocks;
    blocks.append(QJsonObject{
        {QStringLiteral("type"), QStringLiteral("header")},
        {QStringLiteral("text"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("plain_text")}, {QStringLiteral("text"), rawValue(category)}}},
    });
    // The message is cut at maxMessageLength escaped characters, never rejected.
    blocks.append(mrkdwnSection(escapedPrefix(text, maxMessageLength)));
    blocks.append(QJsonObject{
        {QStringLiteral("type"), QStringLiteral("context")},
        {QStringLiteral("elements"),
         QJsonArray{mrkdwnElement(QStringLiteral("*Email:* ") + emailDisplay),
                    mrkdwnElement(QStringLiteral("*App:* ") + (version.isEmpty() ? QStringLiteral("unknown") : version)),
                    mrkdwnElement(QStringLiteral("*Linux:* ") + escaped(systemDescription()))}},
    });
    if (log) {
        for (const QJsonValue& block : logBlocks(*log, secrets))
            blocks.append(block);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("blocks"), blocks}}).toJson(QJsonDocument::Compact);
}

bool isConfigured()
{
    return isUsableDestination(SupportEndpoints::current().feedbackURL);
}

// Parameters are taken by value so they stay valid in the coroutine frame across the await.
QCoro::Task<std::optional<FeedbackError>> submit(FeedbackCategory category, QString text, std::optional<QString> email,
                                                 std::optional<QString> log, QStringList secrets)
{
    // Checked before anything is built or sent; a refusal within the cooldown carries no status
    // and no text.
    const std::optional<double> elapsed = secondsSinceLastSubmission();
    if (elapsed && *elapsed < double(cooldownSeconds)) {
        FeedbackError refused{FeedbackError::Kind::rateLimited, 0, {}};
        co_return refused;
    }
    const QByteArray body = buildPayload(category, text, email, log, secrets);
    const QUrl destination = SupportEndpoints::current().feedbackURL;
    // The destination is read on each call, after the body is built.
    if (!isUsableDestination(destination)) {
        FeedbackError unconfigured{FeedbackError::Kind::invalidConfiguration, 0, {}};
        co_return unconfigured;
    }

    QNetworkRequest request(destination);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(60000);
    // The local manager and the reply live in the coroutine frame until it resumes; the reply,
    // declared later, is destroyed first.
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(network.post(request, body));
    // The await itself has no timeout; the 60 s transfer timeout is what ends a stalled request.
    co_await qCoro(reply.get()).waitForFinished(std::chrono::milliseconds(-1));

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Any HTTP status decides the result, even when Qt also reports an error for it.
    if (status.isValid()) {
        const int code = status.toInt();
        if (code >= 200 && code < 300) {
            Cooldown& state = cooldown();
            const std::lock_guard guard(state.lock);
            // Only an accepted submission starts the cooldown, so a failed one can be retried at
            // once.
            state.lastSubmission = state.clock();
            co_return std::nullopt;
        }
        FeedbackError refused{FeedbackError::Kind::serverError, code, {}};
        co_return refused;
    }
    // No status plus an error means no HTTP answer arrived, for example when the connection was
    // refused.
    if (reply->error() != QNetworkReply::NoError) {
        FeedbackError failed{FeedbackError::Kind::transport, 0, reply->errorString()};
        co_return failed;
    }
    // No status and no error is reported as a server error with code 0.
    FeedbackError notHttp{FeedbackError::Kind::serverError, 0, {}};
    co_return notHttp;
}

// The clock is replaced under the lock, so it governs both the elapsed-time reads and the time
// recorded on success.
void setClockForTesting(std::function<TimePoint()> clock)
{
    Cooldown& state = cooldown();
    const std::lock_guard guard(state.lock);
    state.clock = std::move(clock);
}

void resetCooldownForTesting()
{
    Cooldown& state = cooldown();
    const std::lock_guard guard(state.lock);
    state.lastSubmission.reset();
}

}  // namespace FeedbackService
