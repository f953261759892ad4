/*
 * Maps a model file read-only, checks it and parses it in place, then finds the named weights.
 * load opens and maps the file. It then runs parse, which walks the header, mel filters,
 * vocabulary and tensor records with a bounds-checked Reader and leaves each Tensor pointing into
 * the mapping. Last comes resolveWeights, which looks up by name every weight the encoder and
 * decoder layers use and checks its shape. Tensor data is never copied, so the mapping must live
 * as long as the ModelFile, whose destructor unmaps it; only the tensors used whole as vectors are
 * expanded to floats and kept in expanded_.
 */
#include "engines/whisper/ModelFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace wendle::whisper {

namespace {

// Every format failure goes through here, so each message names the file and the check that
// failed, under the BadModel kind rather than Io.
WhisperError bad(const std::string& path, const std::string& what)
{
    return makeError(WhisperError::Kind::BadModel, "The model file " + path + " is damaged or not a Whisper model: " + what);
}

// Bounds-checked little-endian reader over the mapped file.
class Reader {
public:
    // Reads start at offset zero and only move forward; pos_ never exceeds size_, and every read
    // and skip keeps that true.
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool read(void* out, std::size_t bytes)
    {
        // Comparing against size_ - pos_ instead of pos_ + bytes cannot wrap, so a huge length
        // from a corrupt header is refused. On failure nothing is copied and the position stays
        // where it was.
        if (bytes > size_ - pos_)
            return false;
        // Copying rather than casting the pointer lets fields sit at any alignment in the file;
        // the bytes are taken in the host's byte order.
        std::memcpy(out, data_ + pos_, bytes);
        pos_ += bytes;
        return true;
    }
    bool readI32(std::int32_t& v) { return read(&v, 4); }
    bool skip(std::size_t bytes)
    {
        if (bytes > size_ - pos_)
            return false;
        pos_ += bytes;
        return true;
    }
    // here() points into the mapping, so anything that keeps this pointer is only usable while the
    // mapping exists.
    const std::uint8_t* here() const { return data_ + pos_; }
    std::size_t remaining() const { return size_ - pos_; }
    bool atEnd() const { return pos_ == size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Both ends are inclusive: inRange(v, 1, 4) accepts 1 through 4.
bool inRange(std::int32_t v, std::int32_t lo, std::int32_t hi) { return v >= lo && v <= hi; }

}  // namespace

std::vector<float> Tensor::toFloats() const
{
    // Sized by elements(), the product of all four extents; dequantize fills it from the stored
    // type.
    std::vector<float> out(static_cast<std::size_t>(elements()));
    dequantize(type, data, out.data(), out.size());
    return out;
}

ModelFile::~ModelFile()
{
    // load sets mapping_ only after a successful mmap, so a model whose mapping failed has nothing
    // to unmap. Tensor data pointers become invalid once this runs.
    if (mapping_)
        munmap(mapping_, mappingSize_);
}

bool inHalf(const Tensor& tensor, ModelHalf half)
{
    // Decided by name prefix alone; a tensor with neither prefix belongs to neither half.
    return std::string_view(tensor.name).starts_with(half == ModelHalf::Encoder ? "encoder." : "decoder.");
}

void ModelFile::releasePages(ModelHalf half) const
{
    // Addresses are rounded out to whole pages because madvise works on page-aligned ranges.
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    // Tensors lie in file order, so each half's are mostly neighbours: one
    // call per run of them. A page shared with the other half's first or
    // last tensor goes too; that half's next read brings it back.
    std::uintptr_t runStart = 0, runEnd = 0;
    // Does nothing for an empty run, such as the one before the first matching tensor.
    auto releaseRun = [&] {
        if (runEnd > runStart)
            madvise(reinterpret_cast<void*>(runStart), runEnd - runStart, MADV_DONTNEED);
    };
    for (const Tensor& t : tensors_) {
        if (!inHalf(t, half))
            continue;
        const auto first = reinterpret_cast<std::uintptr_t>(t.data);
        // Example with 4096-byte pages: a tensor at address 5000 holding 10000 bytes gives begin
        // 4096 and end 16384, the three pages it touches.
        const std::uintptr_t begin = first / page * page;
        const std::uintptr_t end = (first + t.bytes() + page - 1) / page * page;
        // A gap after the current run ends it; a tensor that starts inside the run or exactly at
        // its end extends it.
        if (begin > runEnd) {
            releaseRun();
            runStart = begin;
        }
        runEnd = std::max(runEnd, end);
    }
    // Releases the last run, which the loop leaves open.
    releaseRun();
}

Result<std::shared_ptr<const ModelFile>> ModelFile::load(const std::string& path)
{
    // O_CLOEXEC keeps the descriptor out of any child process started while it is open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return makeError(WhisperError::Kind::Io, "Cannot open the model file " + path + ": " + std::strerror(errno));
    struct stat st {};
    // Directories, devices and pipes are refused before any mapping is tried.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return makeError(WhisperError::Kind::Io, "The model path " + path + " is not a regular file");
    }
    // Built with new rather than make_shared because the constructor is private.
    std::shared_ptr<ModelFile> model(new ModelFile());
    model->path_ = path;
    model->mappingSize_ = std::size_t(st.st_size);
    // A zero-length mmap fails, so an empty file is reported as a bad model rather than as a
    // mapping error.
    if (model->mappingSize_ == 0) {
        ::close(fd);
        return bad(path, "the file is empty");
    }
    // Read-only private mapping; the descriptor can be closed right after, since the mapping keeps
    // its own reference to the file.
    void* mapping = mmap(nullptr, model->mappingSize_, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapping == MAP_FAILED)
        return makeError(WhisperError::Kind::Io, "Cannot map the model file " + path + ": " + std::strerror(errno));
    model->mapping_ = mapping;
    // On either failure the model is dropped here and its destructor unmaps the file.
    // resolveWeights must come after parse because it needs the complete tensor list.
    if (auto status = model->parse(); !status)
        return status.error();
    if (auto status = model->resolveWeights(); !status)
        return status.error();
    return std::shared_ptr<const ModelFile>(std::move(model));
}

Status ModelFile::parse()
{
    // Walks the file front to back: magic, eleven header numbers, mel filter bank, vocabulary,
    // then tensor records until the end of the file.
    Reader in(static_cast<const std::uint8_t*>(mapping_), mappingSize_);
    std::uint32_t magic = 0;
    if (!in.read(&magic, 4) || magic != kModelMagic)
        return bad(path_, "wrong magic number");

    std::int32_t h[11];
    if (!in.read(h, sizeof h))
        return bad(path_, "the header is cut short");
    // Positional: the header's order must match the field order of HyperParams.
    hparams_ = {h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[8], h[9], h[10]};
    const HyperParams& p = hparams_;
    // The bounds reject what a corrupt header would give before any value sizes an allocation or a
    // loop. Heads must divide the widths so that each head gets a whole slice.
    if (!inRange(p.vocabSize, 1, 1 << 20) || !inRange(p.audioContext, 1, 1 << 16) || !inRange(p.audioState, 1, 1 << 14)
        || !inRange(p.audioHeads, 1, 1 << 10) || !inRange(p.audioLayers, 1, 1 << 8) || !inRange(p.textContext, 1, 1 << 16)
        || !inRange(p.textState, 1, 1 << 14) || !inRange(p.textHeads, 1, 1 << 10) || !inRange(p.textLayers, 1, 1 << 8)
        || !inRange(p.melBins, 1, 1024) || p.audioState % p.audioHeads != 0 || p.textState % p.textHeads != 0)
        return bad(path_, "implausible hyperparameters");
    // This passes only when audioContext is exactly 1500.
    if (p.audioContext * 2 != 3000)
        return bad(path_, "the encoder does not take 30 s windows");

    std::int32_t filterMels = 0, filterBins = 0;
    if (!in.readI32(filterMels) || !in.readI32(filterBins))
        return bad(path_, "the mel filters are cut short");
    // The filter count must equal melBins, and the filterBins cap limits the allocation below to
    // melBins times 4096 floats.
    if (filterMels != p.melBins || !inRange(filterBins, 1, 4096))
        return bad(path_, "the mel filter bank does not match the header");
    filterBins_ = filterBins;
    melFilters_.resize(std::size_t(filterMels) * std::size_t(filterBins));
    // Read as raw 4-byte floats straight into the vector.
    if (!in.read(melFilters_.data(), melFilters_.size() * 4))
        return bad(path_, "the mel filters are cut short");

    std::int32_t words = 0;
    // The word count may be below vocabSize, zero included, but never above it.
    if (!in.readI32(words) || !inRange(words, 0, p.vocabSize))
        return bad(path_, "the vocabulary size is implausible");
    vocabulary_.reserve(std::size_t(words));
    for (std::int32_t i = 0; i < words; ++i) {
        std::uint32_t length = 0;
        // Each word is a 4-byte length followed by that many bytes; the 4096 cap and the check
        // against the remaining bytes happen before any byte is used.
        if (!in.read(&length, 4) || length > 4096 || length > in.remaining())
            return bad(path_, "the vocabulary is cut short");
        // The word is copied out of the mapping into its own string.
        vocabulary_.emplace_back(reinterpret_cast<const char*>(in.here()), length);
        in.skip(length);
    }

    // Tensor records run to the exact end of the file; trailing bytes that do not form a full
    // record fail the parse.
    while (!in.atEnd()) {
        std::int32_t dims = 0, nameLength = 0, typeId = 0;
        if (!in.readI32(dims) || !in.readI32(nameLength) || !in.readI32(typeId))
            return bad(path_, "a tensor header is cut short");
        if (!inRange(dims, 1, 4) || !inRange(nameLength, 1, 256))
            return bad(path_, "a tensor header is implausible");
        // An unknown type id stops the load rather than skipping the tensor, since its byte size
        // could not be worked out.
        const auto type = tensorTypeFromId(typeId);
        if (!type)
            return bad(path_, "unsupported tensor type " + std::to_string(typeId));
        Tensor t;
        t.type = *type;
        // Extents not given in the file keep their default of 1, so a two-dimensional tensor ends
        // up with ne = {cols, rows, 1, 1}.
        for (int d = 0; d < dims; ++d) {
            std::int32_t extent = 0;
            if (!in.readI32(extent))
                return bad(path_, "a tensor header is cut short");
            if (!inRange(extent, 1, 1 << 24))
                return bad(path_, "a tensor extent is implausible");
            t.ne[std::size_t(d)] = extent;
        }
        std::string name(std::size_t(nameLength), '\0');
        if (!in.read(name.data(), name.size()))
            return bad(path_, "a tensor name is cut short");
        t.name = std::move(name);
        // Block types pack a fixed number of elements per block, so a row must be a whole number
        // of blocks for rowBytes to be exact.
        if (t.ne[0] % blockElements(t.type) != 0)
            return bad(path_, "tensor " + t.name + " has rows that do not fill whole blocks");
        // Widened to 128 bits before the comparison with the bytes left.
        const unsigned __int128 bytes = (unsigned __int128)t.bytesPerRow() * (unsigned __int128)t.rows();
        if (bytes > in.remaining())
            return bad(path_, "the data of tensor " + t.name + " is cut short");
        // The data stays in the mapping; tensors_ keeps only the header and a pointer.
        t.data = in.here();
        in.skip(std::size_t(bytes));
        weightBytes_ += std::uint64_t(bytes);
        // weightBytes_ sums the stored sizes, not the sizes of any float expansions.
        tensors_.push_back(std::move(t));
    }
    return Done{};
}

const Tensor* ModelFile::find(const std::string& name) const
{
    // Linear scan by exact name; resolveWeights has already ruled out duplicate names.
    for (const Tensor& t : tensors_)
        if (t.name == name)
            return &t;
    return nullptr;
}

Status ModelFile::resolveWeights()
{
    // The map holds pointers into tensors_, which parse has finished growing, so the pointers and
    // everything resolved from them stay valid.
    std::unordered_map<std::string, Tensor*> byName;
    for (Tensor& t : tensors_)
        if (!byName.emplace(t.name, &t).second)
            return bad(path_, "tensor " + t.name + " appears twice");

    // A lookup that fails records the reason here and returns null instead of stopping. A later
    // failure overwrites an earlier one, and the whole check fails at the end if anything was
    // recorded.
    std::string problem;
    // A matrix with the given row length and row count, in any stored type.
    auto matrix = [&](const std::string& name, std::int64_t cols, std::int64_t rows) -> const Tensor* {
        auto it = byName.find(name);
        if (it == byName.end()) {
            problem = "tensor " + name + " is missing";
            return nullptr;
        }
        const Tensor* t = it->second;
        // The row length is ne[0] and the row count is the product of the other three extents, so
        // a higher-dimensional split of the same rows also passes.
        if (t->ne[0] != cols || t->rows() != rows) {
            problem = "tensor " + name + " has the wrong shape";
            return nullptr;
        }
        return t;
    };
    // A vector used whole; expanded to floats once.
    auto vector = [&](const std::string& name, std::int64_t length) -> const Tensor* {
        auto it = byName.find(name);
        if (it == byName.end()) {
            problem = "tensor " + name + " is missing";
            return nullptr;
        }
        Tensor* t = it->second;
        // Only the element count is checked, whatever the layout.
        if (t->elements() != length) {
            problem = "tensor " + name + " has the wrong shape";
            return nullptr;
        }
        // Each vector is expanded once here. values views the inner vector's heap buffer, which
        // stays in place when expanded_ grows and moves its elements.
        t->values = expanded_.emplace_back(t->toFloats());
        return t;
    };
    auto norm = [&](const std::string& prefix, std::int64_t n) {
        return LayerNormWeights{vector(prefix + ".weight", n), vector(prefix + ".bias", n)};
    };
    auto attention = [&](const std::string& prefix, std::int64_t n) {
        AttentionWeights a;
        a.query = matrix(prefix + ".query.weight", n, n);
        a.queryBias = vector(prefix + ".query.bias", n);
        a.key = matrix(prefix + ".key.weight", n, n);
        a.value = matrix(prefix + ".value.weight", n, n);
        a.valueBias = vector(prefix + ".value.bias", n);
        a.out = matrix(prefix + ".out.weight", n, n);
        a.outBias = vector(prefix + ".out.bias", n);
        return a;
    };
    // cross adds the decoder's cross-attention block; in encoder layers crossNorm and cross stay
    // null.
    auto layer = [&](const std::string& prefix, std::int64_t n, bool cross) {
        LayerWeights l;
        l.attentionNorm = norm(prefix + ".attn_ln", n);
        l.attention = attention(prefix + ".attn", n);
        if (cross) {
            l.crossNorm = norm(prefix + ".cross_attn_ln", n);
            l.cross = attention(prefix + ".cross_attn", n);
        }
        l.mlpNorm = norm(prefix + ".mlp_ln", n);
        // The MLP widens to four times the layer width and back: mlp.0 has 4n rows of n values,
        // and mlp.2 has n rows of 4n values.
        l.mlpUp = matrix(prefix + ".mlp.0.weight", n, 4 * n);
        l.mlpUpBias = vector(prefix + ".mlp.0.bias", 4 * n);
        l.mlpDown = matrix(prefix + ".mlp.2.weight", 4 * n, n);
        l.mlpDownBias = vector(prefix + ".mlp.2.bias", n);
        return l;
    };

    const HyperParams& p = hparams_;
    // One row per context position, each as wide as the state.
    encoderPositions_ = matrix("encoder.positional_embedding", p.audioState, p.audioContext);
    // Rows of three values, melBins times audioState of them; with 80 mel bins and a width of 384
    // that is 30720 rows.
    conv1_ = matrix("encoder.conv1.weight", 3, std::int64_t(p.melBins) * p.audioState);
    conv1Bias_ = vector("encoder.conv1.bias", p.audioState);
    conv2_ = matrix("encoder.conv2.weight", 3, std::int64_t(p.audioState) * p.audioState);
    conv2Bias_ = vector("encoder.conv2.bias", p.audioState);
    encoderNorm_ = norm("encoder.ln_post", p.audioState);
    // The layer loops stop at the first recorded problem, so a broken file does not run every
    // remaining lookup; the layer vectors may then be short, but the load fails below.
    for (int i = 0; i < p.audioLayers && problem.empty(); ++i)
        encoderLayers_.push_back(layer("encoder.blocks." + std::to_string(i), p.audioState, false));
    decoderPositions_ = matrix("decoder.positional_embedding", p.textState, p.textContext);
    tokenEmbedding_ = matrix("decoder.token_embedding.weight", p.textState, p.vocabSize);
    decoderNorm_ = norm("decoder.ln", p.textState);
    for (int i = 0; i < p.textLayers && problem.empty(); ++i)
        decoderLayers_.push_back(layer("decoder.blocks." + std::to_string(i), p.textState, true));
    // Checked last, after the shapes of both halves.
    if (p.audioState != p.textState && problem.empty())
        problem = "the encoder and decoder widths differ";
    if (!problem.empty())
        return bad(path_, problem);
    return Done{};
}

}  // namespace wendle::whisper
