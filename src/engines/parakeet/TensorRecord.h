#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wendle::parakeet {

// Element types a checkpoint's storages may hold.
enum class StorageType { F32, F16, BF16, F64, I64, I32 };

std::size_t elementBytes(StorageType type);
std::string_view storageTypeName(StorageType type);

// One entry of a checkpoint's state dictionary: where its elements lie in
// which storage, and how they are laid out.
struct TensorRecord {
    std::string name;
    StorageType type = StorageType::F32;
    std::string storageKey;           // the storage's member name under data/
    std::uint64_t storageElements = 0;  // the storage's length as the pickle states it
    std::uint64_t offset = 0;         // in elements
    std::vector<std::int64_t> shape;
    std::vector<std::int64_t> stride;

    std::uint64_t elements() const;
};

}  // namespace wendle::parakeet
