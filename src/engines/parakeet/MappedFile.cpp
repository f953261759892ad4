#include "engines/parakeet/MappedFile.h"

#include "engines/parakeet/EngineError.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace wendle::parakeet {

MappedFile::MappedFile(const std::string& path) : path_(path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EngineError(EngineError::Kind::Io, "cannot open " + path + ": " + std::strerror(errno));
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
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

MappedFile::~MappedFile()
{
    if (data_)
        ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

}  // namespace wendle::parakeet
