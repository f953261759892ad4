/*
 * Parses a float WAV with one fixed layout: a 12-byte RIFF header, an 18-byte-body fmt chunk at
 * offset 12, a fact chunk at 38 and a data chunk at 50, with samples starting at 58. Any other
 * chunk order or offset makes the read fail with nullopt. The header fields are kept so tests can
 * check them against what the recorder wrote.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <optional>
#include <vector>

namespace wendle::test {

// A float WAV as written by the meeting recorder, read back strictly: the
// header's sizes must match the bytes in the file.
struct FloatWav {
    int formatTag = 0;
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    std::uint32_t riffSize = 0;
    std::uint32_t factFrames = 0;
    std::vector<float> samples;
};

// fileSize is filled with the byte count as soon as the file is read, even when parsing then
// fails.
inline std::optional<FloatWav> readFloatWav(const QString& path, qint64* fileSize = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (fileSize)
        *fileSize = bytes.size();
    // 58 is the offset of the first sample: 12 + (8 + 18) + (8 + 4) + 8.
    if (bytes.size() < 58 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return std::nullopt;
    const auto u32 = [&bytes](qsizetype at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    const auto u16 = [&bytes](qsizetype at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };
    FloatWav wav;
    wav.riffSize = u32(4);
    if (bytes.mid(12, 4) != "fmt " || bytes.mid(38, 4) != "fact" || bytes.mid(50, 4) != "data")
        return std::nullopt;
    wav.formatTag = u16(20);
    wav.channels = u16(22);
    wav.sampleRate = int(u32(24));
    wav.bitsPerSample = u16(34);
    wav.factFrames = u32(46);
    const std::uint32_t dataBytes = u32(54);
    // A data size that claims more bytes than the file holds fails. Trailing bytes after the data
    // are allowed.
    if (qsizetype(58 + dataBytes) > bytes.size())
        return std::nullopt;
    // Each sample is 4 bytes, so a data size of 64000 gives 16000 floats.
    wav.samples.resize(dataBytes / 4);
    std::memcpy(wav.samples.data(), bytes.constData() + 58, dataBytes);
    return wav;
}

}  // namespace wendle::test
