/*
 * Opens a PyTorch zip checkpoint, reads its pickled state dictionary into tensor records and pairs
 * each record with its storage bytes. It checks up front that every storage exists and is long
 * enough. floats finds a tensor by name and checks its shape against the caller's. It then expands
 * the strided storage into a dense row-major float vector, converting from the stored element
 * type. records_ and storages_ are parallel and share indices.
 */
#include "engines/parakeet/Checkpoint.h"

#include "engines/parakeet/EngineError.h"
#include "engines/parakeet/PickleReader.h"
#include "engines/whisper/TensorType.h"

#include <algorithm>
#include <cstring>

namespace wendle::parakeet {

namespace {

float bf16ToFloat(std::uint16_t bits)
{
    // bfloat16 is the upper half of a float32, so shifting the 16 bits into the high half gives
    // the same value.
    const std::uint32_t wide = std::uint32_t(bits) << 16;
    float value;
    std::memcpy(&value, &wide, 4);
    return value;
}

// memcpy reads each element with no alignment demand on p.
float elementAt(StorageType type, const std::uint8_t* p)
{
    switch (type) {
    case StorageType::F32: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    case StorageType::F16: {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return whisper::halfToFloat(v);
    }
    case StorageType::BF16: {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return bf16ToFloat(v);
    }
    case StorageType::F64: {
        double v;
        std::memcpy(&v, p, 8);
        return float(v);
    }
    case StorageType::I64: {
        std::int64_t v;
        std::memcpy(&v, p, 8);
        return float(v);
    }
    case StorageType::I32: {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return float(v);
    }
    }
    return 0.0f;
}

}  // namespace

std::string shapeText(const std::vector<std::int64_t>& shape)
{
    // E.g. {2, 3} gives "[2, 3]", and an empty shape gives "[]".
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i)
        text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

Checkpoint::Checkpoint(const std::string& file, std::string label) : file_(file), label_(label.empty() ? file : label)
{
    const std::string& path = label_;
    zip_ = std::make_unique<ZipReader>(file_.bytes(), path);
    // The members sit in one folder named after the saved file; data.pkl
    // names where that folder is.
    const ZipReader::Entry* pickle = nullptr;
    for (const auto& entry : zip_->entries()) {
        // Only a name whose part after the first slash is exactly /data.pkl matches: "m/data.pkl"
        // does, "m/x/data.pkl" does not.
        const auto slash = entry.name.find('/');
        if (slash != std::string::npos && entry.name.substr(slash) == "/data.pkl") {
            pickle = &entry;
            break;
        }
    }
    if (!pickle)
        throw EngineError(EngineError::Kind::BadModel, path + ": not a PyTorch checkpoint (no data.pkl)");
    const std::string folder = pickle->name.substr(0, pickle->name.find('/'));
    records_ = readStateDictionary(pickle->data, path);

    storages_.reserve(records_.size());
    for (const auto& record : records_) {
        const auto* storage = zip_->find(folder + "/data/" + record.storageKey);
        // fail always throws, so a null storage is never used below.
        if (!storage)
            fail(record.name, "its storage " + record.storageKey + " is missing");
        const std::size_t width = elementBytes(record.type);
        // Comparing against size / width avoids overflowing a product; e.g. an F32 storage of 40
        // bytes holds 10 elements.
        if (record.storageElements > storage->data.size() / width)
            fail(record.name, "its storage " + record.storageKey + " is shorter than the stated " +
                                  std::to_string(record.storageElements) + " elements");
        // The furthest element the tensor reaches must lie in the storage.
        if (record.elements() > 0) {
            // E.g. shape [2, 3], stride [3, 1], offset 4: last = 4 + 1·3 + 2·1 = 9, so the storage
            // needs at least 10 elements.
            std::uint64_t last = record.offset;
            for (std::size_t d = 0; d < record.shape.size(); ++d)
                last += std::uint64_t(record.shape[d] - 1) * std::uint64_t(record.stride[d]);
            if (record.offset >= record.storageElements || last >= record.storageElements)
                fail(record.name, "its elements lie outside its storage");
        }
        storages_.push_back(storage->data);
    }
}

const TensorRecord* Checkpoint::find(const std::string& name) const
{
    const auto it = std::find_if(records_.begin(), records_.end(), [&](const TensorRecord& r) { return r.name == name; });
    return it == records_.end() ? nullptr : &*it;
}

void Checkpoint::fail(const std::string& tensor, const std::string& why) const
{
    throw EngineError(EngineError::Kind::BadModel, path() + ": tensor " + tensor + ": " + why);
}

std::vector<float> Checkpoint::floats(const std::string& name, const std::vector<std::int64_t>& shape) const
{
    const TensorRecord* record = find(name);
    if (!record)
        fail(name, "missing from the checkpoint");
    if (record->shape != shape)
        fail(name, "has shape " + shapeText(record->shape) + " where the configuration gives " + shapeText(shape));
    return expand(*record);
}

std::vector<float> Checkpoint::expand(const TensorRecord& record) const
{
    // The record must lie inside records_ itself, as pointers from find do; its distance from the
    // start is the index into storages_.
    const auto index = std::size_t(&record - records_.data());
    const std::uint8_t* base = storages_[index].data();
    const std::size_t width = elementBytes(record.type);
    std::vector<float> out(std::size_t(record.elements()));
    if (out.empty())
        return out;
    // Walks the elements in row-major order through the strides.
    const std::size_t rank = record.shape.size();
    std::vector<std::int64_t> at(rank, 0);
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::uint64_t element = record.offset;
        for (std::size_t d = 0; d < rank; ++d)
            element += std::uint64_t(at[d]) * std::uint64_t(record.stride[d]);
        out[i] = elementAt(record.type, base + element * width);
        // Advances the index like an odometer with the last dimension fastest: for shape [2, 3] it
        // goes (0,0), (0,1), (0,2), (1,0).
        for (std::size_t d = rank; d-- > 0;) {
            if (++at[d] < record.shape[d])
                break;
            at[d] = 0;
        }
    }
    // The storage is handed back to file_ once this tensor has been expanded.
    file_.release(storages_[index]);
    return out;
}

}  // namespace wendle::parakeet
