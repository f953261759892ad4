/*
 * Builds test fixtures for the parakeet engine: PyTorch-style checkpoint zips, `.nemo` tar
 * archives and small trained SentencePiece tokenizers. `pickleStateDictionary` emits a protocol-2
 * pickle of an OrderedDict whose tensors point at storages keyed "0", "1", …, and `storageBytes`
 * encodes each storage's values. `ZipWriter` lays those out as stored, 64-byte-aligned members
 * with zip64 records. `torchZip` assembles everything in memory, while `StreamingTorchZip` writes
 * storages to disk one at a time and keeps only names, shapes and types until `finish` writes the
 * pickle. `writeNemo` tars the pieces, optionally streaming a checkpoint file in.
 */
#include "CheckpointWriter.h"

#include "engines/whisper/TensorType.h"

#include <archive.h>
#include <archive_entry.h>
#include <sentencepiece_trainer.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>

namespace wendle::parakeet::test {

namespace {

// Accumulates pickle opcodes in out_ and numbers memo slots in memo_, which rises by one on every
// put, so calls must come in exactly the order the pickle is to be read.
class Pickle {
public:
    void op(char c) { out_.push_back(c); }
    void raw(const void* p, std::size_t n) { out_.append(static_cast<const char*>(p), n); }
    void u8(std::uint32_t v) { out_.push_back(char(v)); }
    void u32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out_.push_back(char((v >> (8 * i)) & 0xff));
    }
    // GLOBAL opcode: module and name, each newline-terminated, then memoised like any pushed
    // object.
    void global(const std::string& module, const std::string& name)
    {
        op('c');
        out_ += module + "\n" + name + "\n";
        put();
    }
    // BINUNICODE: a 4-byte little-endian length, then the bytes as given, with no re-encoding.
    void text(const std::string& s)
    {
        op('X');
        u32(std::uint32_t(s.size()));
        out_ += s;
        put();
    }
    // Picks the shortest integer opcode: 200 takes BININT1 (2 bytes), 1000 takes BININT2, -5 or
    // 100000 take the signed 4-byte BININT, and anything past 32 bits takes LONG1 with an 8-byte
    // two's-complement body.
    void integer(std::int64_t v)
    {
        if (v >= 0 && v < 256) {
            op('K');
            u8(std::uint32_t(v));
        } else if (v >= 0 && v < 65536) {
            op('M');
            u8(std::uint32_t(v & 0xff));
            u8(std::uint32_t(v >> 8));
        } else if (v >= INT32_MIN && v <= INT32_MAX) {
            op('J');
            u32(std::uint32_t(std::int32_t(v)));
        } else {
            op(char(0x8a));
            u8(8);
            for (int i = 0; i < 8; ++i)
                out_.push_back(char((std::uint64_t(v) >> (8 * i)) & 0xff));
        }
    }
    // A rank-0 shape becomes the empty tuple; one to three values use the TUPLE1..TUPLE3 opcodes
    // (0x84 plus the count), so no MARK is needed.
    void tuple(const std::vector<std::int64_t>& values)
    {
        if (values.empty()) {
            op(')');
            return;
        }
        // Four or more values need MARK … TUPLE instead.
        const bool mark = values.size() > 3;
        if (mark)
            op('(');
        for (const auto v : values)
            integer(v);
        if (mark)
            op('t');
        else
            op(char(0x84 + values.size()));
        put();
    }
    // BINPUT / LONG_BINPUT of the top value, as the pickler memoises.
    void put()
    {
        if (memo_ < 256) {
            op('q');
            u8(memo_);
        } else {
            op('r');
            u32(memo_);
        }
        ++memo_;
    }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
    std::uint32_t memo_ = 0;
};

// Maps the element type to the torch storage class named in each persistent id; an out-of-range
// enum value falls back to float.
const char* storageName(StoredTensor::Type type)
{
    switch (type) {
    case StoredTensor::Type::F32:
        return "FloatStorage";
    case StoredTensor::Type::F16:
        return "HalfStorage";
    case StoredTensor::Type::BF16:
        return "BFloat16Storage";
    case StoredTensor::Type::I64:
        return "LongStorage";
    }
    return "FloatStorage";
}

// Row-major strides: shape {2,3,4} gives {12,4,1}, since each stride is the product of all later
// extents. An empty shape gives no strides.
std::vector<std::int64_t> contiguousStrides(const std::vector<std::int64_t>& shape)
{
    std::vector<std::int64_t> strides(shape.size(), 1);
    for (std::size_t d = shape.size(); d-- > 1;)
        strides[d - 1] = strides[d] * shape[d];
    return strides;
}

// Appends the low `width` bytes of v, least significant first, as every zip field needs.
void le(std::string& out, std::uint64_t v, int width)
{
    for (int i = 0; i < width; ++i)
        out.push_back(char((v >> (8 * i)) & 0xff));
}

}  // namespace

// Serialises the dictionary as torch.save would: each value is _rebuild_tensor_v2(persistent
// storage, offset 0, shape, strides, False, OrderedDict()). Storage keys are the tensor's index as
// text, matching the data/<index> members written beside the pickle.
std::string pickleStateDictionary(const StateDictionary& tensors)
{
    Pickle p;
    // PROTO 2.
    p.op(char(0x80));
    p.u8(2);
    // GLOBAL OrderedDict, then EMPTY_TUPLE and REDUCE, calls OrderedDict() to make the empty outer
    // dictionary.
    p.global("collections", "OrderedDict");
    p.op(')');
    p.op('R');
    p.put();
    // MARK opens the run of key/value pairs that SETITEMS closes after the loop.
    p.op('(');
    for (std::size_t i = 0; i < tensors.size(); ++i) {
        const auto& [name, tensor] = tensors[i];
        p.text(name);
        p.global("torch._utils", "_rebuild_tensor_v2");
        p.op('(');
        // The storage's persistent id: ('storage', type, key, location, numel).
        p.op('(');
        p.text("storage");
        p.global("torch", storageName(tensor.type));
        p.text(std::to_string(i));
        p.text("cpu");
        // With no values the element count comes from the shape, e.g. {2,3} gives 6; otherwise the
        // stored value count is used.
        std::int64_t elements = 1;
        for (const auto extent : tensor.shape)
            elements *= extent;
        p.integer(tensor.values.empty() ? elements : std::int64_t(tensor.values.size()));
        p.op('t');
        p.put();
        // BINPERSID replaces the id tuple with the storage, then the storage offset of 0 is
        // pushed.
        p.op('Q');
        p.integer(0);
        p.tuple(tensor.shape);
        p.tuple(contiguousStrides(tensor.shape));
        p.op(char(0x89));  // requires_grad False
        // The empty OrderedDict is the backward-hooks argument of _rebuild_tensor_v2.
        p.global("collections", "OrderedDict");
        p.op(')');
        p.op('R');
        p.put();
        p.op('t');
        p.put();
        p.op('R');
        p.put();
    }
    p.op('u');
    // state_dict's _metadata attribute, set through BUILD.
    p.op('}');
    p.put();
    p.text("_metadata");
    p.global("collections", "OrderedDict");
    p.op(')');
    p.op('R');
    p.put();
    // Builds {"": {"version": 1}} inside the OrderedDict. The three SETITEMs close, innermost
    // first, the version dict, the "" entry and the "_metadata" entry; BUILD then sets that state
    // on the outer dictionary.
    p.text("");
    p.op('}');
    p.put();
    p.text("version");
    p.integer(1);
    p.op('s');
    p.op('s');
    p.op('s');
    p.op('b');
    p.op('.');
    return p.take();
}

// Encodes the values in the host's byte order, one element each: F32 as raw bits, F16 through
// floatToHalf, BF16 as the float's top 16 bits, and I64 as the value converted to an integer.
std::string storageBytes(const StoredTensor& tensor)
{
    std::string out;
    for (const float v : tensor.values) {
        switch (tensor.type) {
        case StoredTensor::Type::F32:
            out.append(reinterpret_cast<const char*>(&v), 4);
            break;
        case StoredTensor::Type::F16: {
            const std::uint16_t h = whisper::floatToHalf(v);
            out.append(reinterpret_cast<const char*>(&h), 2);
            break;
        }
        case StoredTensor::Type::BF16: {
            // Dropping the low 16 bits truncates rather than rounds: 1.0f (0x3f800000) becomes
            // 0x3f80.
            std::uint32_t bits;
            std::memcpy(&bits, &v, 4);
            const auto b = std::uint16_t(bits >> 16);
            out.append(reinterpret_cast<const char*>(&b), 2);
            break;
        }
        case StoredTensor::Type::I64: {
            // The conversion discards any fraction, so 3.9f is stored as 3.
            const auto i = std::int64_t(v);
            out.append(reinterpret_cast<const char*>(&i), 8);
            break;
        }
        }
    }
    return out;
}

namespace {

// Zip's 32-bit sentinel: a field holding it means the real value is in the zip64 extra field.
constexpr std::uint64_t kZip32Max = 0xffffffff;

// Stored members with 64-byte aligned data, then the central directory.
class ZipWriter {
public:
    ZipWriter(std::ostream& out, ZipLayout layout) : out_(out), layout_(layout) {}

    void add(const std::string& name, const std::string& data)
    {
        // Stored members carry the CRC-32 of their exact bytes, computed here in one pass.
        header(name, data.size(), std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()))));
        write(data);
    }

    // A member of `size` zero bytes left as a hole in the file: a member
    // past 4 GiB costs no disk.
    void addZeros(const std::string& name, std::uint64_t size)
    {
        header(name, size, zerosCrc(size));
        out_.seekp(std::streamoff(size), std::ios::cur);
        written_ += size;
    }

    // Writes the central directory, then a zip64 end record (44 bytes follow its size field), its
    // locator pointing back at it with one disk, and the classic end record.
    void finish()
    {
        const std::uint64_t directoryOffset = written_;
        write(directory_);
        std::string tail;
        // PyTorch's writer always closes with the zip64 end records; the
        // classic record then holds what fits in it.
        const bool forced = layout_ == ZipLayout::Zip64Everywhere;
        const std::uint64_t recordOffset = written_;
        le(tail, 0x06064b50, 4);
        le(tail, 44, 8);
        le(tail, 45, 2);
        le(tail, 45, 2);
        le(tail, 0, 4);
        le(tail, 0, 4);
        le(tail, count_, 8);
        le(tail, count_, 8);
        le(tail, directory_.size(), 8);
        le(tail, directoryOffset, 8);
        le(tail, 0x07064b50, 4);
        le(tail, 0, 4);
        le(tail, recordOffset, 8);
        le(tail, 1, 4);
        le(tail, 0x06054b50, 4);
        le(tail, 0, 2);
        le(tail, 0, 2);
        // Under Zip64Everywhere the classic record holds only sentinels, so a reader has to follow
        // the locator; otherwise counts and offsets are clamped to what fits.
        le(tail, forced ? 0xffff : std::min<std::uint64_t>(count_, 0xffff), 2);
        le(tail, forced ? 0xffff : std::min<std::uint64_t>(count_, 0xffff), 2);
        le(tail, forced ? kZip32Max : std::min<std::uint64_t>(directory_.size(), kZip32Max), 4);
        le(tail, forced ? kZip32Max : std::min<std::uint64_t>(directoryOffset, kZip32Max), 4);
        le(tail, 0, 2);
        write(tail);
    }

private:
    // The local header (with the padding field that aligns the data to 64
    // bytes) and the member's directory entry.
    void header(const std::string& name, std::uint64_t size, std::uint32_t crc)
    {
        const std::uint64_t offset = written_;
        // As PyTorch's writer: sizes or an offset past 32 bits go into a zip64
        // field, in the local header as in the directory, the rest stay put.
        const bool bigSize = size >= kZip32Max;
        const bool bigOffset = offset >= kZip32Max;
        std::string zip64;
        if (bigSize) {
            le(zip64, size, 8);
            le(zip64, size, 8);
        }
        if (bigOffset)
            le(zip64, offset, 8);
        // The extra field's 4-byte header (id and length) plus its 8-byte values; zero when
        // nothing overflows.
        const std::size_t zip64Field = zip64.empty() ? 0 : 4 + zip64.size();

        std::string local;
        // 30 bytes of fixed local header, the name, the zip64 field and the 4-byte header of the
        // padding field. With offset 0 and a 16-character name, dataStart is 50, so padding is 14
        // and the data begins at 64.
        const std::size_t dataStart = offset + 30 + name.size() + zip64Field + 4;
        const std::size_t padding = (64 - dataStart % 64) % 64;
        le(local, 0x04034b50, 4);
        // Fields in order: signature, version needed, flags, method 0 (stored), a zero time and
        // date, CRC, both sizes, name length and extra length.
        le(local, zip64Field ? 45 : 0, 2);  // version needed: stored members need none
        le(local, 0, 2);
        le(local, 0, 2);
        le(local, 0, 4);
        le(local, crc, 4);
        le(local, bigSize ? kZip32Max : size, 4);
        le(local, bigSize ? kZip32Max : size, 4);
        le(local, name.size(), 2);
        le(local, zip64Field + 4 + padding, 2);
        local += name;
        if (zip64Field) {
            le(local, 0x0001, 2);
            le(local, zip64.size(), 2);
            local += zip64;
        }
        local += "FB";  // PyTorch's padding field, filled with 'Z'
        le(local, padding, 2);
        local.append(padding, 'Z');
        write(local);

        // The directory: the real offset where it fits (PyTorch), or every
        // offset in a zip64 field (the other layout the reader meets).
        std::string central64 = zip64;
        bool offsetIn64 = bigOffset;
        // Zip64Everywhere moves even a small offset into the extra field and leaves the sentinel
        // in the 32-bit slot.
        if (layout_ == ZipLayout::Zip64Everywhere && !bigOffset) {
            le(central64, offset, 8);
            offsetIn64 = true;
        }
        le(directory_, 0x02014b50, 4);
        le(directory_, central64.empty() ? 0 : 45, 2);
        le(directory_, central64.empty() ? 0 : 45, 2);
        le(directory_, 0, 2);
        le(directory_, 0, 2);
        le(directory_, 0, 4);
        le(directory_, crc, 4);
        le(directory_, bigSize ? kZip32Max : size, 4);
        le(directory_, bigSize ? kZip32Max : size, 4);
        le(directory_, name.size(), 2);
        le(directory_, central64.empty() ? 0 : 4 + central64.size(), 2);
        le(directory_, 0, 2);
        le(directory_, 0, 2);
        le(directory_, 0, 2);
        le(directory_, 0, 4);
        // The local header's offset, or the sentinel when it lives in the extra field.
        le(directory_, offsetIn64 ? kZip32Max : offset, 4);
        directory_ += name;
        if (!central64.empty()) {
            le(directory_, 0x0001, 2);
            le(directory_, central64.size(), 2);
            directory_ += central64;
        }
        ++count_;
    }

    // The CRC of `size` zero bytes, by combining the CRCs of doubling runs.
    static std::uint32_t zerosCrc(std::uint64_t size)
    {
        // Combining CRCs in doubling runs handles sizes past 4 GiB without reading zeros. For 3
        // MiB + 5 bytes: the CRC of 5 zeros, then bits of 3 add a 1 MiB run and a 2 MiB run. Since
        // every byte is zero, the order of the pieces does not change the result. A size of 0
        // gives 0.
        const std::string block(1 << 20, '\0');
        uLong run = crc32(0, reinterpret_cast<const Bytef*>(block.data()), uInt(block.size()));
        std::uint64_t runLength = block.size();
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(block.data()), uInt(size % block.size()));
        for (std::uint64_t left = size / block.size(); left > 0; left >>= 1) {
            if (left & 1)
                crc = crc32_combine64(crc, run, z_off64_t(runLength));
            run = crc32_combine64(run, run, z_off64_t(runLength));
            runLength *= 2;
        }
        return std::uint32_t(crc);
    }

    void write(const std::string& bytes)
    {
        out_.write(bytes.data(), std::streamsize(bytes.size()));
        written_ += bytes.size();
    }

    std::ostream& out_;
    ZipLayout layout_;
    std::uint64_t written_ = 0;
    std::uint64_t count_ = 0;
    std::string directory_;
};

}  // namespace

// Zips the members in the given order into memory, offsets counted from the start of the string.
std::string zipOf(const std::vector<std::pair<std::string, std::string>>& members, ZipLayout layout)
{
    std::ostringstream out;
    ZipWriter zip(out, layout);
    for (const auto& [name, data] : members)
        zip.add(name, data);
    zip.finish();
    return out.str();
}

namespace {

// The records torch.save writes beside the pickle and the storages: before
// the storages, and after them.
const std::vector<std::pair<std::string, std::string>>& leadingRecords()
{
    static const std::vector<std::pair<std::string, std::string>> records = {
        {".format_version", "1"}, {".storage_alignment", "64"}, {"byteorder", "little"}};
    return records;
}

const std::vector<std::pair<std::string, std::string>>& trailingRecords()
{
    static const std::vector<std::pair<std::string, std::string>> records = {
        {"version", "3\n"}, {".data/serialization_id", "1468003742176839181900000007000000000"}};
    return records;
}

}  // namespace

// Holds the open file and the ZipWriter writing to it, plus one outline per storage already
// written, in storage order.
struct StreamingTorchZip::State {
    std::ofstream file;
    std::string folder;
    std::unique_ptr<ZipWriter> zip;
    StateDictionary shapes;  // names, shapes and types; values left empty
};

// The leading records go out at once so that storages follow them on disk. A failure to open the
// file is reported only when finish checks the stream.
StreamingTorchZip::StreamingTorchZip(const std::string& path, std::string folder) : state_(std::make_unique<State>())
{
    state_->file.open(path, std::ios::binary | std::ios::trunc);
    state_->folder = std::move(folder);
    state_->zip = std::make_unique<ZipWriter>(state_->file, ZipLayout::Torch);
    for (const auto& [name, data] : leadingRecords())
        state_->zip->add(state_->folder + "/" + name, data);
}

StreamingTorchZip::~StreamingTorchZip() = default;

namespace {

StoredTensor outlineOf(const StoredTensor& tensor)
{
    StoredTensor outline;  // no values: the pickle takes the storage's length from the shape
    outline.shape = tensor.shape;
    outline.type = tensor.type;
    return outline;
}

}  // namespace

// The member's index is the count of storages already written, so it equals the key the pickle
// will give this tensor.
void StreamingTorchZip::add(const std::string& name, const StoredTensor& tensor)
{
    state_->zip->add(state_->folder + "/data/" + std::to_string(state_->shapes.size()), storageBytes(tensor));
    state_->shapes.emplace_back(name, outlineOf(tensor));
}

// Reserves a storage of zeros sized from the outline: a {1024,1024,1024} F32 outline takes 4 GiB,
// written as a hole.
void StreamingTorchZip::addZeros(const std::string& name, const StoredTensor& outline)
{
    std::uint64_t elements = 1;
    for (const auto extent : outline.shape)
        elements *= std::uint64_t(extent);
    // F16 and BF16 both take 2 bytes.
    const std::uint64_t width = outline.type == StoredTensor::Type::F32   ? 4
                                : outline.type == StoredTensor::Type::I64 ? 8
                                                                          : 2;
    state_->zip->addZeros(state_->folder + "/data/" + std::to_string(state_->shapes.size()), elements * width);
    state_->shapes.emplace_back(name, outlineOf(outline));
}

// Must be called once, after every add, since the pickle lists all stored tensors; here it comes
// after the storages, unlike in torchZip.
void StreamingTorchZip::finish()
{
    state_->zip->add(state_->folder + "/data.pkl", pickleStateDictionary(state_->shapes));
    for (const auto& [name, data] : trailingRecords())
        state_->zip->add(state_->folder + "/" + name, data);
    state_->zip->finish();
    state_->file.close();
    // Catches any write failure since construction, because the stream state stays set after an
    // error.
    if (!state_->file)
        throw std::runtime_error("cannot write the streamed checkpoint");
}

// The whole checkpoint in memory: pickle first, then the leading records, the storages as data/0,
// data/1, … and the trailing records, under any layout.
std::string torchZip(const StateDictionary& tensors, const std::string& folder, ZipLayout layout)
{
    std::vector<std::pair<std::string, std::string>> members;
    members.emplace_back(folder + "/data.pkl", pickleStateDictionary(tensors));
    for (const auto& [name, data] : leadingRecords())
        members.emplace_back(folder + "/" + name, data);
    for (std::size_t i = 0; i < tensors.size(); ++i)
        members.emplace_back(folder + "/data/" + std::to_string(i), storageBytes(tensors[i].second));
    for (const auto& [name, data] : trailingRecords())
        members.emplace_back(folder + "/" + name, data);
    return zipOf(members, layout);
}

// Writes a restricted pax tar of the members in map order (sorted by name), each path prefixed
// with "./", then optionally a checkpoint file copied from disk as model_weights.ckpt.
void writeNemo(const std::string& path, const std::map<std::string, std::string>& members,
               const std::string& weightsFile)
{
    std::unique_ptr<archive, decltype(&archive_write_free)> out(archive_write_new(), archive_write_free);
    archive_write_set_format_pax_restricted(out.get());
    if (archive_write_open_filename(out.get(), path.c_str()) != ARCHIVE_OK)
        throw std::runtime_error("cannot write " + path);
    // The declared size must match the bytes later passed to archive_write_data.
    const auto header = [&](const std::string& name, std::size_t size) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname(entry.get(), ("./" + name).c_str());
        archive_entry_set_size(entry.get(), la_int64_t(size));
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_write_header(out.get(), entry.get());
    };
    for (const auto& [name, data] : members) {
        header(name, data.size());
        archive_write_data(out.get(), data.data(), data.size());
    }
    // The size is taken from the filesystem before reading, and the copy goes in 1 MiB chunks so
    // the file is never held in memory.
    if (!weightsFile.empty()) {
        header("model_weights.ckpt", std::filesystem::file_size(weightsFile));
        std::ifstream in(weightsFile, std::ios::binary);
        std::vector<char> buffer(1 << 20);
        // The last read stops short, and gcount still holds the partial chunk, so it is written
        // before the stream tests false.
        while (in) {
            in.read(buffer.data(), std::streamsize(buffer.size()));
            archive_write_data(out.get(), buffer.data(), std::size_t(in.gcount()));
        }
    }
    archive_write_close(out.get());
}

// The reference points into the static cache, whose entries are never removed, so it stays valid.
const std::string& tinyTokenizer(int pieces)
{
    return tinyTokenizerFiles(pieces).model;
}

const TinyTokenizer& tinyTokenizerFiles(int pieces)
{
    // One trained tokenizer per vocabulary size. operator[] inserts an empty entry, so an empty
    // model means training has not yet succeeded.
    static std::map<int, TinyTokenizer> cache;
    auto& files = cache[pieces];
    if (!files.model.empty())
        return files;
    // The process id keeps parallel test processes out of one another's folders; the folder is
    // deleted once the files are read.
    const auto folder = std::filesystem::temp_directory_path() / ("wendle-spm-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto corpus = folder / "corpus.txt";
    {
        std::ofstream text(corpus);
        const char* lines[] = {
            "and so my fellow americans ask not what your country can do for you",
            "ask what you can do for your country",
            "the quick brown fox jumps over the lazy dog",
            "speech recognition on the desktop with no cloud at all",
            "who spoke when in the meeting and what did they say",
            "kubernetes postgres wendle dictation vocabulary biasing",
        };
        for (int repeat = 0; repeat < 20; ++repeat)
            for (const char* line : lines)
                text << line << "\n";
        // Larger vocabularies need more distinct words: made-up ones.
        std::mt19937 random(17);
        for (int line = 0; pieces > 64 && line < 4000; ++line) {
            for (int word = 0; word < 8; ++word) {
                const int letters = 2 + int(random() % 7);
                for (int i = 0; i < letters; ++i)
                    text << char('a' + random() % 26);
                text << ' ';
            }
            text << "\n";
        }
    }
    const auto prefix = (folder / "tok").string();
    std::ostringstream args;
    args << "--input=" << corpus.string() << " --model_prefix=" << prefix << " --vocab_size=" << pieces
         << " --model_type=bpe --character_coverage=1.0 --minloglevel=2 --num_threads=1";
    // BPE training with the requested vocabulary size on one thread; a failure throws and leaves
    // the cache entry empty for a later retry.
    const auto status = sentencepiece::SentencePieceTrainer::Train(args.str());
    if (!status.ok())
        throw std::runtime_error("training the test tokenizer failed: " + status.ToString());
    files.model = readFile(prefix + ".model");
    files.vocabulary = readFile(prefix + ".vocab");
    std::filesystem::remove_all(folder);
    return files;
}

// Overwrites the file and throws if opening or writing failed.
void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// Reads the whole file as bytes, with no newline translation.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace wendle::parakeet::test
