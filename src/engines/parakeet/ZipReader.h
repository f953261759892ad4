#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wendle::parakeet {

// The entries of a PyTorch checkpoint archive: a zip whose members are
// stored uncompressed, so each member is a range of the file's bytes.
// Compressed, encrypted or out-of-range members are refused with an error
// naming the archive and the member.
class ZipReader {
public:
    struct Entry {
        std::string name;
        std::span<const std::uint8_t> data;
    };

    // `label` names the archive in error messages.
    ZipReader(std::span<const std::uint8_t> archive, std::string label);

    const std::vector<Entry>& entries() const { return entries_; }
    // The member named exactly `name`, or nullptr.
    const Entry* find(std::string_view name) const;

private:
    std::vector<Entry> entries_;
};

}  // namespace wendle::parakeet
