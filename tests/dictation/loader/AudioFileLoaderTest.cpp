/*
 * Tests the AudioFileLoader functions, each of which returns either a value or an Error. The audio
 * files are built at run time by ffmpeg and sox or written byte by byte. Decoding must yield 16
 * kHz mono samples whose count matches the duration, across codecs, containers, stereo downmix,
 * piped streams, descriptors and in-memory bytes. Error cases cover unopenable, empty and
 * out-of-range files, lists naming other files, deadlines, stop flags and duration limits. The
 * last tests check that computeChunkBoundaries cuts long audio at its pauses and that loadChunk
 * returns a chunk with its overlap.
 */
#include "dictation/AudioFileLoader.h"

#include "dictation/QtPrinters.h"
#include "support/TestSupport.h"
#include "support/SignalLevel.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>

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
    // The comma expression builds "-loglevel error -y" ahead of the caller's arguments. Error-only
    // logging keeps stderr short for the exit-code message, and -y lets ffmpeg overwrite a file
    // left by an earlier run instead of prompting.
    if (tool == QLatin1String("ffmpeg"))
        args.prepend(QStringLiteral("-loglevel")), args.insert(1, QStringLiteral("error")),
            args.insert(2, QStringLiteral("-y"));
    QProcess process;
    process.start(tool, args);
    // These are EXPECTs, not ASSERTs, so the path is still returned. A failed tool shows up again
    // when the caller tries to load the file.
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return path;
}

// The same with ffmpeg writing to a pipe, as a recorder streaming its file
// does: the header cannot be gone back to, so it states no length.
QString piped(const QString& name, QStringList args)
{
    const QString path = scratch(name);
    QProcess process;
    // ffmpeg writes to pipe:1, which it cannot seek, and Qt copies that stream into the file.
    process.setStandardOutputFile(path);
    process.start(QStringLiteral("ffmpeg"), QStringList{"-loglevel", "error"} + args + QStringList{"pipe:1"});
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return path;
}

using wendle::test::rms;

// Unwraps a loader Result. On Error, the user text becomes a non-fatal failure and a default T is
// returned, so later checks fail on an empty value instead of std::get throwing.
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
    // 11 s at 16 kHz is 176000 samples.
    ASSERT_EQ(loaded.samples.size(), 176000u);
    EXPECT_DOUBLE_EQ(loaded.duration, 11.0);
    QFile file(jfk);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The first "data" marks the PCM chunk. Its 4-byte tag and 4-byte size come before the
    // samples, hence the offset of 8.
    const auto dataChunk = bytes.indexOf("data");
    ASSERT_GT(dataChunk, 0);
    const auto* pcm = reinterpret_cast<const qint16*>(bytes.constData() + dataChunk + 8);
    // Every 997th sample must equal the 16-bit value divided by 32768; for example, -16384 loads
    // as exactly -0.5.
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
        {"jfk.webm", "ffmpeg", {"-i", jfk, "-c:a", "libopus", "OUT"}},
        {"jfk.mka", "ffmpeg", {"-i", jfk, "-c:a", "flac", "OUT"}},
        {"jfk.m4a", "ffmpeg", {"-i", jfk, "-c:a", "aac", "OUT"}},
        {"jfk.ogg", "ffmpeg", {"-i", jfk, "-c:a", "libvorbis", "OUT"}},
        {"jfk-video.mp4", "ffmpeg",
         {"-f", "lavfi", "-i", "color=c=blue:s=64x48:d=11", "-i", jfk, "-c:v", "mpeg4", "-c:a", "aac", "-shortest",
          "OUT"}},
    };
    // Each re-encoded copy must keep its RMS within 10% of the original's.
    const auto reference = std::get<LoadedAudio>(loadFile(jfk));
    const double referenceRms = rms(reference.samples.data(), reference.samples.size());
    // Every case is encoded from jfk.wav. The video case pairs it with an 11 s picture and stops
    // at the shorter stream, so each result should last about 11 s.
    for (const auto& c : cases) {
        const QString path = make(c.tool, c.name, c.args);
        const auto loaded = value(loadFile(path));
        EXPECT_NEAR(loaded.duration, 11.0, 0.1) << c.name;
        // Sample count over 16000 must equal the reported duration, whatever rate or channel count
        // the source had. For example, the 44.1 kHz stereo MP3 must also come out at 16 kHz.
        EXPECT_NEAR(double(loaded.samples.size()) / 16000.0, loaded.duration, 1e-9) << c.name;
        EXPECT_NEAR(rms(loaded.samples.data(), loaded.samples.size()), referenceRms, referenceRms * 0.1) << c.name;
        // fileDuration gets a slightly wider margin than the decoded duration.
        EXPECT_NEAR(value(fileDuration(path)), 11.0, 0.15) << c.name;
    }
}

TEST(AudioFileLoaderTest, FilesThatStateNoLengthAreMeasuredByDecoding)
{
    const QString jfk = wendle::test::testdataPath("audio/jfk.wav");
    const struct {
        const char* name;
        QStringList args;
    } cases[] = {
        {"recording.webm", {"-i", jfk, "-c:a", "libopus", "-f", "webm"}},
        {"streamed.flac", {"-i", jfk, "-f", "flac"}},
        {"streamed.mka", {"-i", jfk, "-c:a", "aac", "-f", "matroska"}},
    };
    for (const auto& c : cases) {
        const QString path = piped(c.name, c.args);
        // With no length in the stream, both the duration query and the full load must reach about
        // 11 s by decoding.
        EXPECT_NEAR(value(fileDuration(path)), 11.0, 0.1) << c.name;
        EXPECT_NEAR(value(loadFile(path)).duration, 11.0, 0.1) << c.name;
        // Measuring is decoding, and is bounded as decoding is.
        const auto late = fileDuration(path, audio::DecodeBounds{std::chrono::steady_clock::now() - std::chrono::seconds(1), nullptr});
        ASSERT_TRUE(std::holds_alternative<Error>(late)) << c.name;
        EXPECT_EQ(std::get<Error>(late).kind, Error::Kind::outOfTime) << c.name;
    }
}

TEST(AudioFileLoaderTest, StereoFilesAreMixedDown)
{
    const QString opposite = make("ffmpeg", "opposite.wav",
                                  {"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*440*t)|-0.5*sin(2*PI*440*t):s=48000:d=2",
                                   "OUT"});
    const QString left = make("ffmpeg", "left.wav",
                              {"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*440*t)|0:s=48000:d=2", "OUT"});
    // Opposite channels average to near silence. Two seconds at 48 kHz become about 32000 samples
    // at 16 kHz.
    const auto cancelled = value(loadFile(opposite));
    const auto halved = value(loadFile(left));
    EXPECT_NEAR(double(cancelled.samples.size()), 32000.0, 16.0);
    EXPECT_LT(rms(cancelled.samples.data(), cancelled.samples.size()), 0.001);
    // Averaging a 0.5 sine with a silent channel gives a 0.25 sine, whose RMS is 0.25/√2 ≈ 0.177.
    // 100 samples are skipped at each end.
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
    // sox writes a valid 16 kHz mono header with zero frames, so the file opens but holds no
    // audio.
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
    // Each message names the file by its name alone, not its scratch path.
    for (const auto& c : cases) {
        const auto loaded = loadFile(c.path);
        ASSERT_TRUE(std::holds_alternative<Error>(loaded)) << c.what;
        EXPECT_EQ(std::get<Error>(loaded).userText(), c.text) << c.what;
    }
    EXPECT_EQ(std::get<Error>(fileDuration(fake)).userText(), "Cannot open audio file: notes.wav");
    // Chunking the empty file gives the same text as loading it.
    EXPECT_EQ(std::get<Error>(computeChunkBoundaries(empty)).userText(), "Audio file contains no audio data");
}

// A PCM WAV header that says what the test wants it to, true or not.
QByteArray wavHeader(quint32 rate, quint16 channels, quint32 dataBytes)
{
    QByteArray header;
    const auto u32 = [&](quint32 v) { header.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](quint16 v) { header.append(reinterpret_cast<const char*>(&v), 2); };
    header += "RIFF";
    // The RIFF size counts everything after its own 8 bytes: 36 header bytes plus the data.
    u32(36 + dataBytes);
    header += "WAVEfmt ";
    // This is the fmt chunk. Byte rate is rate × channels × 2 and block align is channels × 2; for
    // 16000 Hz mono that is 32000 and 2.
    u32(16), u16(1), u16(channels), u32(rate), u32(rate * channels * 2), u16(quint16(channels * 2)), u16(16);
    header += "data";
    u32(dataBytes);
    return header;
}

// Writes the bytes to a scratch file and returns its full path. A non-negative size resizes the
// file afterwards, so a header can claim data that was never written.
QString written(const QString& name, const QByteArray& bytes, qint64 size = -1)
{
    QFile file(scratch(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    if (size >= 0) {
        EXPECT_TRUE(file.resize(size));
    }
    return file.fileName();
}

// What a file claims about itself is checked before anything is decoded:
// a rate of 1 Hz would turn 10 KB into hours of 16 kHz samples.
TEST(AudioFileLoaderTest, ClaimsOutsideTheAcceptedRangesAreRefusedUpFront)
{
    const struct {
        const char* what;
        QString path;
        const char* text;
    } cases[] = {
        {"1 Hz", written("slow.wav", wavHeader(1, 1, 10'000) + QByteArray(10'000, 1)),
         "Unsupported sample rate of 1 Hz in slow.wav (accepted: 4000 to 384000 Hz)"},
        {"3 MHz", written("fast.wav", wavHeader(3'000'000, 1, 10'000) + QByteArray(10'000, 1)),
         "Unsupported sample rate of 3000000 Hz in fast.wav (accepted: 4000 to 384000 Hz)"},
        {"64 channels", written("wide.wav", wavHeader(16000, 64, 12'800) + QByteArray(12'800, 1)),
         "Unsupported channel count of 64 in wide.wav (accepted: 1 to 32)"},
    };
    for (const auto& c : cases) {
        // All three entry points must give identical text, so none of them skips the header
        // checks.
        const QString texts[] = {std::get<Error>(loadFile(c.path)).userText(),
                                 std::get<Error>(computeChunkBoundaries(c.path)).userText(),
                                 std::get<Error>(fileDuration(c.path)).userText()};
        for (const QString& text : texts) {
            EXPECT_EQ(text, c.text) << c.what;
        }
    }
}

// Playlists and concatenation lists open the files (or URLs) they name; a
// decoder that followed them would read whatever the list points at.
TEST(AudioFileLoaderTest, ListsNamingOtherFilesAreNeverFollowed)
{
    // An MP3, which a playlist reader follows (it passes over .wav).
    const QString target = wendle::test::testdataPath("audio/tone.mp3");
    // An HLS list naming an existing MP3 by absolute path. Following it would load successfully,
    // so an Error shows the list was not followed.
    const QByteArray hls = "#EXTM3U\n#EXT-X-TARGETDURATION:11\n#EXTINF:11.0,\n" + target.toUtf8() + "\n#EXT-X-ENDLIST\n";
    const struct {
        const char* name;
        QByteArray bytes;
    } lists[] = {
        {"list.m3u8", hls},
        {"live.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:100000\n#EXTINF:11.0,\n" + target.toUtf8() + "\n"},
        {"list.wav", hls},
        {"list.ffconcat", "ffconcat version 1.0\nfile '" + target.toUtf8() + "'\n"},
        {"list.m3u", "#EXTM3U\n" + target.toUtf8() + "\n"},
        {"list.sdp", "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio 9 RTP/AVP 0\n"},
    };
    // Each list is tried from disk and from memory, under the name that sets its extension.
    // list.wav carries the HLS content under a .wav name.
    for (const auto& list : lists) {
        const QString path = written(list.name, list.bytes);
        const auto loaded = loadFile(path);
        ASSERT_TRUE(std::holds_alternative<Error>(loaded)) << list.name;
        EXPECT_EQ(std::get<Error>(loaded).userText(), QStringLiteral("Cannot open audio file: ") + list.name);
        // From memory, the refusal must have kind cannotOpenFile too.
        const auto bytes = loadBytes(list.bytes, list.name, std::nullopt);
        ASSERT_TRUE(std::holds_alternative<Error>(bytes)) << list.name;
        EXPECT_EQ(std::get<Error>(bytes).kind, Error::Kind::cannotOpenFile) << list.name;
    }
}

TEST(AudioFileLoaderTest, AnOpenFileIsDecodedThroughItsDescriptorAndBytesFromMemory)
{
    const QString jfk = wendle::test::testdataPath("audio/jfk.wav");
    const auto reference = value(loadFile(jfk));
    // The name is gone by the time the decode reads: what was opened is read.
    const QString copy = scratch("opened.wav");
    QFile::remove(copy);
    ASSERT_TRUE(QFile::copy(jfk, copy));
    const int fd = ::open(QFile::encodeName(copy).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The file is unlinked while fd stays open, so a load that reopened the name would fail.
    QFile::remove(copy);
    // The descriptor read must match the path-based load sample for sample.
    EXPECT_EQ(value(loadDescriptor(fd, copy, std::nullopt)).samples, reference.samples);

    QFile file(jfk);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(value(loadBytes(file.readAll(), "jfk.wav", std::nullopt)).samples, reference.samples);
    // Raw AAC (ADTS), whose length no header states.
    const QString adts = make("ffmpeg", "jfk.aac", {"-i", jfk, "-c:a", "aac", "OUT"});
    EXPECT_NEAR(value(loadFile(adts)).duration, 11.0, 0.1);
    // A container that needs to seek (its index at the end) decodes from memory too.
    const QString m4a = make("ffmpeg", "late-index.m4a", {"-i", jfk, "-c:a", "aac", "OUT"});
    QFile late(m4a);
    ASSERT_TRUE(late.open(QIODevice::ReadOnly));
    EXPECT_NEAR(value(loadBytes(late.readAll(), "late-index.m4a", std::nullopt)).duration, 11.0, 0.1);
}

TEST(AudioFileLoaderTest, ADecodePastItsDeadlineOrToldToStopGivesUp)
{
    const QString jfk = wendle::test::testdataPath("audio/jfk.wav");
    // DecodeBounds holds a deadline and an optional stop flag. Here the deadline has already
    // passed.
    const audio::DecodeBounds expired{std::chrono::steady_clock::now() - std::chrono::seconds(1), nullptr};
    const auto late = loadFile(jfk, std::nullopt, expired);
    ASSERT_TRUE(std::holds_alternative<Error>(late));
    EXPECT_EQ(std::get<Error>(late).kind, Error::Kind::outOfTime);
    // The message names jfk.wav, not its full path.
    EXPECT_EQ(std::get<Error>(late).userText(), "Decoding jfk.wav took too long and was stopped");

    // A stop flag that is already set fails with the same kind, even with no deadline.
    const std::atomic<bool> stop{true};
    const auto stopped = loadFile(jfk, std::nullopt, audio::DecodeBounds{std::chrono::steady_clock::time_point::max(), &stop});
    ASSERT_TRUE(std::holds_alternative<Error>(stopped));
    EXPECT_EQ(std::get<Error>(stopped).kind, Error::Kind::outOfTime);

    // A clear flag and a deadline a minute away let all 176000 samples through.
    const std::atomic<bool> go{false};
    EXPECT_EQ(value(loadFile(jfk, std::nullopt, audio::DecodeBounds{std::chrono::steady_clock::now() + std::chrono::minutes(1), &go}))
                  .samples.size(),
              176000u);
}

TEST(AudioFileLoaderTest, ADurationLimitRefusesFromTheHeaderOrWhileDecoding)
{
    // Two hours declared (sparse): refused at once, nothing decoded.
    const QString declared = written("declared.wav", wavHeader(8000, 1, 2 * 3600 * 16000), 2 * 3600 * 16000 + 44);
    // A 3600 s limit appears in the message as 60 minutes.
    const auto loaded = loadFile(declared, 3600.0);
    ASSERT_TRUE(std::holds_alternative<Error>(loaded));
    EXPECT_EQ(std::get<Error>(loaded).userText(), "Audio longer than 60 minutes is not accepted");

    // A header that understates (a stream of unknown length) is stopped at
    // the limit while decoding.
    const QString understated =
        written("understated.wav", wavHeader(16000, 1, 0xFFFFFFFFu) + QByteArray(16000 * 2 * 12, 1));
    const auto cut = loadFile(understated, 10.0);
    ASSERT_TRUE(std::holds_alternative<Error>(cut));
    // A 10 s limit is shown as 10/60 ≈ 0.166667 minutes.
    EXPECT_EQ(std::get<Error>(cut).userText(), "Audio longer than 0.166667 minutes is not accepted");
    // A 20 s limit, or none at all, lets the 12 s through in full.
    EXPECT_NEAR(value(loadFile(understated, 20.0)).duration, 12.0, 0.01);
    EXPECT_NEAR(value(loadFile(understated)).duration, 12.0, 0.01);
}

// 100 s of tone with 0.6 s pauses centred at 28.2, 59.0 and 88.0 s.
QString pausedRecording(const QString& name)
{
    QStringList parts;
    double at = 0;
    int index = 0;
    // Each value is a pause centre, and the last, 100.3, only closes the final tone. Tones run
    // 27.9, 30.2, 28.4 and 11.7 s; for example, the second is 59.0 − 0.3 − 28.5 = 30.2. With three
    // 0.6 s silences the total is 100.0 s.
    for (const double pause : {28.2, 59.0, 88.0, 100.3}) {
        const double toneLength = pause - 0.3 - at;
        parts << make("sox", QStringLiteral("tone%1.wav").arg(index),
                      {"-n", "-r", "16000", "-c", "1", "-b", "16", "OUT", "synth", QString::number(toneLength, 'f', 2),
                       "sine", "300", "vol", "0.3"});
        // No silence follows the last tone, so the file ends at 100.0 s.
        if (pause < 100)
            parts << make("sox", QStringLiteral("quiet%1.wav").arg(index),
                          {"-n", "-r", "16000", "-c", "1", "-b", "16", "OUT", "trim", "0", "0.6"});
        at = pause + 0.3;
        ++index;
    }
    // Given several inputs before OUT, sox concatenates them in order.
    return make("sox", name, QStringList(parts) << "OUT");
}

TEST(AudioFileLoaderTest, LongFileIsCutAtItsPauses)
{
    const QString wav = pausedRecording("paused.wav");
    const auto chunks = value(computeChunkBoundaries(wav));
    ASSERT_EQ(chunks.size(), 4u);
    // The expected cuts are the start, the three pause centres and the end.
    const double cuts[] = {0, 28.2, 59.0, 88.0, 100.0};
    for (size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_NEAR(chunks[i].startTime, cuts[i], 0.05) << i;
        EXPECT_NEAR(chunks[i].endTime, cuts[i + 1], 0.05) << i;
    }
    // A chunk followed by another reaches 0.5 s past its end, and the last chunk has no overlap.
    EXPECT_NEAR(chunks[0].overlapEnd, chunks[0].endTime + 0.5, 1e-9);
    EXPECT_EQ(chunks[3].overlapEnd, chunks[3].endTime);

    // The second chunk starts in the middle of the first pause: its first
    // 0.25 s are quiet, then the tone comes back.
    for (const QString& path : {wav, make("ffmpeg", "paused.mp3", {"-i", wav, "OUT"})}) {
        const auto chunk = value(loadChunk(path, chunks[1]));
        // The samples span startTime to overlapEnd, but duration counts only startTime to endTime.
        EXPECT_NEAR(double(chunk.samples.size()), (chunks[1].overlapEnd - chunks[1].startTime) * 16000, 2)
            << path.toStdString();
        EXPECT_DOUBLE_EQ(chunk.duration, chunks[1].endTime - chunks[1].startTime);
        // Samples 400 to 3600 lie 0.025 to 0.225 s in, inside the quarter second of pause. Samples
        // 8000 to 11200 lie 0.5 to 0.7 s in, within the tone.
        EXPECT_LT(rms(chunk.samples.data() + 400, 3200), 0.01) << path.toStdString();
        EXPECT_GT(rms(chunk.samples.data() + 8000, 3200), 0.15) << path.toStdString();
    }
}

TEST(AudioFileLoaderTest, ShortFileIsOneChunk)
{
    const QString jfk = wendle::test::testdataPath("audio/jfk.wav");
    const auto chunks = value(computeChunkBoundaries(jfk));
    ASSERT_EQ(chunks.size(), 1u);
    // An 11 s file is a single chunk from 0 to 11 s, with no overlap past its end.
    EXPECT_EQ(chunks[0], (ChunkBoundary{0, 11, 11}));
    const auto chunk = value(loadChunk(jfk, chunks[0]));
    EXPECT_EQ(chunk.samples.size(), 176000u);
}

}  // namespace
