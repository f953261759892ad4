/*
 * Byte widths, storage class names and element counts for checkpoint tensor records; elementBytes
 * times elements() gives a record's byte length, so an F16 tensor of shape {2, 3, 4} takes 2 × 24
 * = 48 bytes.
 */
#include "engines/parakeet/TensorRecord.h"

namespace wendle::parakeet {

std::size_t elementBytes(StorageType type)
{
    switch (type) {
    case StorageType::F32:
    case StorageType::I32:
        return 4;
    case StorageType::F16:
    case StorageType::BF16:
        return 2;
    case StorageType::F64:
    case StorageType::I64:
        return 8;
    }
    // Reached only by a value outside the enumeration, which is then treated as 4 bytes wide.
    return 4;
}

std::string_view storageTypeName(StorageType type)
{
    switch (type) {
    case StorageType::F32:
        return "FloatStorage";
    case StorageType::F16:
        return "HalfStorage";
    case StorageType::BF16:
        return "BFloat16Storage";
    case StorageType::F64:
        return "DoubleStorage";
    case StorageType::I64:
        return "LongStorage";
    case StorageType::I32:
        return "IntStorage";
    }
    return "?";
}

// The product of the extents: an empty shape gives 1 and any zero extent gives 0.
std::uint64_t TensorRecord::elements() const
{
    std::uint64_t count = 1;
    for (const auto extent : shape)
        count *= std::uint64_t(extent);
    return count;
}

}  // namespace wendle::parakeet
