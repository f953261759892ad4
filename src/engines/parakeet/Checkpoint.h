#pragma once

#include "engines/parakeet/MappedFile.h"
#include "engines/parakeet/TensorRecord.h"
#include "engines/parakeet/ZipReader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wendle::parakeet {

// A PyTorch checkpoint file (the zip of data.pkl and one member per storage),
// mapped and indexed. Every tensor is checked against its storage when the
// file is opened: a tensor whose elements would lie outside its storage, or
// a storage that is missing or shorter than the pickle says, is an error
// naming the file and the tensor.
class Checkpoint {
public:
    // `label` names the file in errors (the path when empty).
    explicit Checkpoint(const std::string& path, std::string label = {});

    const std::string& path() const { return label_; }
    const std::vector<TensorRecord>& records() const { return records_; }
    const TensorRecord* find(const std::string& name) const;

    // The named tensor as row-major floats. It must be there with exactly
    // the shape given, else an error names the file, the tensor and both
    // shapes.
    std::vector<float> floats(const std::string& name, const std::vector<std::int64_t>& shape) const;
    // The same for a tensor that may be absent (an optional bias).
    bool has(const std::string& name) const { return find(name) != nullptr; }

private:
    std::vector<float> expand(const TensorRecord& record) const;
    [[noreturn]] void fail(const std::string& tensor, const std::string& why) const;

    MappedFile file_;
    std::string label_;
    std::unique_ptr<ZipReader> zip_;
    std::vector<TensorRecord> records_;
    std::vector<std::span<const std::uint8_t>> storages_;  // one per record
};

std::string shapeText(const std::vector<std::int64_t>& shape);

}  // namespace wendle::parakeet
