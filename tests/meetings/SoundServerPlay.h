#pragma once

// Playing into and looking at the test's private PulseAudio server: the
// "speaker" sink is the default output, "micfeed" feeds the "mic" source.

#include "meetings/recording/RiffFloatWriter.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace wendle::test {

// A 16 kHz float WAV of one sine tone at 0.3.
inline QString writeTone(const QString& path, double seconds, double frequency)
{
    RiffFloatWriter writer;
    EXPECT_TRUE(writer.open(path, 16000));
    std::vector<float> samples(std::size_t(seconds * 16000));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * float(std::sin(2 * std::numbers::pi * frequency * double(i) / 16000.0));
    EXPECT_TRUE(writer.append(samples));
    return path;
}

// paplay of a file into a sink, started.
inline std::unique_ptr<QProcess> play(const QString& device, const QString& file)
{
    auto process = std::make_unique<QProcess>();
    process->start(QStringLiteral("paplay"), {QStringLiteral("--device=") + device, file});
    EXPECT_TRUE(process->waitForStarted());
    return process;
}

// The rows of `pactl list short <kind>`, split into their fields.
inline QList<QStringList> pactlRows(const QString& kind)
{
    QList<QStringList> rows;
    const QString listing = commandOutput(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), kind});
    for (const QString& line : listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        rows.append(line.split(QLatin1Char('\t')));
    return rows;
}

// Whether some record stream takes its audio from the source of that name.
inline bool recordedFrom(const QString& source)
{
    QString index;
    for (const QStringList& row : pactlRows(QStringLiteral("sources")))
        if (row.size() > 1 && row[1] == source)
            index = row[0];
    for (const QStringList& row : pactlRows(QStringLiteral("source-outputs")))
        if (!index.isEmpty() && row.size() > 1 && row[1] == index)
            return true;
    return false;
}

}  // namespace wendle::test
