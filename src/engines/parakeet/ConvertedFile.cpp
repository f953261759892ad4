/*
 * Writes and reads the converted model format. ConvertedFileWriter appends each tensor's quantised
 * rows at a 64-byte boundary while building the index in memory; finish() writes the index and a
 * footer with its CRC-32 and "DONE", syncs the file and renames it into place. ConvertedFile::open
 * maps the file, checks magic, footer, bounds and checksum, then parses each index entry into a
 * whisper::Tensor pointing into the mapping. Integers are little-endian throughout, written by
 * append and read back by IndexReader.
 */
#include "engines/parakeet/ConvertedFile.h"

#include "engines/parakeet/Checkpoint.h"
#include "engines/parakeet/EngineError.h"

#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace wendle::parakeet {

namespace {

constexpr char kMagic[8] = {'W', 'P', 'K', 'T', 'v', '0', '0', '1'};
constexpr char kDone[4] = {'D', 'O', 'N', 'E'};
// Footer: index offset, index size, CRC-32, then "DONE" at byte 20, 24 bytes in all.
constexpr std::size_t kFooterSize = 8 + 8 + 4 + 4;
constexpr std::size_t kAlignment = 64;

// Little-endian, low byte first, truncated to width bytes: 0x0102 at width 4 becomes 02 01 00 00.
void append(std::string& out, std::uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        out.push_back(char((value >> (8 * i)) & 0xff));
}

void appendText(std::string& out, const std::string& text)
{
    // A 4-byte length, then the raw bytes with no terminator.
    append(out, text.size(), 4);
    out += text;
}

// Reads the little-endian integers and length-prefixed texts that append and appendText write,
// throwing BadModel with the path before any read past the end. It keeps a reference to the path,
// which must outlive it.
class IndexReader {
public:
    IndexReader(std::span<const std::uint8_t> bytes, const std::string& path) : bytes_(bytes), path_(path) {}
    std::uint64_t read(int width)
    {
        // Checked against the remaining size so that no sum can overflow; position_ never passes
        // the size.
        if (bytes_.size() - position_ < std::size_t(width))
            fail("its index is cut short");
        std::uint64_t value = 0;
        // Starting from the highest byte undoes append's order: 02 01 00 00 reads back as 0x0102.
        for (int i = width - 1; i >= 0; --i)
            value = (value << 8) | bytes_[position_ + std::size_t(i)];
        position_ += std::size_t(width);
        return value;
    }
    std::string text()
    {
        const auto size = read(4);
        // Compared with what remains rather than added to position_, so a huge damaged length
        // cannot wrap.
        if (size > bytes_.size() - position_)
            fail("its index is cut short");
        std::string out(reinterpret_cast<const char*>(bytes_.data() + position_), std::size_t(size));
        position_ += std::size_t(size);
        return out;
    }
    [[noreturn]] void fail(const std::string& why) const
    {
        throw EngineError(EngineError::Kind::BadModel, path_ + ": damaged converted model: " + why);
    }

private:
    std::span<const std::uint8_t> bytes_;
    const std::string& path_;
    std::size_t position_ = 0;
};

}  // namespace

ConvertedFileWriter::ConvertedFileWriter(std::string path) : path_(std::move(path))
{
    file_ = std::fopen((path_ + ".partial").c_str(), "wb");
    if (!file_)
        throw EngineError(EngineError::Kind::Io, "cannot write " + path_ + ".partial: " + std::strerror(errno));
    // The magic is the first write, so position_ is 8 before any tensor and no tensor offset is
    // below 8.
    write(kMagic, sizeof kMagic);
}

ConvertedFileWriter::~ConvertedFileWriter()
{
    if (file_)
        std::fclose(file_);
    // Without a successful finish() the partial file is removed, on a throw as well as on early
    // destruction.
    if (!finished_)
        std::remove((path_ + ".partial").c_str());
}

void ConvertedFileWriter::write(const void* data, std::size_t size)
{
    if (size && std::fwrite(data, 1, size, file_) != size)
        throw EngineError(EngineError::Kind::Io, "cannot write " + path_ + ".partial (disk full?)");
    // position_ equals the file offset because the file is only ever appended to from its start.
    position_ += size;
}

void ConvertedFileWriter::add(const std::string& name, const std::vector<std::int64_t>& shape,
                              const std::vector<float>& values, whisper::TensorType type)
{
    if (shape.size() > 4)
        throw EngineError(EngineError::Kind::InvalidArgument, name + ": more than four dimensions");
    // The row is the innermost extent; a scalar has an empty shape and counts as rows of 1.
    const std::size_t row = shape.empty() ? 1 : std::size_t(shape.back());
    // If blockElements gave 32, a row of 1000 would leave 8 over and be stored as F16.
    if (row % std::size_t(whisper::blockElements(type)) != 0)
        type = whisper::TensorType::F16;  // rows too short for a block type stay in half floats
    // Example: at position 200, 200 % 64 = 8, so 56 zero bytes go out and the tensor starts at
    // 256; an aligned position gives (64 - 0) % 64 = 0.
    const std::size_t padding = (kAlignment - position_ % kAlignment) % kAlignment;
    static const char zeros[kAlignment] = {};
    write(zeros, padding);
    const std::uint64_t offset = position_;
    // A zero innermost extent gives no rows and an empty payload.
    const std::size_t rows = row ? values.size() / row : 0;
    std::vector<std::uint8_t> packed(whisper::rowBytes(type, row) * rows);
    for (std::size_t r = 0; r < rows; ++r)
        whisper::quantize(type, values.data() + r * row, packed.data() + r * whisper::rowBytes(type, row), row);
    write(packed.data(), packed.size());

    // Each entry: name, type id, rank, the extents outermost first, offset and byte size; at least
    // 4 + 4 + 4 + 8 + 8 = 28 bytes, the bound open uses against the tensor count.
    appendText(index_, name);
    append(index_, std::uint32_t(type), 4);
    append(index_, shape.size(), 4);
    for (const auto extent : shape)
        append(index_, std::uint64_t(extent), 8);
    append(index_, offset, 8);
    append(index_, packed.size(), 8);
    ++tensorCount_;
}

void ConvertedFileWriter::finish(const std::string& configYaml, const std::string& tokenizer)
{
    std::string index;
    // Configuration and tokenizer go ahead of the count and the entries already gathered in
    // index_.
    appendText(index, configYaml);
    appendText(index, tokenizer);
    append(index, tensorCount_, 4);
    index += index_;
    // The index starts where the last tensor ended and is not padded.
    const std::uint64_t indexOffset = position_;
    write(index.data(), index.size());
    std::string footer;
    append(footer, indexOffset, 8);
    append(footer, index.size(), 8);
    append(footer, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(index.data()), uInt(index.size()))), 4);
    footer.append(kDone, sizeof kDone);
    write(footer.data(), footer.size());
    // Data is flushed and synced before the rename, so the final name only ever points at a
    // complete file; finished_ is set only after the rename, so a failed rename still removes the
    // partial file.
    if (std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0)
        throw EngineError(EngineError::Kind::Io, "cannot write " + path_ + ".partial (disk full?)");
    std::fclose(file_);
    file_ = nullptr;
    std::error_code error;
    std::filesystem::rename(path_ + ".partial", path_, error);
    if (error)
        throw EngineError(EngineError::Kind::Io, "cannot rename " + path_ + ".partial: " + error.message());
    finished_ = true;
}

std::shared_ptr<const ConvertedFile> ConvertedFile::open(const std::string& path)
{
    // Built with new because the constructor is private, which make_shared cannot reach.
    std::shared_ptr<ConvertedFile> model(new ConvertedFile());
    model->file_ = std::make_unique<MappedFile>(path);
    const auto bytes = model->file_->bytes();
    IndexReader whole(bytes, path);
    // The smallest possible file is the 8-byte magic plus the 24-byte footer, 32 bytes.
    if (bytes.size() < sizeof kMagic + kFooterSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        whole.fail("it is not a converted model file");
    const auto footer = bytes.subspan(bytes.size() - kFooterSize);
    if (std::memcmp(footer.data() + 20, kDone, 4) != 0)
        whole.fail("it was not written to the end");
    IndexReader tail(footer, path);
    const std::uint64_t indexOffset = tail.read(8);
    const std::uint64_t indexSize = tail.read(8);
    const auto crc = std::uint32_t(tail.read(4));
    const std::uint64_t dataEnd = bytes.size() - kFooterSize;
    // The index must begin after the magic and end exactly where the footer begins.
    if (indexOffset < sizeof kMagic || indexOffset > dataEnd || indexSize != dataEnd - indexOffset)
        whole.fail("its footer points outside the file");
    const auto index = bytes.subspan(std::size_t(indexOffset), std::size_t(indexSize));
    if (std::uint32_t(crc32(0, index.data(), uInt(index.size()))) != crc)
        whole.fail("its index checksum does not match");

    IndexReader in(index, path);
    model->configYaml_ = in.text();
    model->tokenizer_ = in.text();
    model->config_ = parseModelConfig(model->configYaml_, path);
    const auto count = in.read(4);
    // Every entry takes at least 28 bytes, so a 280-byte index can claim at most 10 tensors;
    // checked before reserve so a damaged count cannot ask for a huge reservation.
    if (count > index.size() / 28)
        in.fail("its index claims more tensors than it holds");
    model->tensors_.reserve(std::size_t(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        whisper::Tensor t;
        t.name = in.text();
        const auto type = whisper::tensorTypeFromId(std::int32_t(in.read(4)));
        if (!type)
            in.fail("tensor " + t.name + " has an unknown type");
        t.type = *type;
        const auto rank = in.read(4);
        if (rank > 4)
            in.fail("tensor " + t.name + " has more than four dimensions");
        for (std::uint64_t d = 0; d < rank; ++d) {
            const auto extent = in.read(8);
            if (extent > (std::uint64_t(1) << 32))
                in.fail("tensor " + t.name + " has an impossible extent");
            // Extents are stored outermost first but ne holds them innermost first: {rows,
            // columns} lands as ne[0] = columns, ne[1] = rows.
            t.ne[std::size_t(rank - 1 - d)] = std::int64_t(extent);
        }
        const auto offset = in.read(8);
        const auto size = in.read(8);
        // The row must split into whole blocks, the byte size must equal rows times bytes per row,
        // and the data must lie between the magic and the index; size is checked against
        // indexOffset - offset so that offset + size cannot overflow.
        if (t.rowLength() % whisper::blockElements(t.type) != 0 ||
            std::uint64_t(t.rows()) * t.bytesPerRow() != size || offset < sizeof kMagic || offset > indexOffset ||
            size > indexOffset - offset)
            in.fail("tensor " + t.name + " lies outside its data");
        if (offset % kAlignment != 0)
            in.fail("tensor " + t.name + " is not aligned");
        t.data = bytes.data() + offset;
        // f32 tensors are used straight from the mapping: the system reads
        // their pages in as they are used and may drop them again, and the
        // model takes no memory of its own.
        if (t.type == whisper::TensorType::F32)
            t.values = {reinterpret_cast<const float*>(t.data), std::size_t(t.elements())};
        model->tensors_.push_back(std::move(t));
    }
    return model;
}

const whisper::Tensor* ConvertedFile::find(const std::string& name) const
{
    // Linear search; the first tensor with the name wins.
    const auto it = std::find_if(tensors_.begin(), tensors_.end(), [&](const whisper::Tensor& t) { return t.name == name; });
    return it == tensors_.end() ? nullptr : &*it;
}

const whisper::Tensor& ConvertedFile::tensor(const std::string& name, const std::vector<std::int64_t>& shape) const
{
    const whisper::Tensor* t = find(name);
    if (!t)
        throw EngineError(EngineError::Kind::BadModel, path() + ": tensor " + name + ": missing from the converted model");
    // The requested shape is reversed into ne's innermost-first order and padded with 1, so {1024,
    // 80} compares as {80, 1024, 1, 1}.
    std::array<std::int64_t, 4> ne{1, 1, 1, 1};
    for (std::size_t d = 0; d < shape.size(); ++d)
        ne[shape.size() - 1 - d] = shape[d];
    if (ne != t->ne || shape.size() > 4) {
        std::vector<std::int64_t> stored;
        // The stored extents are listed outermost first, all four of them, padding ones included.
        for (std::size_t d = 4; d-- > 0;)
            stored.push_back(t->ne[d]);
        throw EngineError(EngineError::Kind::BadModel, path() + ": tensor " + name + ": has extents " +
                                                           shapeText(stored) + " where the configuration gives " +
                                                           shapeText(shape));
    }
    return *t;
}

}  // namespace wendle::parakeet
