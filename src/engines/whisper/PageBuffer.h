#pragma once

#include <cstddef>

namespace wendle::whisper {

// A large buffer of a transcription taken straight from the kernel: a page
// counts towards the process's memory only once it is written, and
// release() hands every page back at once. (Heap memory, once freed, may stay
// with the process, and a vector writes all of itself when it grows.) The
// encoder's buffers and the decoder's caches live in these, so that a
// transcription holds little more than the model file plus what its current
// stage really uses.
class PageBuffer {
public:
    PageBuffer() = default;
    ~PageBuffer();
    PageBuffer(PageBuffer&& other) noexcept;
    PageBuffer& operator=(PageBuffer&& other) noexcept;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    // At least `bytes` bytes; what was written so far is kept when the
    // buffer grows, pages never written read as zero.
    void reserve(std::size_t bytes);
    // Gives every page back; the buffer keeps its size and reads as zero.
    void release();
    // Maps every page at once, for a buffer that is about to be written
    // whole: one call instead of a fault per page (which is costly where
    // the kernel runs under a hypervisor).
    void populate();

    std::size_t size() const { return size_; }
    void* data() const { return data_; }

    // The buffer as `count` values of T, grown if needed.
    template <typename T>
    T* as(std::size_t count)
    {
        reserve(count * sizeof(T));
        return static_cast<T*>(data_);
    }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace wendle::whisper
