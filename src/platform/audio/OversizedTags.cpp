#include "platform/audio/OversizedTags.h"

#include "platform/audio/AudioLimits.h"

extern "C" {
#include <libavformat/avio.h>
}

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

namespace audio {
namespace {

uint32_t littleEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// ---- ID3v2: tags ahead of the stream, which every demuxer reads first.

// Patches for oversized ID3v2 tags at `at`, and where the tags end: the
// first frame's name set to zeros, which the reader takes for the padding
// that ends a tag, so it skips the rest of it.
std::vector<BytePatch> id3Patches(MediaInput& input, int64_t& at)
{
    std::vector<BytePatch> patches;
    uint8_t header[10];
    while (input.readAt(at, header, 10) && std::memcmp(header, "ID3", 3) == 0) {
        const auto syncsafe = [](const uint8_t* p) {
            return int64_t(p[0] & 0x7f) << 21 | int64_t(p[1] & 0x7f) << 14 | int64_t(p[2] & 0x7f) << 7 | int64_t(p[3] & 0x7f);
        };
        const int version = header[3];
        const int64_t size = syncsafe(header + 6);
        if (size > limits::maxTagBlockBytes && version >= 2 && version <= 4) {
            int64_t firstFrame = at + 10;
            // An extended header, its size read as the demuxer reads it:
            // seven bits a byte, counting its own four bytes from version 4.
            uint8_t extended[4];
            if (version >= 3 && (header[5] & 0x40) && input.readAt(firstFrame, extended, 4))
                firstFrame += version == 3 ? 4 + syncsafe(extended) : syncsafe(extended);
            patches.push_back({firstFrame, QByteArray(version == 2 ? 3 : 4, '\0')});
        }
        at += 10 + size + ((header[5] & 0x10) ? 10 : 0);
    }
    return patches;
}

// ---- FLAC: metadata blocks, each with a 4-byte header, before the frames.

// The blocks of a FLAC stream header starting at `at` ("fLaC") and lying
// before `end`.
std::vector<BytePatch> flacPatches(MediaInput& input, int64_t at, int64_t end)
{
    constexpr int kVorbisComment = 4;
    constexpr int kPadding = 1;
    std::vector<BytePatch> patches;
    at += 4;  // "fLaC"
    uint8_t header[4];
    // A stream has a handful of blocks; the bound only ends a crafted chain.
    for (int block = 0; block < 4096 && at + 4 <= end && input.readAt(at, header, 4); ++block) {
        const int64_t length = int64_t(header[1]) << 16 | int64_t(header[2]) << 8 | int64_t(header[3]);
        if ((header[0] & 0x7f) == kVorbisComment && length > limits::maxTagBlockBytes)
            patches.push_back({at, QByteArray(1, char((header[0] & 0x80) | kPadding))});
        if (header[0] & 0x80)
            break;  // the last block
        at += 4 + length;
    }
    return patches;
}

// ---- Ogg: pages of lacing segments carrying the packets of logical streams.

// The page checksum: CRC-32, polynomial 0x04C11DB7, most significant bit first.
uint32_t oggChecksum(const uint8_t* data, size_t size)
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i)
        crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xff];
    return crc;
}

constexpr int kPageHeaderBytes = 27;

struct Page {
    int64_t offset = 0;
    std::vector<uint8_t> bytes;  // the whole page

    uint32_t serial() const { return littleEndian32(bytes.data() + 14); }
    bool beginsStream() const { return bytes[5] & 0x02; }
    int segments() const { return bytes[26]; }
    const uint8_t* lacing() const { return bytes.data() + kPageHeaderBytes; }
    int64_t dataOffset() const { return kPageHeaderBytes + segments(); }
};

// The page at `at` when it is whole and its checksum holds: the demuxer
// drops any other and looks for the next capture pattern.
bool readPage(MediaInput& input, int64_t at, Page& page)
{
    uint8_t header[kPageHeaderBytes + 255];
    if (!input.readAt(at, header, kPageHeaderBytes) || std::memcmp(header, "OggS", 4) != 0 || header[4] != 0)
        return false;
    const int segments = header[26];
    if (!input.readAt(at + kPageHeaderBytes, header + kPageHeaderBytes, segments))
        return false;
    int64_t length = kPageHeaderBytes + segments;
    for (int i = 0; i < segments; ++i)
        length += header[kPageHeaderBytes + i];
    page.offset = at;
    page.bytes.assign(size_t(length), 0);
    std::memcpy(page.bytes.data(), header, size_t(kPageHeaderBytes + segments));
    if (!input.readAt(at + kPageHeaderBytes + segments, page.bytes.data() + kPageHeaderBytes + segments,
                      int(length - kPageHeaderBytes - segments)))
        return false;
    uint8_t stored[4];
    std::memcpy(stored, page.bytes.data() + 22, 4);
    std::memset(page.bytes.data() + 22, 0, 4);
    const bool whole = oggChecksum(page.bytes.data(), page.bytes.size()) == littleEndian32(stored);
    std::memcpy(page.bytes.data() + 22, stored, 4);
    return whole;
}

// Where the next "OggS" at or after `from` starts, or -1.
int64_t nextCapture(MediaInput& input, int64_t from)
{
    std::vector<uint8_t> chunk(65'536);
    while (true) {
        if (input.seek(from, SEEK_SET) != from)
            return -1;
        int filled = 0;
        while (filled < int(chunk.size())) {
            const int got = input.read(chunk.data() + filled, int(chunk.size()) - filled);
            if (got <= 0)
                break;
            filled += got;
        }
        if (filled < 4)
            return -1;
        const auto* found = static_cast<const uint8_t*>(memmem(chunk.data(), size_t(filled), "OggS", 4));
        if (found)
            return from + (found - chunk.data());
        if (filled < int(chunk.size()))
            return -1;
        from += filled - 3;
    }
}

enum class OggCodec { unknown, vorbis, opus, flac, speex, theora };

OggCodec codecOf(const uint8_t* head)
{
    const struct {
        const char* magic;
        size_t length;
        OggCodec codec;
    } codecs[] = {
        {"\x01vorbis", 7, OggCodec::vorbis}, {"OpusHead", 8, OggCodec::opus},   {"\x7f" "FLAC", 5, OggCodec::flac},
        {"Speex   ", 8, OggCodec::speex},    {"\x80theora", 7, OggCodec::theora},
    };
    for (const auto& codec : codecs) {
        if (std::memcmp(head, codec.magic, codec.length) == 0)
            return codec.codec;
    }
    return OggCodec::unknown;
}

// A logical stream while its header packets go by. Of the packet being
// gathered only the leading bytes that are looked at are located: where
// each run of them lies in the file, and on which page.
struct LogicalStream {
    struct Part {
        int64_t page;    // the page's offset
        int64_t offset;  // the run's offset in the file
        int64_t length;
    };
    OggCodec codec = OggCodec::unknown;
    int packets = 0;
    bool headersDone = false;
    std::vector<Part> parts;
    int64_t located = 0;  // the bytes the parts cover
    int64_t length = 0;   // the packet's length so far

    bool inHeaders() const
    {
        switch (codec) {
        case OggCodec::vorbis:
        case OggCodec::theora: return packets < 3;
        case OggCodec::opus:
        case OggCodec::speex: return packets < 2;
        case OggCodec::flac: return !headersDone;  // metadata blocks until the first frame
        case OggCodec::unknown: break;
        }
        return packets < 1;
    }

    // The packet byte at `at` as its page and file offsets.
    std::optional<std::pair<int64_t, int64_t>> locate(int64_t at) const
    {
        for (const Part& part : parts) {
            if (at < part.length)
                return std::make_pair(part.page, part.offset + at);
            at -= part.length;
        }
        return std::nullopt;
    }
    bool copy(MediaInput& input, int64_t at, uint8_t* out, int count) const
    {
        for (int i = 0; i < count; ++i) {
            const auto where = locate(at + i);
            if (!where || !input.readAt(where->second, out + i, 1))
                return false;
        }
        return true;
    }
    // Where the current packet's vendor length sits when it is a comment
    // packet of the stream's codec, else -1.
    int64_t commentStart(MediaInput& input) const
    {
        uint8_t head[8] = {};
        if (packets == 0 || !copy(input, 0, head, int(std::min<int64_t>(8, located))))
            return -1;
        switch (codec) {
        case OggCodec::vorbis: return std::memcmp(head, "\x03vorbis", 7) == 0 ? 7 : -1;
        case OggCodec::theora: return std::memcmp(head, "\x81theora", 7) == 0 ? 7 : -1;
        case OggCodec::opus: return std::memcmp(head, "OpusTags", 8) == 0 ? 8 : -1;
        case OggCodec::flac: return (head[0] & 0x7f) == 4 ? 4 : -1;
        case OggCodec::speex: return 0;
        case OggCodec::unknown: break;
        }
        return -1;
    }
    // How many leading bytes of the packet are looked at: its kind, then a
    // comment packet's list up to the end of its comment count.
    int64_t needed(MediaInput& input) const
    {
        if (located < 8)
            return 8;
        const int64_t start = commentStart(input);
        if (start < 0)
            return 0;
        uint8_t vendor[4];
        if (located < start + 4 || !copy(input, start, vendor, 4))
            return start + 4;
        return start + 8 + int64_t(littleEndian32(vendor));
    }
    void add(const Page& page, int64_t offset, int lace, MediaInput& input)
    {
        if (lace > 0 && located == length && length < needed(input)) {
            if (!parts.empty() && parts.back().page == page.offset)
                parts.back().length += lace;
            else
                parts.push_back({page.offset, offset, lace});
            located += lace;
        }
        length += lace;
    }
    void nextPacket()
    {
        ++packets;
        parts.clear();
        located = 0;
        length = 0;
    }
};

// The comment count of an oversized comment packet set to zero, and the
// checksums of the pages it lies on made anew.
void emptyComments(MediaInput& input, const LogicalStream& stream, std::vector<BytePatch>& patches)
{
    const int64_t start = stream.commentStart(input);
    const int64_t count = stream.needed(input) - 4;
    if (start < 0 || count < start + 4 || count + 4 > stream.located)
        return;
    std::map<int64_t, std::vector<int64_t>> zeroedByPage;
    for (int i = 0; i < 4; ++i) {
        const auto where = stream.locate(count + i);
        zeroedByPage[where->first].push_back(where->second);
    }
    for (const auto& [pageOffset, zeroed] : zeroedByPage) {
        Page page;
        if (!readPage(input, pageOffset, page))
            return;
        for (const int64_t at : zeroed) {
            page.bytes[size_t(at - pageOffset)] = 0;
            patches.push_back({at, QByteArray(1, '\0')});
        }
        std::memset(page.bytes.data() + 22, 0, 4);
        const uint32_t crc = oggChecksum(page.bytes.data(), page.bytes.size());
        const char encoded[4] = {char(crc & 0xff), char(crc >> 8 & 0xff), char(crc >> 16 & 0xff), char(crc >> 24)};
        patches.push_back({pageOffset + 22, QByteArray(encoded, 4)});
    }
}

std::vector<BytePatch> oggPatches(MediaInput& input, int64_t at)
{
    std::vector<BytePatch> patches;
    std::map<uint32_t, LogicalStream> streams;
    // Damaged pages are searched past as the demuxer does; what that may
    // read is bounded, so a file of false capture patterns ends the search.
    const int64_t size = input.seek(0, AVSEEK_SIZE);
    int64_t budget = 2 * std::max<int64_t>(size, 0) + 16 * 1024 * 1024;
    Page page;
    while (at >= 0 && budget > 0) {
        const bool whole = readPage(input, at, page);
        budget -= int64_t(page.bytes.size()) + kPageHeaderBytes;
        if (!whole) {
            at = nextCapture(input, at + 1);
            continue;
        }
        at += int64_t(page.bytes.size());
        LogicalStream& stream = streams[page.serial()];
        if (page.beginsStream())
            stream = LogicalStream{};
        int64_t offset = page.offset + page.dataOffset();
        for (int i = 0; i < page.segments() && stream.inHeaders(); ++i) {
            const int lace = page.lacing()[i];
            stream.add(page, offset, lace, input);
            offset += lace;
            if (lace == 255)
                continue;
            // A packet ends here.
            uint8_t first = 0;
            stream.copy(input, 0, &first, 1);
            if (stream.packets == 0) {
                uint8_t head[8] = {};
                stream.codec = stream.copy(input, 0, head, int(std::min<int64_t>(8, stream.located))) ? codecOf(head)
                                                                                                         : OggCodec::unknown;
            } else if (stream.codec == OggCodec::flac && first == 0xff) {
                stream.headersDone = true;  // the first audio frame
            } else if (stream.length > limits::maxTagBlockBytes) {
                emptyComments(input, stream, patches);
            }
            stream.nextPacket();
        }
    }
    return patches;
}

// ---- Matroska and WebM: EBML elements; the tags are one element of the
// segment, found in its top level or through its seek index.

constexpr uint32_t kEbmlHeader = 0x1A45DFA3;
constexpr uint32_t kSegment = 0x18538067;
constexpr uint32_t kSeekHead = 0x114D9B74;
constexpr uint32_t kSeek = 0x4DBB;
constexpr uint32_t kSeekId = 0x53AB;
constexpr uint32_t kSeekPosition = 0x53AC;
constexpr uint32_t kTags = 0x1254C367;
constexpr uint32_t kTracks = 0x1654AE6B;
constexpr uint32_t kTrackEntry = 0xAE;
constexpr uint32_t kCodecPrivate = 0x63A2;
// An identifier no Matroska reader knows: an element under it is skipped.
constexpr uint8_t kUnknownId[4] = {0x12, 0x54, 0xC3, 0x00};

struct Element {
    uint32_t id = 0;
    int64_t offset = 0;  // of the identifier
    int64_t data = 0;    // where the content starts
    std::optional<int64_t> size;  // none: unknown (runs to its parent's end)
};

// An EBML variable-length number at `at`: its value without the length
// marker, and its length; all value bits set means "unknown".
bool readVint(MediaInput& input, int64_t at, uint64_t& value, int& length, bool& allOnes)
{
    uint8_t bytes[8];
    if (!input.readAt(at, bytes, 1) || bytes[0] == 0)
        return false;
    length = 1;
    while (!(bytes[0] & (0x80 >> (length - 1))))
        ++length;
    if (length > 1 && !input.readAt(at + 1, bytes + 1, length - 1))
        return false;
    value = bytes[0] & (0xFF >> length);
    for (int i = 1; i < length; ++i)
        value = value << 8 | bytes[i];
    allOnes = value == (uint64_t(1) << (7 * length)) - 1;
    return true;
}

std::optional<Element> readElement(MediaInput& input, int64_t at)
{
    uint64_t id = 0;
    uint64_t size = 0;
    int idLength = 0;
    int sizeLength = 0;
    bool idOnes = false;
    bool unknownSize = false;
    if (!readVint(input, at, id, idLength, idOnes) || idLength > 4
        || !readVint(input, at + idLength, size, sizeLength, unknownSize))
        return std::nullopt;
    Element element;
    element.id = uint32_t(id | (uint64_t(0x80) >> (idLength - 1)) << (8 * (idLength - 1)));
    element.offset = at;
    element.data = at + idLength + sizeLength;
    if (!unknownSize) {
        if (size > uint64_t(INT64_MAX) - uint64_t(element.data))
            return std::nullopt;
        element.size = int64_t(size);
    }
    return element;
}

uint64_t bigEndian(const QByteArray& bytes)
{
    uint64_t value = 0;
    for (const char byte : bytes)
        value = value << 8 | uint8_t(byte);
    return value;
}

// The content of a small element (a seek entry's fields).
QByteArray contentOf(MediaInput& input, const Element& element)
{
    if (!element.size || *element.size > 8)
        return {};
    QByteArray bytes(int(*element.size), 0);
    if (!input.readAt(element.data, reinterpret_cast<uint8_t*>(bytes.data()), int(bytes.size())))
        return {};
    return bytes;
}

// The children of an element of known size, at most `most` of them.
std::vector<Element> childrenOf(MediaInput& input, const Element& parent, int most)
{
    std::vector<Element> children;
    if (!parent.size)
        return children;
    const int64_t end = parent.data + *parent.size;
    for (int64_t at = parent.data; at < end && int(children.size()) < most;) {
        const auto child = readElement(input, at);
        if (!child || !child->size)
            break;
        children.push_back(*child);
        at = child->data + *child->size;
    }
    return children;
}

void patchTagsAt(MediaInput& input, int64_t at, std::vector<BytePatch>& patches)
{
    const auto element = readElement(input, at);
    if (!element || element->id != kTags || element->data - element->offset < 4)
        return;
    if (element->size && *element->size <= limits::maxTagBlockBytes)
        return;
    for (const BytePatch& patch : patches) {
        if (patch.offset == at)
            return;  // found twice: in the top level and in the index
    }
    patches.push_back({at, QByteArray(reinterpret_cast<const char*>(kUnknownId), 4)});
}

std::vector<BytePatch> matroskaPatches(MediaInput& input, int64_t at)
{
    std::vector<BytePatch> patches;
    const auto header = readElement(input, at);
    if (!header || header->id != kEbmlHeader || !header->size)
        return patches;
    const auto segment = readElement(input, header->data + *header->size);
    if (!segment || segment->id != kSegment)
        return patches;
    const int64_t fileSize = input.seek(0, AVSEEK_SIZE);
    const int64_t end = segment->size ? segment->data + *segment->size : fileSize;
    // The top level as far as sizes are known: clusters written as they
    // were recorded have none, and what lies past them is reached through
    // the seek index.
    for (int64_t next = segment->data, visited = 0; next < end && visited < 1'000'000; ++visited) {
        const auto element = readElement(input, next);
        if (!element)
            break;
        if (element->id == kTags)
            patchTagsAt(input, element->offset, patches);
        // A FLAC track's private data is a FLAC stream header, comments and all.
        if (element->id == kTracks) {
            for (const Element& entry : childrenOf(input, *element, 64)) {
                for (const Element& field : childrenOf(input, entry, 64)) {
                    uint8_t magic[4];
                    if (entry.id == kTrackEntry && field.id == kCodecPrivate && field.size
                        && input.readAt(field.data, magic, 4) && std::memcmp(magic, "fLaC", 4) == 0) {
                        const std::vector<BytePatch> flac = flacPatches(input, field.data, field.data + *field.size);
                        patches.insert(patches.end(), flac.begin(), flac.end());
                    }
                }
            }
        }
        if (element->id == kSeekHead) {
            for (const Element& seek : childrenOf(input, *element, 1'024)) {
                if (seek.id != kSeek)
                    continue;
                QByteArray id;
                std::optional<uint64_t> position;
                for (const Element& field : childrenOf(input, seek, 8)) {
                    if (field.id == kSeekId)
                        id = contentOf(input, field);
                    else if (field.id == kSeekPosition)
                        position = bigEndian(contentOf(input, field));
                }
                if (bigEndian(id) == kTags && position && *position < uint64_t(fileSize))
                    patchTagsAt(input, segment->data + int64_t(*position), patches);
            }
        }
        if (!element->size)
            break;
        next = element->data + *element->size;
    }
    return patches;
}

}  // namespace

std::vector<BytePatch> oversizedTagPatches(MediaInput& input)
{
    int64_t start = 0;
    std::vector<BytePatch> patches = id3Patches(input, start);
    char magic[4];
    if (!input.readAt(start, reinterpret_cast<uint8_t*>(magic), 4))
        return patches;
    std::vector<BytePatch> more;
    if (std::memcmp(magic, "fLaC", 4) == 0)
        more = flacPatches(input, start, input.seek(0, AVSEEK_SIZE));
    else if (std::memcmp(magic, "OggS", 4) == 0)
        more = oggPatches(input, start);
    else if (std::memcmp(magic, "\x1A\x45\xDF\xA3", 4) == 0)
        more = matroskaPatches(input, start);
    patches.insert(patches.end(), more.begin(), more.end());
    return patches;
}

}  // namespace audio
