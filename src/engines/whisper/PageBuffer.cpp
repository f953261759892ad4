/*
 * Manages one anonymous private mapping per buffer: reserve maps it on first use and grows it with
 * mremap, which may move it, so pointers taken earlier must be fetched again. Release and populate
 * only advise the kernel, and the destructor unmaps whatever mapping is still owned.
 */
#include "engines/whisper/PageBuffer.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace wendle::whisper {

PageBuffer::~PageBuffer()
{
    if (data_)
        munmap(data_, size_);
}

// Leaves `other` empty, so its destructor unmaps nothing.
PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
{
}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept
{
    if (this != &other) {
        if (data_)
            munmap(data_, size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void PageBuffer::reserve(std::size_t bytes)
{
    if (bytes <= size_)
        return;
    void* grown = data_ ? mremap(data_, size_, bytes, MREMAP_MAYMOVE)
                        : mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Both mmap and mremap report failure as MAP_FAILED, not null.
    if (grown == MAP_FAILED)
        throw std::bad_alloc();
    data_ = grown;
    size_ = bytes;
}

void PageBuffer::populate()
{
    // Older kernels lack the advice; the pages then fault in one by one.
    if (data_)
        madvise(data_, size_, MADV_POPULATE_WRITE);
}

void PageBuffer::release()
{
    if (data_)
        madvise(data_, size_, MADV_DONTNEED);
}

}  // namespace wendle::whisper
