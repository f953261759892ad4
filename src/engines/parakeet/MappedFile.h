#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace wendle::parakeet {

// A whole file mapped read-only; throws EngineError when it cannot be opened.
class MappedFile {
public:
    explicit MappedFile(const std::string& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const std::string& path() const { return path_; }
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    // Lets the system drop the pages of a range read once (they are read
    // back from the file if touched again), so reading a large file through
    // the mapping does not keep it all resident.
    void release(std::span<const std::uint8_t> range) const;

private:
    std::string path_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace wendle::parakeet
