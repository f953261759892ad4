#include "platform/audio/MediaDecoder.h"

#include "platform/audio/MediaInput.h"
#include "platform/audio/OversizedTags.h"
#include "support/SignalLevel.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QtEndian>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <vector>

// Files whose streams change midway, made by the installed ffmpeg and read by
// the real decoders. Built under AddressSanitizer as well, where a frame read
// by another frame's layout is a fault, not only a wrong sample.
namespace {

using audio::MediaDecoder;

class MediaDecoderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // Runs ffmpeg with OUT standing for the returned path in `args`.
    QString make(const QString& name, QStringList args)
    {
        const QString path = folder.filePath(name);
        args.replaceInStrings(QStringLiteral("OUT"), path);
        QProcess process;
        process.start(QStringLiteral("ffmpeg"), QStringList{"-loglevel", "error", "-y"} + args);
        EXPECT_TRUE(process.waitForFinished(60'000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return path;
    }

    // Packets of the parts, one after the other, copied into one stream.
    QString joined(const QString& name, const QStringList& parts)
    {
        QString list;
        for (const QString& part : parts)
            list += QStringLiteral("file '%1'\n").arg(part);
        QFile file(folder.filePath(name + QStringLiteral(".txt")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(list.toUtf8());
        file.close();
        return make(name, {"-f", "concat", "-safe", "0", "-i", file.fileName(), "-c", "copy", "OUT"});
    }

    QTemporaryDir folder;
};

struct Decoded {
    std::vector<float> samples;
    MediaDecoder::ReadStatus status = MediaDecoder::ReadStatus::error;
};

Decoded decode(const QString& path, audio::DecodeBounds bounds = {})
{
    Decoded decoded;
    auto opened = MediaDecoder::openChecked(path, bounds);
    if (!opened.decoder) {
        ADD_FAILURE() << "not opened: " << path.toStdString();
        return decoded;
    }
    decoded.status = opened.decoder->read([&](const float* samples, size_t count) {
        decoded.samples.insert(decoded.samples.end(), samples, samples + count);
        return true;
    });
    return decoded;
}

using wendle::test::rms;

// A rising tone of 3 s at 16 kHz, loud enough that a frame read as another
// format cannot pass for it.
constexpr const char* kChirp = "aevalsrc=0.5*sin(2*PI*(150+120*t)*t):s=16000:d=3";

// WavPack stores each block in its own format; a stream may switch between
// blocks. Lossless, so what comes out must be the source itself.
TEST_F(MediaDecoderTest, AWavPackStreamThatChangesFormatIsConvertedFrameByFrame)
{
    const QString source = make("source.wav", {"-f", "lavfi", "-i", kChirp, "-c:a", "pcm_s16le", "OUT"});
    const Decoded reference = decode(source);
    ASSERT_EQ(reference.samples.size(), 48'000u);
    const struct {
        const char* what;
        QStringList first;
        QStringList second;
    } cases[] = {
        // 4-byte samples, then 2-byte ones: a converter sized by the first
        // reads twice the second frames' length.
        {"float, then 16-bit", {"-sample_fmt", "fltp"}, {"-sample_fmt", "s16p"}},
        {"16-bit, then float", {"-sample_fmt", "s16p"}, {"-sample_fmt", "fltp"}},
        {"mono, then stereo", {"-sample_fmt", "s16p"}, {"-sample_fmt", "s16p", "-af", "pan=stereo|c0=c0|c1=c0"}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString prefix = QStringLiteral("case%1").arg(index++);
        const QString a = make(prefix + "a.wv", QStringList{"-i", source, "-t", "1.5"} + c.first + QStringList{"-c:a", "wavpack", "OUT"});
        const QString b = make(prefix + "b.wv", QStringList{"-i", source, "-ss", "1.5"} + c.second + QStringList{"-c:a", "wavpack", "OUT"});
        const Decoded changed = decode(joined(prefix + ".mka", {a, b}));
        EXPECT_EQ(changed.status, MediaDecoder::ReadStatus::endOfStream);
        ASSERT_EQ(changed.samples.size(), reference.samples.size());
        size_t differing = 0;
        for (size_t i = 0; i < changed.samples.size(); ++i)
            differing += std::abs(changed.samples[i] - reference.samples[i]) > 1e-6f ? 1 : 0;
        EXPECT_EQ(differing, 0u);
    }
}

// A stream that switches its rate goes on at the new rate: each part keeps
// its length and its sound.
TEST_F(MediaDecoderTest, ARateChangeMidStreamKeepsTheLengthOfEachPart)
{
    const QString source = make("source.wav", {"-f", "lavfi", "-i", kChirp, "-c:a", "pcm_s16le", "OUT"});
    const Decoded reference = decode(source);
    const double referenceRms = rms(reference.samples.data(), reference.samples.size());
    const struct {
        const char* what;
        QString path;
    } cases[] = {
        {"WavPack, 16 kHz then 48 kHz",
         joined("rates.mka", {make("r16.wv", {"-i", source, "-t", "1.5", "-c:a", "wavpack", "OUT"}),
                              make("r48.wv", {"-i", source, "-ss", "1.5", "-ar", "48000", "-c:a", "wavpack", "OUT"})})},
        // A chained Ogg: a second link with its own headers and rate, as
        // when recordings are appended to one another.
        {"Ogg Vorbis chain, 8 kHz then 48 kHz", [&] {
             const QString first = make("link8.ogg", {"-i", source, "-t", "1.5", "-ar", "8000", "-c:a", "libvorbis", "OUT"});
             const QString second =
                 make("link48.ogg", {"-i", source, "-ss", "1.5", "-ar", "48000", "-c:a", "libvorbis", "OUT"});
             QFile chain(folder.filePath("chain.ogg"));
             EXPECT_TRUE(chain.open(QIODevice::WriteOnly));
             for (const QString& link : {first, second}) {
                 QFile part(link);
                 EXPECT_TRUE(part.open(QIODevice::ReadOnly));
                 chain.write(part.readAll());
             }
             return chain.fileName();
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded changed = decode(c.path);
        EXPECT_EQ(changed.status, MediaDecoder::ReadStatus::endOfStream);
        EXPECT_NEAR(double(changed.samples.size()) / 16'000.0, 3.0, 0.05);
        // Each half sounds like the source's half (lossy codecs: the level).
        const size_t half = std::min(changed.samples.size(), reference.samples.size()) / 2;
        ASSERT_GT(half, 1'000u);
        for (const size_t start : {size_t(0), half}) {
            EXPECT_NEAR(rms(changed.samples.data() + start, half), rms(reference.samples.data() + start, half),
                        referenceRms * 0.1)
                << "from sample " << start;
        }
    }
}

QByteArray littleEndian32(quint32 value)
{
    const quint32 le = qToLittleEndian(value);
    return QByteArray(reinterpret_cast<const char*>(&le), 4);
}

// A comment list of `bytes` or a little more: one tag repeated (each added
// to the one before) or as many distinct tags.
QByteArray commentList(int bytes, bool distinct, const QByteArray& vendor = "test")
{
    QByteArray comments;
    quint32 count = 0;
    while (comments.size() < bytes) {
        const QByteArray comment = distinct ? "K" + QByteArray::number(count) + "=v" : QByteArray("A=bcdefgh");
        comments += littleEndian32(quint32(comment.size())) + comment;
        ++count;
    }
    return littleEndian32(quint32(vendor.size())) + vendor + littleEndian32(count) + comments;
}

// The metadata blocks of a FLAC file (type and content) and where its
// frames start.
struct FlacParts {
    QList<std::pair<int, QByteArray>> blocks;
    qsizetype frames = 0;
};

FlacParts flacParts(const QByteArray& flac)
{
    FlacParts parts;
    qsizetype at = 4;
    for (bool last = false; !last && at + 4 <= flac.size();) {
        const int type = quint8(flac[at]) & 0x7f;
        last = quint8(flac[at]) & 0x80;
        const qsizetype length = qsizetype(quint8(flac[at + 1])) << 16 | qsizetype(quint8(flac[at + 2])) << 8
            | qsizetype(quint8(flac[at + 3]));
        parts.blocks.append({type, flac.mid(at + 4, length)});
        at += 4 + length;
    }
    parts.frames = at;
    return parts;
}

// The FLAC stream header with its comment block replaced by `comments`,
// placed right after the stream information, without the frames.
QByteArray flacHeaderWithComments(const QByteArray& flac, const QByteArray& comments)
{
    QList<std::pair<int, QByteArray>> blocks = flacParts(flac).blocks;
    blocks.removeIf([](const auto& block) { return block.first == 4; });
    blocks.insert(1, {4, comments});
    QByteArray out = "fLaC";
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const auto& [type, body] = blocks[i];
        const qsizetype length = body.size();
        out += char(type | (i + 1 == blocks.size() ? 0x80 : 0));
        out += char(length >> 16), out += char(length >> 8), out += char(length);
        out += body;
    }
    return out;
}

QByteArray withFlacComments(const QByteArray& flac, const QByteArray& comments)
{
    return flacHeaderWithComments(flac, comments) + flac.mid(flacParts(flac).frames);
}

// The checksum of an Ogg page, bit by bit as the format defines it.
quint32 oggChecksum(QByteArray page)
{
    page.replace(22, 4, QByteArray(4, 0));
    quint32 crc = 0;
    for (const char byte : page) {
        crc ^= quint32(quint8(byte)) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000'0000u) ? (crc << 1) ^ 0x04C1'1DB7u : crc << 1;
    }
    return crc;
}

// How many pages of an Ogg file there are, and how many of them are whole
// (their checksum holds).
std::pair<int, int> oggPages(const QByteArray& ogg)
{
    int pages = 0;
    int whole = 0;
    for (qsizetype at = 0; at + 27 <= ogg.size();) {
        const int segments = quint8(ogg[at + 26]);
        qsizetype length = 27 + segments;
        for (int i = 0; i < segments; ++i)
            length += quint8(ogg[at + 27 + i]);
        const QByteArray page = ogg.mid(at, length);
        ++pages;
        whole += oggChecksum(page) == qFromLittleEndian<quint32>(page.constData() + 22) ? 1 : 0;
        at += length;
    }
    return {pages, whole};
}

// The bytes with the patches laid over them.
QByteArray patched(QByteArray bytes, const std::vector<audio::BytePatch>& patches)
{
    for (const audio::BytePatch& patch : patches)
        bytes.replace(qsizetype(patch.offset), patch.bytes.size(), patch.bytes);
    return bytes;
}

// An ID3v2.3 tag of user text frames of at least `bytes`, each with its own
// description, as a tagger may write them.
QByteArray id3Tag(int bytes)
{
    QByteArray frames;
    for (int i = 0; frames.size() < bytes; ++i) {
        const QByteArray body = QByteArray(1, 0) + "K" + QByteArray::number(i) + QByteArray(1, 0) + "v";
        const quint32 size = qToBigEndian(quint32(body.size()));
        frames += "TXXX" + QByteArray(reinterpret_cast<const char*>(&size), 4) + QByteArray(2, 0) + body;
    }
    const auto length = quint32(frames.size());
    QByteArray header = "ID3" + QByteArray(1, 3) + QByteArray(2, 0);
    for (const int shift : {21, 14, 7, 0})
        header += char((length >> shift) & 0x7f);
    return header + frames;
}

// An EBML size of eight bytes.
QByteArray ebmlSize(quint64 size)
{
    QByteArray bytes(8, 0);
    for (int i = 7; i >= 1; --i, size >>= 8)
        bytes[i] = char(size & 0xff);
    bytes[0] = 0x01;
    return bytes;
}

// The Matroska file with the content of its (last) tags element rewritten
// as distinct simple tags of the same total size: one tag holding them, and
// a void element making up the rest.
QByteArray withMatroskaTags(QByteArray mka)
{
    const qsizetype tags = mka.lastIndexOf(QByteArray("\x12\x54\xC3\x67", 4));
    if (tags < 0)
        return {};
    const auto first = quint8(mka[tags + 4]);
    int length = 1;
    while (!(first & (0x80 >> (length - 1))))
        ++length;
    quint64 size = first & (0xff >> length);
    for (int i = 1; i < length; ++i)
        size = size << 8 | quint8(mka[tags + 4 + i]);
    const qsizetype data = tags + 4 + length;
    QByteArray simple;
    for (int i = 0;; ++i) {
        const QByteArray name = "K" + QByteArray::number(i);
        const QByteArray fields = QByteArray("\x45\xA3", 2) + char(0x80 | name.size()) + name + QByteArray("\x44\x87\x81v", 4);
        const QByteArray tag = QByteArray("\x67\xC8", 2) + char(0x80 | fields.size()) + fields;
        if (qsizetype(size) - 10 - simple.size() - tag.size() < 2 + 9)
            break;
        simple += tag;
    }
    const qsizetype left = qsizetype(size) - 10 - simple.size();
    const QByteArray filler = QByteArray(1, char(0xEC)) + ebmlSize(quint64(left - 9)) + QByteArray(left - 9, 0);
    const QByteArray body = QByteArray("\x73\x73", 2) + ebmlSize(quint64(simple.size() + filler.size())) + simple + filler;
    mka.replace(data, body.size(), body);
    return mka;
}

// An EBML element: its identifier's bytes, an eight-byte size, the content.
QByteArray ebml(const QByteArray& id, const QByteArray& content)
{
    return id + ebmlSize(quint64(content.size())) + content;
}

// A Matroska file of one FLAC track whose private data is `header` (a FLAC
// stream header) and one block holding `frame`.
QByteArray matroskaFlac(const QByteArray& header, const QByteArray& frame, int rate)
{
    const QByteArray ebmlHeader = ebml("\x1A\x45\xDF\xA3", ebml("\x42\x82", "matroska") + ebml("\x42\x87", "\x04")
                                                                   + ebml("\x42\x85", "\x02"));
    const QByteArray info = ebml("\x15\x49\xA9\x66", ebml(QByteArray("\x2A\xD7\xB1", 3), QByteArray("\x0F\x42\x40", 3)));
    const quint64 rateBits = qToBigEndian(std::bit_cast<quint64>(double(rate)));
    const QByteArray audio = ebml("\xB5", QByteArray(reinterpret_cast<const char*>(&rateBits), 8)) + ebml("\x9F", "\x01");
    const QByteArray entry = ebml("\xD7", "\x01") + ebml("\x73\xC5", "\x01") + ebml("\x83", "\x02")
        + ebml("\x86", "A_FLAC") + ebml("\x63\xA2", header) + ebml("\xE1", audio);
    const QByteArray tracks = ebml("\x16\x54\xAE\x6B", ebml("\xAE", entry));
    const QByteArray block = QByteArray("\x81\x00\x00\x80", 4) + frame;
    const QByteArray cluster = ebml("\x1F\x43\xB6\x75", ebml("\xE7", QByteArray(1, 0)) + ebml("\xA3", block));
    return ebmlHeader + ebml("\x18\x53\x80\x67", info + tracks + cluster);
}

// Ogg pages written by the format's own rules, for files no tool here
// writes: a comment packet of any size.
class OggWriter {
public:
    void packet(const QByteArray& data, qint64 granule, bool last)
    {
        QByteArray lacing;
        for (qsizetype left = data.size();; left -= 255) {
            lacing += char(std::min<qsizetype>(left, 255));
            if (left < 255)
                break;
        }
        qsizetype taken = 0;
        for (qsizetype segment = 0; segment < lacing.size(); segment += 255) {
            const QByteArray laces = lacing.mid(segment, 255);
            qsizetype length = 0;
            for (const char lace : laces)
                length += quint8(lace);
            const bool ends = segment + 255 >= lacing.size();
            quint8 flags = (segment > 0 ? 0x01 : 0) | (m_sequence == 0 ? 0x02 : 0) | (ends && last ? 0x04 : 0);
            page(flags, ends ? granule : -1, laces, data.mid(taken, length));
            taken += length;
        }
    }
    QByteArray bytes;

private:
    void page(quint8 flags, qint64 granule, const QByteArray& lacing, const QByteArray& body)
    {
        QByteArray p = "OggS" + QByteArray(1, 0) + char(flags);
        const quint64 g = qToLittleEndian(quint64(granule));
        p += QByteArray(reinterpret_cast<const char*>(&g), 8);
        p += littleEndian32(0x5745'4e44) + littleEndian32(m_sequence++) + littleEndian32(0);
        p += char(lacing.size()) + lacing + body;
        p.replace(22, 4, littleEndian32(oggChecksum(p)));
        bytes += p;
    }
    quint32 m_sequence = 0;
};

// One second of Opus (lost frames, which decode as silence) behind the
// given comment packet body.
QByteArray opusWithComments(const QByteArray& comments)
{
    OggWriter ogg;
    QByteArray head = "OpusHead";
    head += char(1) + QByteArray(1, 1) + QByteArray(2, 0) + littleEndian32(16'000) + QByteArray(3, 0);
    ogg.packet(head, 0, false);
    ogg.packet("OpusTags" + comments, 0, false);
    for (int frame = 1; frame <= 50; ++frame)
        ogg.packet(QByteArray(1, char(0xF8)), frame * 960, frame == 50);
    return ogg.bytes;
}

// Tag parsers take time with the square of a comment block's size and look
// at no deadline; an oversized block is read as empty, so such a file opens
// at once and its sound is all there.
TEST_F(MediaDecoderTest, HugeCommentBlocksAreSetAsideAndTheFileOpensAtOnce)
{
    const auto bytesOf = [](const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    };
    // One second in one frame, so its header and its frame come apart
    // where the metadata blocks end.
    const QByteArray plain =
        bytesOf(make("source.flac", {"-f", "lavfi", "-i", kChirp, "-t", "1", "-frame_size", "16000", "OUT"}));
    const QByteArray frame = plain.mid(flacParts(plain).frames);
    const QByteArray mp3 = bytesOf(make("source.mp3", {"-f", "lavfi", "-i", kChirp, "-t", "1", "OUT"}));
    constexpr int bomb = 1'100'000;
    // A tag as long as any cover picture, written by ffmpeg's own muxer, and
    // one as long as a tag bomb to make room for one.
    QFile longTag(folder.filePath("long-tag.txt"));
    ASSERT_TRUE(longTag.open(QIODevice::WriteOnly));
    longTag.write(";FFMETADATA1\ntitle=" + QByteArray(200'000, 'x') + "\n");
    longTag.close();
    QFile bigTag(folder.filePath("big-tag.txt"));
    ASSERT_TRUE(bigTag.open(QIODevice::WriteOnly));
    bigTag.write(";FFMETADATA1\nartist=" + QByteArray(bomb, 'x') + "\n");
    bigTag.close();
    const QByteArray matroska = bytesOf(make("long-tag.mka", {"-f", "lavfi", "-i", kChirp, "-i", bigTag.fileName(), "-map",
                                                              "0:a", "-map_metadata", "1", "-t", "1", "-c:a", "flac",
                                                              "-write_crc32", "0", "OUT"}));
    const QByteArray matroskaSmall = bytesOf(make("few-tags.mka", {"-f", "lavfi", "-i", kChirp, "-metadata", "title=x",
                                                                   "-t", "1", "-c:a", "flac", "OUT"}));
    const QByteArray vorbis = bytesOf(make("long-tag.ogg", {"-f", "lavfi", "-i", kChirp, "-i", longTag.fileName(), "-map",
                                                            "0:a", "-map_metadata", "1", "-t", "1", "-c:a", "libvorbis", "OUT"}));
    const struct {
        const char* what;
        QByteArray bytes;
        const char* name;
        bool setAside;
    } cases[] = {
        {"FLAC, one tag repeated", withFlacComments(plain, commentList(bomb, false)), "repeated.flac", true},
        {"FLAC, distinct tags", withFlacComments(plain, commentList(bomb, true)), "distinct.flac", true},
        {"FLAC, a few tags", withFlacComments(plain, commentList(2'000, true)), "few.flac", false},
        {"Ogg Opus, one tag repeated", opusWithComments(commentList(bomb, false)), "repeated.opus", true},
        {"Ogg Opus, distinct tags", opusWithComments(commentList(bomb, true)), "distinct.opus", true},
        {"Ogg Opus, a few tags", opusWithComments(commentList(2'000, true)), "few.opus", false},
        // The count, behind a vendor name of 65,011 bytes, starts two bytes
        // before the end of the packet's first page (255 segments of 255).
        {"Ogg Opus, the count across two pages", opusWithComments(commentList(bomb, true, QByteArray(65'011, 'v'))),
         "straddling.opus", true},
        {"Ogg Vorbis, one long tag", vorbis, "long-tag.ogg", true},
        {"MP3, an ID3v2 tag of distinct frames", id3Tag(bomb) + mp3, "tagged.mp3", true},
        {"MP3, a small ID3v2 tag", id3Tag(2'000) + mp3, "small-tag.mp3", false},
        {"Matroska, distinct tags", withMatroskaTags(matroska), "tagged.mka", true},
        {"Matroska, a few tags", matroskaSmall, "few-tags.mka", false},
        {"Matroska FLAC track, distinct tags in its private data",
         matroskaFlac(flacHeaderWithComments(plain, commentList(bomb, true)), frame, 16'000), "flac-track.mka", true},
        {"Matroska FLAC track, a few tags in its private data",
         matroskaFlac(flacHeaderWithComments(plain, commentList(2'000, true)), frame, 16'000), "flac-track-few.mka", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile file(folder.filePath(c.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        auto input = audio::bytesInput(c.bytes);
        const std::vector<audio::BytePatch> patches = audio::oversizedTagPatches(*input);
        EXPECT_EQ(patches.empty(), !c.setAside);
        if (c.bytes.startsWith("OggS")) {
            // Every page the demuxer would have taken, it still takes.
            const auto [pages, whole] = oggPages(patched(c.bytes, patches));
            EXPECT_GT(pages, 3);
            EXPECT_EQ(whole, pages);
        }
        // Far more than opening takes once the block is set aside, far less
        // than the parser takes over it.
        const Decoded decoded =
            decode(file.fileName(), audio::DecodeBounds{std::chrono::steady_clock::now() + std::chrono::seconds(10), nullptr});
        EXPECT_EQ(decoded.status, MediaDecoder::ReadStatus::endOfStream);
        EXPECT_NEAR(double(decoded.samples.size()) / 16'000.0, 1.0, 0.03);
    }
}

}  // namespace
