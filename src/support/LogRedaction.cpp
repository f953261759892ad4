/*
 * Makes log text fit to send in three passes. First it drops each line containing a content
 * marker. Then it replaces the caller's home path and each given secret. Finally it runs a fixed
 * table of regular expressions that turn paths, e-mails, keys, ids and hex strings into
 * placeholders. The table is compiled on first use and shared by every call. redactShortText runs
 * the same passes on a single-line value and cuts the result.
 */
#include "support/LogRedaction.h"

#include "textproc/TextUnits.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// A line holding any of these carries user content or a remote address.
const QStringList contentLineMarkers = {
    QStringLiteral("Raw transcription:"),      QStringLiteral("Cleaned transcription:"),
    QStringLiteral("Transcription result:"),   QStringLiteral("Grammar corrected:"),
    QStringLiteral("Dictionary corrected:"),   QStringLiteral("Formatted:"),
    QStringLiteral("Parakeet transcription:"), QStringLiteral("Vocabulary rescoring:"),
    QStringLiteral("oneLiner"),                QStringLiteral("Recovered meeting:"),
    QStringLiteral("Recovered transcription:"), QStringLiteral("] Migrated "),
    QStringLiteral("Failed to migrate"),       QStringLiteral("FileTranscriptionService:"),
    QStringLiteral("TranscriptionExporter:"),  QStringLiteral("[MeetingsMigration]"),
    QStringLiteral("Failed to move"),          QStringLiteral("enqueued URL"),
    QStringLiteral("Fetching metadata for:"),  QStringLiteral("Extracting audio from:"),
    QStringLiteral(": POST http"),             QStringLiteral("Token request failed:"),
    QStringLiteral("Token revoke failed:"),
};

using Rule = std::pair<QRegularExpression, QString>;

// Built once; a pattern that does not compile is left out.
const std::vector<Rule>& rules()
{
    // A function-local static, so the table is built once, on the first call, even when threads
    // reach it together.
    static const std::vector<Rule> table = [] {
        // Order matters: each volume rule matches the <user> text the rule before it wrote, so
        // "/run/media/u1/Disk/f" becomes "/run/media/<user>/<volume>/f". The lookbehind keeps the
        // plain /media rules off paths already handled under /run/media.
        const std::pair<const char*, const char*> rows[] = {
            {R"(/home/[^/\n"']+)", "/home/<user>"},
            {R"(/run/media/[^/\n"']+)", "/run/media/<user>"},
            {R"(/run/media/<user>/[^/\n"']+)", "/run/media/<user>/<volume>"},
            {R"((?<!/run)/media/[^/\n"']+)", "/media/<user>"},
            {R"((?<!/run)/media/<user>/[^/\n"']+)", "/media/<user>/<volume>"},
            {R"(/var/folders/[A-Za-z0-9_+]+/[A-Za-z0-9_+]+)", "/var/folders/<hash>/<hash>"},
            {R"([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})", "<email>"},
            // Key prefixes of the providers whose keys the app stores.
            {R"((?:sk|pk|rk|hf|ak|gsk|xai)[-_][A-Za-z0-9_-]{8,})", "<token>"},
            {R"(ya29\.[A-Za-z0-9._-]{10,})", "<token>"},
            {R"(1//[A-Za-z0-9._-]{10,})", "<token>"},
            {R"([Bb]earer\s+[A-Za-z0-9._-]{8,})", "Bearer <token>"},
            {R"(eyJ[A-Za-z0-9._-]{10,})", "<jwt>"},
            {R"([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})", "<uuid>"},
            {R"(\b[0-9a-f]{32,}\b)", "<hex>"},
        };
        std::vector<Rule> compiled;
        for (const auto& [pattern, replacement] : rows) {
            QRegularExpression expression(QString::fromUtf8(pattern));
            if (!expression.isValid())
                continue;
            // Compiles the pattern now rather than at its first match.
            expression.optimize();
            compiled.emplace_back(std::move(expression), QString::fromUtf8(replacement));
        }
        return compiled;
    }();
    return table;
}

// Splits on newlines, keeps only the lines that contain no marker as a substring, and joins them
// back. A log with no marker comes back unchanged, and one in which every line matches becomes
// empty.
QString withoutContentLines(const QString& log)
{
    QStringList kept;
    const QStringList lines = log.split(QLatin1Char('\n'));
    kept.reserve(lines.size());
    for (const QString& line : lines) {
        const bool carriesContent = std::any_of(contentLineMarkers.begin(), contentLineMarkers.end(),
                                                [&line](const QString& marker) { return line.contains(marker); });
        if (!carriesContent)
            kept.append(line);
    }
    return kept.join(QLatin1Char('\n'));
}

}  // namespace

namespace LogRedaction {

QString redact(const QString& log, const QStringList& secrets, const QString& homePath)
{
    QString text = withoutContentLines(log);
    // Runs before the rules, so the user's own home reads "~" rather than "/home/<user>". An empty
    // or root home is skipped, since replacing "/" would rewrite every path.
    if (!homePath.isEmpty() && homePath != QLatin1String("/"))
        text.replace(homePath, QStringLiteral("~"));

    // Longest first, so a key that contains another is replaced whole.
    QStringList byLength = secrets;
    // Secrets are also replaced before the pattern rules: a rule that rewrote part of a key would
    // leave text no longer equal to it. For example, with keys of 12 and 8 characters where the
    // longer contains the shorter, replacing the 8 first would leave 4 characters of the longer
    // key behind.
    std::sort(byLength.begin(), byLength.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    // Each secret is trimmed first, so " abcdefg " counts as 7 characters and is skipped.
    for (const QString& secret : byLength) {
        // Very short values would blank out ordinary words.
        if (secret.trimmed().size() >= 8)
            text.replace(secret.trimmed(), QStringLiteral("<token>"));
    }

    // Rules run in table order, each over the whole text; a regex replace rewrites every
    // non-overlapping match in one pass.
    for (const auto& [expression, replacement] : rules())
        text.replace(expression, replacement);
    return text;
}

// QDir::homePath is read on every call.
QString redact(const QString& log, const QStringList& secrets) { return redact(log, secrets, QDir::homePath()); }

QString redactShortText(const QString& text, qsizetype maxCharacters)
{
    QString oneLine = text;
    // Line breaks become spaces first, so the value is a single line: if any part of it contains a
    // content marker, the filter drops all of it and the result is empty.
    oneLine.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Redaction runs before the cut, so each token is matched whole. Counting graphemes means the
    // cut never splits a combined character.
    return TextUnits::leftGraphemes(redact(oneLine), maxCharacters);
}

}  // namespace LogRedaction
