/*
 * Implements the byte sources a demuxer reads from: an owned file descriptor, an in-memory buffer,
 * and a wrapper that lays replacement bytes over another input's reads. Each read answers with a
 * positive byte count, AVERROR_EOF at the end, or an AVERROR code; each seek answers with the new
 * offset, or with the total length when AVSEEK_SIZE is asked. readAt builds exact positioned reads
 * from seek and read. The wrapper follows the inner input's position so that each read can find
 * which patches overlap the bytes it returned.
 */
#include "platform/audio/MediaInput.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace audio {

// Seeks to the absolute offset, then loops because a read may return fewer bytes than asked; an
// end or error on any pass fails the whole call, so a file shorter than offset plus size gives
// false rather than partial data.
bool MediaInput::readAt(int64_t offset, uint8_t* buffer, int size)
{
    if (seek(offset, SEEK_SET) != offset)
        return false;
    int filled = 0;
    while (filled < size) {
        const int got = read(buffer + filled, size - filled);
        if (got <= 0)
            return false;
        filled += got;
    }
    return true;
}

namespace {

class DescriptorInput final : public MediaInput {
public:
    explicit DescriptorInput(int fd) : m_fd(fd) {}
    ~DescriptorInput() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int read(uint8_t* buffer, int size) override
    {
        ssize_t got;
        // Retries when a signal interrupts the read, so that case never surfaces as an error.
        do {
            got = ::read(m_fd, buffer, size_t(size));
        } while (got < 0 && errno == EINTR);
        if (got < 0)
            return AVERROR(errno);
        // A zero-byte read is the end of the file, which FFmpeg expects as AVERROR_EOF rather than
        // 0.
        return got == 0 ? AVERROR_EOF : int(got);
    }
    int64_t seek(int64_t offset, int whence) override
    {
        // A size query must not move the file position, so the length comes from fstat instead of
        // seeking to the end.
        if (whence & AVSEEK_SIZE) {
            struct stat info {};
            return ::fstat(m_fd, &info) == 0 ? int64_t(info.st_size) : AVERROR(errno);
        }
        // AVSEEK_FORCE is a hint bit that lseek would not understand, so it is cleared to leave a
        // plain whence.
        const off_t at = ::lseek(m_fd, off_t(offset), whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : int64_t(at);
    }

private:
    int m_fd;
};

class BytesInput final : public MediaInput {
public:
    explicit BytesInput(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    int read(uint8_t* buffer, int size) override
    {
        const qint64 left = m_bytes.size() - m_position;
        if (left <= 0)
            return AVERROR_EOF;
        const int count = int(std::min<qint64>(left, size));
        std::memcpy(buffer, m_bytes.constData() + m_position, size_t(count));
        m_position += count;
        return count;
    }
    int64_t seek(int64_t offset, int whence) override
    {
        qint64 base = 0;
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return m_bytes.size();
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = m_position; break;
        case SEEK_END: base = m_bytes.size(); break;
        default: return AVERROR(EINVAL);
        }
        const qint64 target = base + offset;
        // Targets before the start or past the end are refused; exactly at the end is allowed, and
        // the next read then gives AVERROR_EOF. Example: with 100 bytes, SEEK_END with offset -10
        // gives 90.
        if (target < 0 || target > m_bytes.size())
            return AVERROR(EINVAL);
        m_position = target;
        return target;
    }

private:
    QByteArray m_bytes;
    qint64 m_position = 0;
};

class PatchedInput final : public MediaInput {
public:
    PatchedInput(std::unique_ptr<MediaInput> input, std::vector<BytePatch> patches)
        : m_input(std::move(input)), m_patches(std::move(patches))
    {
        // The inner input may already have been read or moved, so its current offset is asked for
        // rather than assumed to be 0.
        m_position = m_input->seek(0, SEEK_CUR);
    }
    int read(uint8_t* buffer, int size) override
    {
        const int got = m_input->read(buffer, size);
        // An end or error is passed on unchanged and leaves the tracked position as it was.
        if (got <= 0)
            return got;
        // Each patch is clipped to the range just read. Example: a read covering [100, 164) and a
        // 4-byte patch at 150 give from 150 and to 154, which copies patch bytes 0 to 3 to buffer
        // offsets 50 to 53.
        const int64_t start = m_position;
        const int64_t end = start + got;
        for (const BytePatch& patch : m_patches) {
            const int64_t from = std::max(start, patch.offset);
            const int64_t to = std::min(end, patch.offset + int64_t(patch.bytes.size()));
            if (from < to)
                std::memcpy(buffer + (from - start), patch.bytes.constData() + (from - patch.offset), size_t(to - from));
        }
        m_position = end;
        return got;
    }
    int64_t seek(int64_t offset, int whence) override
    {
        const int64_t at = m_input->seek(offset, whence);
        // A size query does not move the inner input, and a failed seek leaves it where it was, so
        // the position changes only on a successful real seek.
        if (at >= 0 && !(whence & AVSEEK_SIZE))
            m_position = at;
        return at;
    }

private:
    std::unique_ptr<MediaInput> m_input;
    std::vector<BytePatch> m_patches;
    int64_t m_position = 0;
};

}  // namespace

std::unique_ptr<MediaInput> descriptorInput(int descriptor)
{
    return std::make_unique<DescriptorInput>(descriptor);
}

std::unique_ptr<MediaInput> bytesInput(QByteArray bytes)
{
    return std::make_unique<BytesInput>(std::move(bytes));
}

std::unique_ptr<MediaInput> patchedInput(std::unique_ptr<MediaInput> input, std::vector<BytePatch> patches)
{
    // With nothing to overlay, the inner input is handed back as it is, with no wrapper around it.
    if (patches.empty())
        return input;
    return std::make_unique<PatchedInput>(std::move(input), std::move(patches));
}

}  // namespace audio
