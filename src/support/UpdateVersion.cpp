/*
 * Compares and validates release version strings. parse splits a version into numeric release
 * parts and dot-separated pre-release identifiers. compare orders the release parts first and then
 * the pre-release through comparePreRelease. isValid is a separate regex check, and compare does
 * not call it, so compare accepts any text.
 */
#include "support/UpdateVersion.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

struct Parsed {
    QList<qint64> release;
    QStringList preRelease;
};

Parsed parse(const QString& version)
{
    // A leading "v" is dropped, so "v2.1" and "2.1" parse alike.
    QString text = version.trimmed();
    if (text.startsWith(QLatin1Char('v')))
        text.remove(0, 1);
    const qsizetype dash = text.indexOf(QLatin1Char('-'));
    Parsed parsed;
    for (const QString& part : text.left(dash < 0 ? text.size() : dash).split(QLatin1Char('.')))
        parsed.release.append(part.toLongLong());
    if (dash >= 0)
        parsed.preRelease = text.mid(dash + 1).split(QLatin1Char('.'));
    return parsed;
}

int comparePreRelease(const QStringList& a, const QStringList& b)
{
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i) {
        bool aNumeric = false;
        bool bNumeric = false;
        const qint64 an = a[i].toLongLong(&aNumeric);
        const qint64 bn = b[i].toLongLong(&bNumeric);
        if (aNumeric && bNumeric) {
            if (an != bn)
                return an < bn ? -1 : 1;
        } else if (aNumeric != bNumeric) {
            return aNumeric ? -1 : 1;  // numbers sort below words
        } else if (const int order = QString::compare(a[i], b[i]); order != 0) {
            return order < 0 ? -1 : 1;
        }
    }
    // When all shared identifiers match, the longer list is newer: "beta" sorts below "beta.2".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

namespace UpdateVersion {

bool isValid(const QString& version)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^v?\d+(\.\d+)*(-[0-9A-Za-z.]+)?$)"));
    return pattern.match(version.trimmed()).hasMatch();
}

int compare(const QString& a, const QString& b)
{
    const Parsed pa = parse(a);
    const Parsed pb = parse(b);
    for (qsizetype i = 0; i < std::max(pa.release.size(), pb.release.size()); ++i) {
        // Missing parts count as 0, so "2.1" compares equal to "2.1.0".
        const qint64 x = i < pa.release.size() ? pa.release[i] : 0;
        const qint64 y = i < pb.release.size() ? pb.release[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (pa.preRelease.isEmpty() != pb.preRelease.isEmpty())
        return pa.preRelease.isEmpty() ? 1 : -1;
    return comparePreRelease(pa.preRelease, pb.preRelease);
}

}  // namespace UpdateVersion
