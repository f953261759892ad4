/*
 * Maps a whole file read-only and privately so callers can read it as a byte span, and unmaps it
 * on destruction. The descriptor is closed once the mapping exists, and every failure closes it
 * before throwing an Io EngineError that carries the system's message. An empty file is never
 * mapped, which leaves data_ null and bytes() empty.
 */
#include "engines/parakeet/MappedFile.h"

#include "engines/parakeet/EngineError.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace wendle::parakeet {

MappedFile::MappedFile(const std::string& path) : path_(path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EngineError(EngineError::Kind::Io, "cannot open " + path + ": " + std::strerror(errno));
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        // errno is saved first because close may overwrite it before the message is built.
        const int error = errno;
        ::close(fd);
        throw EngineError(EngineError::Kind::Io, "cannot read " + path + ": " + std::strerror(error));
    }
    size_ = std::size_t(status.st_size);
    if (size_ > 0) {
        void* mapping = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapping == MAP_FAILED) {
            const int error = errno;
            ::close(fd);
            throw EngineError(EngineError::Kind::Io, "cannot map " + path + ": " + std::strerror(error));
        }
        data_ = static_cast<const std::uint8_t*>(mapping);
    }
    ::close(fd);
}

void MappedFile::release(std::span<const std::uint8_t> range) const
{
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, a range starting at 5000 with length 10000 gives begin 8192 and end
    // 12288, so only that one page is dropped. The partial pages at each edge stay, because they
    // may hold bytes outside the range.
    const auto begin = (std::uintptr_t(range.data()) + page - 1) / page * page;  // whole pages inside the range only
    const auto end = (std::uintptr_t(range.data()) + range.size()) / page * page;
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

MappedFile::~MappedFile()
{
    if (data_)
        ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

}  // namespace wendle::parakeet
