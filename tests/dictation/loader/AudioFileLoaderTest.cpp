#include "dictation/AudioFileLoader.h"

#include "dictation/QtPrinters.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace AudioFileLoader;

QString scratch(const QString& name)
{
    return QDir(wendle::test::scratchDir()).filePath(name);
}

// Runs a tool whose arguments name the output as OUT; returns the output path.
QString make(const QString& tool, const QString& name, QStringList args)
{
    const QString path = scratch(name);
    args.replaceInStrings(QStringLiteral("OUT"), path);
    if (tool == QLatin1String("ffmpeg"))
        args.prepend(QStringLiteral("-loglevel")), args.insert(1, QStringLiteral("error")),
            args.insert(2, QStringLiteral("-y"));
    QProcess process;
    process.start(tool, args);
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return path;
}

double rms(const float* samples, size_t count)
{
    double sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    return count ? std::sqrt(sum / double(count)) : 0;
}

template <typename T>
T value(Result<T> result)
{
    if (const auto* error = std::get_if<Error>(&result)) {
        ADD_FAILURE() << error->userText().toStdString();
        return T{};
    }
    return std::get<T>(std::move(result));
}

TEST(AudioFileLoaderTest, SixteenKilohertzMonoWavComesBackSampleForSample)
{
    const QString jfk = wendle::test::testdataPath("audio/jfk.wav");
    const auto loaded = value(loadFile(jfk));
    ASSERT_EQ(loaded.samples.size(), 176000u);
    EXPECT_DOUBLE_EQ(loaded.duration, 11.0);
    QFile file(jfk);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const auto dataChunk = bytes.indexOf("data");
    ASSERT_GT(dataChunk, 0);
    const auto* pcm = reinterpret_cast<const qint16*>(bytes.constData() + dataChunk + 8);
    for (size_t i = 0; i < loaded.samples.size(); i += 997)
        ASSERT_FLOAT_EQ(loaded.samples[i], float(pcm[i]) / 32768.0f) << i;
    EXPECT_NEAR(value(fileDuration(jfk)), 11.0, 1e-6);
}

TEST(AudioFileLoaderTest, DecodesCommonFormatsAndTheSoundOfAVideo)
{
    const QString jfk = wendle::test::testdataPath("audio/jfk.wav");
    const struct {
        const char* name;
        const char* tool;
        QStringList args;
    } cases[] = {
        {"jfk.flac", "ffmpeg", {"-i", jfk, "OUT"}},
        {"jfk-44k-stereo.mp3", "ffmpeg", {"-i", jfk, "-ar", "44100", "-af", "pan=stereo|c0=c0|c1=c0", "OUT"}},
        {"jfk.opus", "ffmpeg", {"-i", jfk, "-c:a", "libopus", "OUT"}},
        {"jfk-video.mp4", "ffmpeg",
         {"-f", "lavfi", "-i", "color=c=blue:s=64x48:d=11", "-i", jfk, "-c:v", "mpeg4", "-c:a", "aac", "-shortest",
          "OUT"}},
    };
    const auto reference = std::get<LoadedAudio>(loadFile(jfk));
    const double referenceRms = rms(reference.samples.data(), reference.samples.size());
    for (const auto& c : cases) {
        const QString path = make(c.tool, c.name, c.args);
        const auto loaded = value(loadFile(path));
        EXPECT_NEAR(loaded.duration, 11.0, 0.1) << c.name;
        EXPECT_NEAR(double(loaded.samples.size()) / 16000.0, loaded.duration, 1e-9) << c.name;
        EXPECT_NEAR(rms(loaded.samples.data(), loaded.samples.size()), referenceRms, referenceRms * 0.1) << c.name;
        EXPECT_NEAR(value(fileDuration(path)), 11.0, 0.15) << c.name;
    }
}

TEST(AudioFileLoaderTest, StereoFilesAreMixedDown)
{
    const QString opposite = make("ffmpeg", "opposite.wav",
                                  {"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*440*t)|-0.5*sin(2*PI*440*t):s=48000:d=2",
                                   "OUT"});
    const QString left = make("ffmpeg", "left.wav",
                              {"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*440*t)|0:s=48000:d=2", "OUT"});
    const auto cancelled = value(loadFile(opposite));
    const auto halved = value(loadFile(left));
    EXPECT_NEAR(double(cancelled.samples.size()), 32000.0, 16.0);
    EXPECT_LT(rms(cancelled.samples.data(), cancelled.samples.size()), 0.001);
    EXPECT_NEAR(rms(halved.samples.data() + 100, halved.samples.size() - 200), 0.25 / std::sqrt(2.0), 0.01);
}

TEST(AudioFileLoaderTest, UnreadableAndEmptyFilesGiveTheirTexts)
{
    const QString fake = scratch("notes.wav");
    {
        QFile file(fake);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this is not audio at all, just some text\n");
    }
    const QString empty = make("sox", "empty.wav", {"-n", "-r", "16000", "-c", "1", "-b", "16", "OUT", "trim", "0", "0"});
    const struct {
        const char* what;
        QString path;
        const char* text;
    } cases[] = {
        {"text named .wav", fake, "Cannot open audio file: notes.wav"},
        {"missing file", scratch("missing.mp3"), "Cannot open audio file: missing.mp3"},
        {"zero frames", empty, "Audio file contains no audio data"},
    };
    for (const auto& c : cases) {
        const auto loaded = loadFile(c.path);
        ASSERT_TRUE(std::holds_alternative<Error>(loaded)) << c.what;
        EXPECT_EQ(std::get<Error>(loaded).userText(), c.text) << c.what;
    }
    EXPECT_EQ(std::get<Error>(fileDuration(fake)).userText(), "Cannot open audio file: notes.wav");
    EXPECT_EQ(std::get<Error>(computeChunkBoundaries(empty)).userText(), "Audio file contains no audio data");
}

// 100 s of tone with 0.6 s pauses centred at 28.2, 59.0 and 88.0 s.
QString pausedRecording(const QString& name)
{
    QStringList parts;
    double at = 0;
    int index = 0;
    for (const double pause : {28.2, 59.0, 88.0, 100.3}) {
        const double toneLength = pause - 0.3 - at;
        parts << make("sox", QStringLiteral("tone%1.wav").arg(index),
                      {"-n", "-r", "16000", "-c", "1", "-b", "16", "OUT", "synth", QString::number(toneLength, 'f', 2),
                       "sine", "300", "vol", "0.3"});
        if (pause < 100)
            parts << make("sox", QStringLiteral("quiet%1.wav").arg(index),
                          {"-n", "-r", "16000", "-c", "1", "-b", "16", "OUT", "trim", "0", "0.6"});
        at = pause + 0.3;
        ++index;
    }
    return make("sox", name, QStringList(parts) << "OUT");
}

TEST(AudioFileLoaderTest, LongFileIsCutAtItsPauses)
{
    const QString wav = pausedRecording("paused.wav");
    const auto chunks = value(computeChunkBoundaries(wav));
    ASSERT_EQ(chunks.size(), 4u);
    const double cuts[] = {0, 28.2, 59.0, 88.0, 100.0};
    for (size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_NEAR(chunks[i].startTime, cuts[i], 0.05) << i;
        EXPECT_NEAR(chunks[i].endTime, cuts[i + 1], 0.05) << i;
    }
    EXPECT_NEAR(chunks[0].overlapEnd, chunks[0].endTime + 0.5, 1e-9);
    EXPECT_EQ(chunks[3].overlapEnd, chunks[3].endTime);

    // The second chunk starts in the middle of the first pause: its first
    // 0.25 s are quiet, then the tone comes back.
    for (const QString& path : {wav, make("ffmpeg", "paused.mp3", {"-i", wav, "OUT"})}) {
        const auto chunk = value(loadChunk(path, chunks[1]));
        EXPECT_NEAR(double(chunk.samples.size()), (chunks[1].overlapEnd - chunks[1].startTime) * 16000, 2)
            << path.toStdString();
        EXPECT_DOUBLE_EQ(chunk.duration, chunks[1].endTime - chunks[1].startTime);
        EXPECT_LT(rms(chunk.samples.data() + 400, 3200), 0.01) << path.toStdString();
        EXPECT_GT(rms(chunk.samples.data() + 8000, 3200), 0.15) << path.toStdString();
    }
}

TEST(AudioFileLoaderTest, ShortFileIsOneChunk)
{
    const QString jfk = wendle::test::testdataPath("audio/jfk.wav");
    const auto chunks = value(computeChunkBoundaries(jfk));
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0], (ChunkBoundary{0, 11, 11}));
    const auto chunk = value(loadChunk(jfk, chunks[0]));
    EXPECT_EQ(chunk.samples.size(), 176000u);
}

}  // namespace
