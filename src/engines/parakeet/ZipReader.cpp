/*
 * Indexes the members of a zip archive held in memory. The end-of-directory record, or its zip64
 * counterpart, locates the central directory, whose entries give each member's name, sizes and
 * local header. Each member becomes a span of the archive's own bytes after that header. Every
 * read goes through Cursor, which checks bounds and throws EngineError BadModel naming the
 * archive. Only stored, unencrypted members are accepted, so no data is inflated or copied, and
 * the spans stay valid only as long as the archive's bytes do.
 */
#include "engines/parakeet/ZipReader.h"

#include "engines/parakeet/EngineError.h"

#include <algorithm>

namespace wendle::parakeet {

namespace {

constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint32_t kZip64EndOfDirectory = 0x06064b50;
constexpr std::uint32_t kDirectoryEntry = 0x02014b50;
constexpr std::uint32_t kLocalHeader = 0x04034b50;
// The end record's fixed part; a comment of at most kMaxComment bytes may follow it, so the record
// starts within the last 22 + 65535 bytes.
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kMaxComment = 0xffff;

// Little-endian reads that never leave the archive.
class Cursor {
public:
    // The label is held by reference and must outlive the cursor.
    Cursor(std::span<const std::uint8_t> bytes, const std::string& label) : bytes_(bytes), label_(label) {}

    void seek(std::uint64_t position, const char* what)
    {
        // Seeking to the very end is allowed; any read from there then fails as cut short.
        if (position > bytes_.size())
            fail(std::string(what) + " lies outside the archive");
        position_ = std::size_t(position);
    }
    std::uint64_t read(int width, const char* what)
    {
        // Comparing against the bytes left, with position_ never past the end, cannot overflow the
        // way position_ + width could.
        if (bytes_.size() - position_ < std::size_t(width))
            fail(std::string(what) + " is cut short");
        std::uint64_t value = 0;
        // Assembles the value from the highest byte down, so bytes 0x34 0x12 read with width 2
        // give 0x1234.
        for (int i = width - 1; i >= 0; --i)
            value = (value << 8) | bytes_[position_ + std::size_t(i)];
        position_ += std::size_t(width);
        return value;
    }
    std::span<const std::uint8_t> take(std::uint64_t count, const char* what)
    {
        if (count > bytes_.size() - position_)
            fail(std::string(what) + " is cut short");
        const auto piece = bytes_.subspan(position_, std::size_t(count));
        position_ += std::size_t(count);
        return piece;
    }
    std::size_t position() const { return position_; }
    [[noreturn]] void fail(const std::string& why) const
    {
        throw EngineError(EngineError::Kind::BadModel, label_ + ": damaged zip archive: " + why);
    }

private:
    std::span<const std::uint8_t> bytes_;
    const std::string& label_;
    std::size_t position_ = 0;
};

std::size_t findEndRecord(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < kEndRecordSize)
        return std::string::npos;
    // With a 100-byte archive, lowest is 0 and the scan runs from offset 78 down to 0, stopping at
    // the occurrence nearest the end.
    const std::size_t lowest = bytes.size() > kEndRecordSize + kMaxComment ? bytes.size() - kEndRecordSize - kMaxComment : 0;
    for (std::size_t at = bytes.size() - kEndRecordSize + 1; at-- > lowest;) {
        // The end-of-directory signature's bytes in little-endian order.
        if (bytes[at] == 0x50 && bytes[at + 1] == 0x4b && bytes[at + 2] == 0x05 && bytes[at + 3] == 0x06)
            return at;
    }
    return std::string::npos;
}

}  // namespace

ZipReader::ZipReader(std::span<const std::uint8_t> archive, std::string label)
{
    Cursor in(archive, label);
    const std::size_t end = findEndRecord(archive);
    if (end == std::string::npos)
        in.fail("no end-of-directory record (the file is truncated or not a zip)");
    // Skips the 4-byte signature.
    in.seek(end + 4, "the end record");
    in.read(2, "the end record");  // disk number
    in.read(2, "the end record");  // disk with the directory
    in.read(2, "the end record");  // entries on this disk
    std::uint64_t count = in.read(2, "the end record");
    std::uint64_t directorySize = in.read(4, "the end record");
    std::uint64_t directoryOffset = in.read(4, "the end record");

    // Saturated 16- or 32-bit fields mean that the real values live in the zip64 end record.
    if (count == 0xffff || directorySize == 0xffffffff || directoryOffset == 0xffffffff) {
        if (end < 20)
            in.fail("a zip64 archive without its locator");
        // The 20-byte zip64 locator sits right before the end record and holds its signature, a
        // disk number, the zip64 record's offset and a disk count.
        in.seek(end - 20, "the zip64 locator");
        if (in.read(4, "the zip64 locator") != kZip64Locator)
            in.fail("a zip64 archive without its locator");
        in.read(4, "the zip64 locator");
        const std::uint64_t recordOffset = in.read(8, "the zip64 locator");
        in.seek(recordOffset, "the zip64 end record");
        if (in.read(4, "the zip64 end record") != kZip64EndOfDirectory)
            in.fail("the zip64 end record is missing");
        in.take(8 + 2 + 2 + 4 + 4 + 8, "the zip64 end record");  // size, versions, disks, entries on disk
        count = in.read(8, "the zip64 end record");
        directorySize = in.read(8, "the zip64 end record");
        directoryOffset = in.read(8, "the zip64 end record");
    }
    // Written as subtractions so that a huge offset plus size cannot wrap past the check.
    if (directoryOffset > archive.size() || directorySize > archive.size() - directoryOffset)
        in.fail("the central directory lies outside the archive");
    // Every directory entry takes at least 46 bytes.
    if (count > directorySize / 46)
        in.fail("the central directory claims more entries than it holds");

    in.seek(directoryOffset, "the central directory");
    // The reservation is bounded by the 46-byte check just above.
    entries_.reserve(std::size_t(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        if (in.read(4, "a directory entry") != kDirectoryEntry)
            in.fail("a directory entry has a bad signature");
        in.read(2, "a directory entry");  // made by
        in.read(2, "a directory entry");  // needed
        const auto flags = in.read(2, "a directory entry");
        const auto method = in.read(2, "a directory entry");
        in.read(4, "a directory entry");  // time, date
        in.read(4, "a directory entry");  // crc
        std::uint64_t compressed = in.read(4, "a directory entry");
        std::uint64_t size = in.read(4, "a directory entry");
        const auto nameLength = in.read(2, "a directory entry");
        const auto extraLength = in.read(2, "a directory entry");
        const auto commentLength = in.read(2, "a directory entry");
        in.read(2, "a directory entry");  // disk
        in.read(2, "a directory entry");  // internal attributes
        in.read(4, "a directory entry");  // external attributes
        std::uint64_t localOffset = in.read(4, "a directory entry");
        const auto nameBytes = in.take(nameLength, "an entry name");
        std::string name(nameBytes.begin(), nameBytes.end());

        const auto extra = in.take(extraLength, "an entry's extra field");
        Cursor extras(extra, label);
        // Walks the extra field's id-and-length blocks; a trailing fragment under 4 bytes is
        // ignored, and a block longer than what remains throws.
        while (extra.size() - extras.position() >= 4) {
            const auto id = extras.read(2, "an extra field");
            const auto length = extras.read(2, "an extra field");
            auto field = extras.take(length, "an extra field");
            // Only the zip64 block, id 1, is read.
            if (id != 0x0001)
                continue;
            Cursor zip64(field, label);
            // The zip64 block holds only the saturated values, in the order size, compressed size,
            // local offset, so each read depends on the ones before it.
            if (size == 0xffffffff)
                size = zip64.read(8, "the zip64 sizes");
            if (compressed == 0xffffffff)
                compressed = zip64.read(8, "the zip64 sizes");
            if (localOffset == 0xffffffff)
                localOffset = zip64.read(8, "the zip64 offset");
        }
        in.take(commentLength, "an entry comment");

        if (method != 0)
            in.fail("member " + name + " is compressed (method " + std::to_string(method) + "); checkpoints store members uncompressed");
        if (flags & 0x1)
            in.fail("member " + name + " is encrypted");
        // A stored member's two sizes must agree, since the span below is cut by size alone.
        if (compressed != size)
            in.fail("member " + name + " has differing stored and real sizes");

        // The data follow the member's local header, whose own name and
        // extra lengths may differ from the directory's.
        const std::size_t resume = in.position();
        // Jumps to the local header, then returns to resume for the next directory entry.
        in.seek(localOffset, ("the local header of " + name).c_str());
        if (in.read(4, "a local header") != kLocalHeader)
            in.fail("the local header of " + name + " has a bad signature");
        // Skips the version, flags, method, time, date, CRC and both sizes, 22 bytes in all, to
        // reach the name and extra lengths.
        in.take(22, "a local header");
        const auto localName = in.read(2, "a local header");
        const auto localExtra = in.read(2, "a local header");
        in.take(localName + localExtra, "a local header");
        const std::size_t dataStart = in.position();
        if (size > archive.size() - dataStart)
            in.fail("member " + name + " runs past the end of the archive");
        // The data stay in the archive; the entry only points at them.
        entries_.push_back(Entry{std::move(name), archive.subspan(dataStart, std::size_t(size))});
        in.seek(resume, "the central directory");
    }
}

// A linear search; among duplicate names the first entry in directory order wins, and nullptr
// means there is no such member.
const ZipReader::Entry* ZipReader::find(std::string_view name) const
{
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; });
    return it == entries_.end() ? nullptr : &*it;
}

}  // namespace wendle::parakeet
