/*
 * Builds the names of export folders and Markdown files from a title and date, and formats
 * durations for them. Titles go through slugify, which both unique-name functions use before
 * adding a date or a counter suffix. uniqueFolderName claims its folder with a single mkdir per
 * candidate, so finding a free name and creating it cannot be split by another exporter.
 * uniqueMarkdownFilename only checks whether the name exists and creates nothing.
 */
#include "base/records/ExportNames.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <cmath>
#include <limits>

#include <sys/stat.h>

namespace ExportNames {
namespace {

// Strips hyphens from both ends only: "--a-b--" gives "a-b", and a text made only of hyphens gives
// an empty string.
QString trimHyphens(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start) == QLatin1Char('-'))
        ++start;
    while (end > start && text.at(end - 1) == QLatin1Char('-'))
        --end;
    return text.mid(start, end - start);
}

bool exists(const QString& folder, const QString& name)
{
    return QFileInfo::exists(QDir(folder).filePath(name));
}

enum class Reservation { Reserved, Taken, Failed };

// mkdir either creates the folder or reports that something of that name is
// already there, in one step that no other exporter can interleave with.
Reservation reserve(const QString& parent, const QString& name)
{
    // The name is encoded for the file system before the raw POSIX call, and errno is read
    // straight after it, before anything else can overwrite it.
    const QByteArray path = QFile::encodeName(QDir(parent).filePath(name));
    if (::mkdir(path.constData(), 0755) == 0)
        return Reservation::Reserved;
    return errno == EEXIST ? Reservation::Taken : Reservation::Failed;
}

// NaN, infinities, zero and negative inputs all give 0, and fractions are cut off rather than
// rounded, so 59.9 gives 59.
qint64 wholeSeconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return 0;
    constexpr double limit = 1e15;  // far beyond any real duration; keeps the cast defined
    return static_cast<qint64>(std::trunc(std::min(seconds, limit)));
}

}  // namespace

QString slugify(const QString& title, int maxLength)
{
    // Worked example: "Team Sync: Q3 Plan" becomes "team-sync:-q3-plan" and then
    // "team-sync-q3-plan" once the colon is dropped. Non-ASCII letters are dropped too, so "Café"
    // gives "caf".
    QString lowered = title.toLower();
    lowered.replace(QLatin1Char(' '), QLatin1Char('-'));
    lowered.replace(QLatin1Char('_'), QLatin1Char('-'));
    QString kept;
    kept.reserve(lowered.size());
    for (const QChar c : lowered) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'-')
            kept.append(c);
    }
    // Dropping characters can leave hyphens side by side ("a - b" becomes "a---b"), so each run is
    // collapsed to one hyphen.
    static const QRegularExpression runs(QStringLiteral("-{2,}"));
    kept.replace(runs, QStringLiteral("-"));
    QString slug = trimHyphens(kept);
    // With maxLength 10, "team-sync-q3-plan" is cut to "team-sync-" and then back to its last
    // hyphen, giving "team-sync". A prefix with no hyphen keeps its hard cut at maxLength.
    if (slug.size() > maxLength) {
        QString prefix = slug.left(maxLength);
        const qsizetype lastHyphen = prefix.lastIndexOf(QLatin1Char('-'));
        if (lastHyphen >= 0)
            prefix = prefix.left(lastHyphen);
        slug = trimHyphens(prefix);
    }
    return slug;
}

QString uniqueFolderName(const QString& title, const QDateTime& date, const QString& parent,
                         const std::optional<QString>& excluding)
{
    QString stem = slugify(title, 50);
    if (stem.isEmpty())
        stem = QStringLiteral("transcription");
    // The date is shown in local time so the name matches the user's calendar day. The form is
    // stem-yyyy-MM-dd.
    const QString base = stem + QLatin1Char('-') + date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
    // The parent is created first because mkdir inside a missing parent would report Failed rather
    // than Reserved.
    QDir().mkpath(parent);
    for (int n = 1; n <= 9998; ++n) {
        // The first try has no suffix, then -2, -3, and so on up to -9998.
        const QString candidate = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        // The caller's own folder already exists, so it must be matched before reserve, which
        // would report it as Taken.
        if (excluding && *excluding == candidate)
            return candidate;
        switch (reserve(parent, candidate)) {
        case Reservation::Reserved:
            return candidate;
        case Reservation::Taken:
            continue;
        case Reservation::Failed:
            // The folder cannot be created (read-only parent, ...): fall back
            // to the name check alone and let the writer meet the failure.
            if (!exists(parent, candidate))
                return candidate;
            continue;
        }
    }
    // Once every numbered name is taken, eight upper-case characters of a fresh UUID make the name
    // distinct. The result of reserve is not checked here.
    const QString fallback =
        base + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper();
    reserve(parent, fallback);
    return fallback;
}

QString uniqueMarkdownFilename(const QString& title, const QString& folder, const std::optional<QString>& excluding)
{
    QString stem = slugify(title, 50);
    if (stem.isEmpty())
        stem = QStringLiteral("meeting");
    // The first candidate is stem.md, then stem-2.md and so on. Nothing is created, so two callers
    // can receive the same name.
    for (qint64 n = 1;; ++n) {
        const QString candidate =
            n == 1 ? stem + QStringLiteral(".md") : stem + QLatin1Char('-') + QString::number(n) + QStringLiteral(".md");
        if (excluding && *excluding == candidate)
            return candidate;
        if (!exists(folder, candidate))
            return candidate;
    }
}

std::optional<QString> meetingFolderName(const QString& storedPath)
{
    static const QString prefix = QStringLiteral("Meetings/");
    // The prefix match is case-sensitive. "Meetings/standup/notes.md" gives "standup",
    // "Meetings/standup" gives the same, and "Meetings/" gives nothing.
    if (!storedPath.startsWith(prefix))
        return std::nullopt;
    const QString rest = storedPath.mid(prefix.size());
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    const QString piece = slash < 0 ? rest : rest.left(slash);
    if (piece.isEmpty() || piece == QLatin1String(".") || piece == QLatin1String(".."))
        return std::nullopt;
    return piece;
}

QString formattedDuration(double seconds)
{
    const qint64 s = wholeSeconds(seconds);
    // 3599 gives "59:59". Below an hour, minutes are not padded, so 65 gives "1:05".
    if (s < 3600)
        return QString::asprintf("%lld:%02lld", s / 60, s % 60);
    // 3725 gives "1:02:05".
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
}

QString formattedDurationCompact(double seconds)
{
    const qint64 s = wholeSeconds(seconds);
    if (s < 3600)
        return QString::asprintf("%lld:%02lld", s / 60, s % 60);
    // Seconds are dropped from an hour up: 3725 gives "1h 02m".
    return QString::asprintf("%lldh %02lldm", s / 3600, (s % 3600) / 60);
}

}  // namespace ExportNames
