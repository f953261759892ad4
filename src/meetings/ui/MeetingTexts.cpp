/*
 * Derives the texts the meeting screens show from records, files and clock readings: elapsed and
 * chunk times, speaker labels and colours, progress lines, clipboard and spoken summaries, and
 * output-folder paths kept inside a folder. Each function stands alone and keeps no state.
 * speakerBadge builds on speakerIndex, and the two summary texts walk one shared section table in
 * the same order. Numbers from hand-edited files are clamped before they are turned into integers.
 */
#include "meetings/ui/MeetingTexts.h"

#include <QDir>
#include <QLocale>

#include <cmath>
#include <limits>

namespace MeetingTexts {

QString formatElapsed(qint64 seconds)
{
    // Minutes within the hour, so 3725 s gives 2 and prints "1:02:05", while 125 s prints "2:05".
    const qint64 minutes = (seconds % 3600) / 60;
    if (seconds < 3600)
        return QString::asprintf("%lld:%02lld", minutes, seconds % 60);
    return QString::asprintf("%lld:%02lld:%02lld", seconds / 3600, minutes, seconds % 60);
}

qint64 elapsedSeconds(const std::optional<QDateTime>& start, const QDateTime& now)
{
    if (!start)
        return 0;
    // msecsTo divided by 1000 truncates toward zero; a start after `now` gives a negative value,
    // which max turns into 0.
    return std::max<qint64>(0, start->msecsTo(now) / 1000);
}

QString formatTimestamp(double seconds)
{
    // Hand-edited files may hold any number; beyond the 64-bit range the
    // whole seconds are not defined, so such times read as the limit.
    constexpr double limit = 9.2e18;
    // A NaN or infinite value reads as 0:00; 9.2e18 stays below the qint64 maximum, so the cast
    // after trunc is defined.
    const double clamped = std::isfinite(seconds) ? std::clamp(seconds, -limit, limit) : 0.0;
    const auto whole = qint64(std::trunc(clamped));
    // Minutes are not wrapped into hours: 3725.9 truncates to 3725 and prints "62:05".
    return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}

qint64 speakerIndex(const QString& speakerId)
{
    QString digits;
    for (const QChar c : speakerId) {
        // isNumber also accepts non-ASCII digits; the loop below turns any such id into 0.
        if (c.isNumber())
            digits.append(c);
    }
    if (digits.isEmpty())
        return 0;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    }
    bool ok = false;
    const qint64 number = digits.toLongLong(&ok);
    // toLongLong fails on a number beyond 64 bits, which also gives 0.
    if (!ok)
        return 0;
    // Only an "S" id that is not "SP..." counts from 1: "S1" gives 0, "SPEAKER_01" gives 1, and
    // "S0" gives -1, which speakerBadge treats as out of range.
    if (speakerId.startsWith(QLatin1Char('S')) && !speakerId.startsWith(QLatin1String("SP")))
        return number - 1;
    return number;
}

SpeakerBadge speakerBadge(const QString& speakerId)
{
    if (speakerId == QLatin1String("SPEAKER_UNKNOWN"))
        return {QStringLiteral("?"), 0, true};
    const qint64 index = speakerIndex(speakerId);
    // The maximum is refused because index + 1 below would overflow.
    if (index < 0 || index == std::numeric_limits<qint64>::max())
        return {speakerId, 0, false};
    // SPEAKER_03 gives index 3, label "Speaker 4" and colour 3; index 9 wraps to colour 1.
    return {QStringLiteral("Speaker ") + QString::number(index + 1), int(index % 8), false};
}

QString processingLine(const ProcessingStep& step)
{
    if (const auto* t = std::get_if<ProcessingStep::Transcribing>(&step.value))
        return QStringLiteral("Transcribing... (%1/%2 chunks)").arg(t->chunk).arg(t->total);
    if (std::holds_alternative<ProcessingStep::Diarizing>(step.value))
        return QStringLiteral("Identifying speakers...");
    return QStringLiteral("Generating summary...");
}

QString percentText(double progress)
{
    // 0.456 gives trunc(45.6) = 45 and prints "45%"; the clamp keeps the qint64 cast defined for
    // huge inputs.
    const double percent = std::isfinite(progress) ? std::trunc(progress * 100) : 0.0;
    return QString::number(qint64(std::clamp(percent, -1e15, 1e15))) + QLatin1Char('%');
}

bool hasNoAudio(const MeetingEntry& meeting)
{
    return meeting.audioFilePath.path() == QLatin1String("/dev/null");
}

bool hasSummary(const MeetingEntry& meeting)
{
    return meeting.summary.has_value() || meeting.summaryFilePath.has_value();
}

std::optional<QString> oneLiner(const MeetingEntry& meeting)
{
    if (meeting.oneLiner)
        return meeting.oneLiner;
    if (meeting.summary)
        return meeting.summary->oneLiner;
    return std::nullopt;
}

namespace {

struct Section {
    // Pointer to member, so the clipboard and spoken texts can read each list from one table in a
    // fixed order.
    const QStringList MeetingSummary::*items;
    const char* clipboardHeading;
    const char* spokenHeading;
};

const Section sections[] = {
    {&MeetingSummary::keyDecisions, "\nKey Decisions:\n", "Key decisions. "},
    {&MeetingSummary::actionItems, "\n\nAction Items:\n", "Action items. "},
    {&MeetingSummary::discussionTopics, "\n\nDiscussion Topics:\n", "Discussion topics. "},
    {&MeetingSummary::followUps, "\n\nFollow-ups:\n", "Follow-ups. "},
};

}  // namespace

QString clipboardSummary(const MeetingSummary& summary)
{
    QString text = summary.oneLiner + QLatin1Char('\n');
    for (const Section& section : sections) {
        const QStringList& items = summary.*section.items;
        if (items.isEmpty())
            continue;
        QStringList bullets;
        for (const QString& item : items)
            bullets.append(QStringLiteral("  - ") + item);
        // Each heading carries its own leading line feeds, because the bullets before it end
        // without one. A one-liner "X" with key decision "a" gives "X\n\nKey Decisions:\n  - a".
        text += QLatin1String(section.clipboardHeading) + bullets.join(QLatin1Char('\n'));
    }
    return text;
}

QString spokenSummary(const MeetingSummary& summary)
{
    QStringList parts{summary.oneLiner};
    for (const Section& section : sections) {
        const QStringList& items = summary.*section.items;
        if (!items.isEmpty())
            parts.append(QLatin1String(section.spokenHeading) + items.join(QStringLiteral(". ")));
    }
    return parts.join(QStringLiteral("\n\n"));
}

QString stripMarkdownForSpeech(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        qsizetype start = 0;
        // Leading '#' marks go first, then one run of '>', '-' or '*' right after them: "## Notes"
        // becomes " Notes", then "Notes" after trimming.
        while (start < line.size() && line[start] == QLatin1Char('#'))
            ++start;
        while (start < line.size()
               && (line[start] == QLatin1Char('>') || line[start] == QLatin1Char('-') || line[start] == QLatin1Char('*')))
            ++start;
        line = line.mid(start);
        // Emphasis marks are removed anywhere in the line, so "- **bold** item" ends as "bold
        // item".
        line.remove(QLatin1Char('*'));
        line.remove(QLatin1Char('_'));
        qsizetype from = 0;
        qsizetype to = line.size();
        const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
        while (from < to && blank(line[from]))
            ++from;
        while (to > from && blank(line[to - 1]))
            --to;
        line = line.mid(from, to - from);
    }
    return lines.join(QLatin1Char('\n'));
}

QString rewriteHeading(const QString& text, const QString& title)
{
    const qsizetype lineFeed = text.indexOf(QLatin1Char('\n'));
    if (lineFeed < 0)
        return text;
    // The old first line is replaced but its line feed stays: "# Old\nbody" with title "New" gives
    // "# New\nbody".
    return QStringLiteral("# ") + title + text.mid(lineFeed);
}

QString newMeetingTitle(const QDateTime& now)
{
    // The English locale fixes the month names and AM/PM whatever the system language.
    return QStringLiteral("Meeting - ") + QLocale(QLocale::English).toString(now, QStringLiteral("MMM d, yyyy h:mm AP"));
}

std::optional<QString> safeJoin(const QString& base, const QString& relative)
{
    if (relative.startsWith(QLatin1Char('/')))
        return std::nullopt;
    const QString candidate = QDir::cleanPath(base + QLatin1Char('/') + relative);
    // The trailing '/' keeps a sibling such as "/out2/x" from passing for base "/out". It also
    // refuses a path that resolves to the base itself, such as "" or ".".
    QString prefix = QDir::cleanPath(base);
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    if (!candidate.startsWith(prefix))
        return std::nullopt;
    return candidate;
}

std::optional<QString> outputFile(const QString& outputFolder, const QString& storedPath)
{
    // Any "..", even inside a name like "a..b", is refused before joining.
    if (storedPath.contains(QStringLiteral("..")))
        return std::nullopt;
    return safeJoin(outputFolder, storedPath);
}

}  // namespace MeetingTexts
