#pragma once

#include <QString>
#include <QStringList>

namespace wendle::test {

// Makes a media file in the test's folder from the repository's speech clip
// (11 s of a man speaking) with ffmpeg: `repeat` copies of it in a row,
// written by ffmpeg's arguments for the output (codec, container). Returns
// the file's path; fails the test when ffmpeg does.
// `extraInputs` are further ffmpeg inputs (a generated picture for a video).
QString makeSpeechMedia(const QString& fileName, int repeat = 1, const QStringList& outputArguments = {},
                        const QStringList& extraInputs = {});
// An MP4 video: a small moving picture over the speech.
QString makeSpeechVideo(const QString& fileName, int repeat = 1);

// A small file of the given bytes in the test's folder.
QString writeFile(const QString& fileName, const QByteArray& contents);

}  // namespace wendle::test
