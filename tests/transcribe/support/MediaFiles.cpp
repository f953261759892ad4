/*
 * Builds test media by running ffmpeg as a child process over the repository's speech clip, and
 * writes plain byte files, each into the test's scratch folder. makeSpeechVideo is makeSpeechMedia
 * with a generated picture as a second input and video and audio codec arguments. writeFile does
 * not use ffmpeg. Each helper reports failure through a gtest expectation and still returns the
 * path, so the test goes on past it.
 */
#include "transcribe/support/MediaFiles.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace wendle::test {

QString makeSpeechMedia(const QString& fileName, int repeat, const QStringList& outputArguments,
                        const QStringList& extraInputs)
{
    const QString path = QDir(scratchDir()).filePath(fileName);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // -stream_loop takes the number of extra loops, so repeat 1 gives 0 (the clip once) and repeat
    // 3 gives 2 (three copies in a row); -y overwrites a file left from an earlier run.
    QStringList arguments{QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                          QStringLiteral("-y"), QStringLiteral("-stream_loop"), QString::number(repeat - 1),
                          QStringLiteral("-i"), testdataPath(QStringLiteral("audio/jfk.wav"))};
    // Extra inputs follow the clip and output arguments follow every input, because ffmpeg applies
    // options by position; the output path must come last.
    arguments += extraInputs;
    arguments += outputArguments;
    arguments.append(path);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    // Waits at most 60 s; a timeout leaves finished false and fails the expectation with ffmpeg's
    // error output.
    const bool finished = ffmpeg.waitForFinished(60000);
    EXPECT_TRUE(finished && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().toStdString();
    return path;
}

QString makeSpeechVideo(const QString& fileName, int repeat)
{
    // -shortest ends the output with the shorter stream, since the generated picture source has no
    // end of its own.
    return makeSpeechMedia(fileName, repeat,
                           {QStringLiteral("-shortest"), QStringLiteral("-c:v"), QStringLiteral("mpeg4"),
                            QStringLiteral("-c:a"), QStringLiteral("aac")},
                           {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("testsrc=size=64x64:rate=5")});
}

QString writeFile(const QString& fileName, const QByteArray& contents)
{
    const QString path = QDir(scratchDir()).filePath(fileName);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
    return path;
}

}  // namespace wendle::test
