#include "dictation/AudioFileLoader.h"
#include "platform/audio/AudioLimits.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A WAV whose header says whatever the fields say, followed by `frames` of a
// tone in 16-bit samples, however many bytes the header claims.
struct WavFields {
    quint16 format = 1;
    quint16 channels = 1;
    quint32 rate = 16'000;
    quint16 bits = 16;
    quint32 dataBytes = 0;  // 0: the true size
    int frames = 8'000;
};

QByteArray wav(const WavFields& f)
{
    QByteArray samples;
    for (int i = 0; i < f.frames; ++i) {
        const auto value = qToLittleEndian(qint16(8'000 * std::sin(i * 0.07)));
        samples.append(reinterpret_cast<const char*>(&value), 2);
    }
    QByteArray bytes;
    const auto u32 = [&](quint32 v) {
        v = qToLittleEndian(v);
        bytes.append(reinterpret_cast<const char*>(&v), 4);
    };
    const auto u16 = [&](quint16 v) {
        v = qToLittleEndian(v);
        bytes.append(reinterpret_cast<const char*>(&v), 2);
    };
    const quint32 data = f.dataBytes ? f.dataBytes : quint32(samples.size());
    bytes += "RIFF";
    u32(36 + data);
    bytes += "WAVEfmt ";
    u32(16);
    u16(f.format);
    u16(f.channels);
    u32(f.rate);
    u32(f.rate * f.channels * (f.bits / 8));
    u16(quint16(f.channels * (f.bits / 8)));
    u16(f.bits);
    bytes += "data";
    u32(data);
    return bytes + samples;
}

template <typename T, size_t N>
T pick(const T (&values)[N], QRandomGenerator& random)
{
    return values[random.bounded(quint32(N))];
}

// Header fields from the edges of what the decoders accept and beyond, then
// a few bytes anywhere flipped or the file cut short.
QByteArray mutated(QRandomGenerator& random)
{
    const quint32 rates[] = {1, 8, 3'999, 4'000, 8'000, 16'000, 44'100, 384'000, 384'001, 0x7FFF'FFFF, 0xFFFF'FFFF};
    const quint16 channels[] = {0, 1, 2, 6, 32, 33, 255, 4'000, 0xFFFF};
    const quint16 bits[] = {0, 1, 8, 16, 24, 32, 64, 12};
    const quint16 formats[] = {1, 3, 6, 7, 0xFFFE, 0x55, 0};
    const quint32 dataSizes[] = {0, 2, 1'000, 0x7FFF'FFFF, 0xFFFF'FFF0, 0xFFFF'FFFF};
    WavFields fields;
    fields.frames = int(random.bounded(24'000));
    // Half the time one field lies and the rest is sound, so the decoder
    // and the resampler are reached, not only the header checks.
    switch (random.bounded(10)) {
    case 0: fields.rate = pick(rates, random); return wav(fields);
    case 1: fields.channels = pick(channels, random); return wav(fields);
    case 2: fields.bits = pick(bits, random); return wav(fields);
    case 3: fields.dataBytes = pick(dataSizes, random); return wav(fields);
    case 4: fields.rate = 4'000 + random.bounded(380'001); return wav(fields);
    default: break;
    }
    fields.rate = random.bounded(3) ? pick(rates, random) : random.generate();
    fields.channels = pick(channels, random);
    fields.bits = pick(bits, random);
    fields.format = pick(formats, random);
    fields.dataBytes = pick(dataSizes, random);
    QByteArray bytes = wav(fields);
    for (int flips = int(random.bounded(4)); flips > 0; --flips)
        bytes[qsizetype(random.bounded(quint32(std::min<qsizetype>(bytes.size(), 64))))] = char(random.bounded(256));
    if (random.bounded(6) == 0)
        bytes.truncate(qsizetype(random.bounded(quint32(bytes.size()))));
    return bytes;
}

// A seeded loop over WAV headers that lie about their audio, a fixed number
// of them and more while time is left: the loader refuses what is outside its
// limits, never holds more than the duration it was allowed, and never faults
// (built under AddressSanitizer as well). WENDLE_FUZZ_SECONDS and
// WENDLE_FUZZ_SEED widen or replay a run.
TEST(AudioHeaderFuzzTest, LyingHeadersStayWithinTheLimits)
{
    const quint32 seed = quint32(qEnvironmentVariableIntValue("WENDLE_FUZZ_SEED")) ?: 20261213u;
    const int seconds = qEnvironmentVariableIntValue("WENDLE_FUZZ_SECONDS") ?: 3;
    QRandomGenerator random(seed);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("clip.wav");
    constexpr double allowedSeconds = 2.0;
    QElapsedTimer clock;
    clock.start();
    // The first runs are the seed's alone, however long a loaded machine
    // takes for them; the time only adds runs beyond them.
    constexpr int leastRuns = 60;
    int runs = 0;
    int decoded = 0;
    while ((runs < leastRuns || clock.elapsed() < seconds * 1000) && runs < 100'000) {
        const QByteArray bytes = mutated(random);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        ++runs;
        SCOPED_TRACE(QStringLiteral("seed %1, run %2: %3").arg(seed).arg(runs).arg(QString::fromLatin1(bytes.left(44).toHex())).toStdString());

        const auto duration = AudioFileLoader::fileDuration(path);
        if (const double* value = std::get_if<double>(&duration)) {
            EXPECT_FALSE(std::isnan(*value));
        }
        const auto loaded = AudioFileLoader::loadFile(path, allowedSeconds);
        if (const auto* audio = std::get_if<AudioFileLoader::LoadedAudio>(&loaded)) {
            ++decoded;
            // 16 kHz mono, no longer than allowed (a frame's worth of slack).
            EXPECT_LE(audio->samples.size(), size_t(allowedSeconds * 16'000) + 16'000);
            EXPECT_TRUE(std::isfinite(audio->duration));
        } else {
            const auto& error = std::get<AudioFileLoader::Error>(loaded);
            using Kind = AudioFileLoader::Error::Kind;
            if (error.kind == Kind::unsupportedSampleRate) {
                EXPECT_FALSE(audio::limits::acceptsSampleRate(int(error.figure))) << error.figure;
            }
            if (error.kind == Kind::unsupportedChannels) {
                EXPECT_FALSE(audio::limits::acceptsChannels(int(error.figure))) << error.figure;
            }
            EXPECT_FALSE(error.userText().isEmpty());
        }
        if (::testing::Test::HasFailure())
            return;
    }
    EXPECT_GT(decoded, 0) << "no mutation decoded: the seeds no longer reach the decoder";
    RecordProperty("runs", runs);
    RecordProperty("decoded", decoded);
}

}  // namespace
