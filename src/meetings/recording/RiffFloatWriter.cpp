/*
 * Writes a mono 32-bit IEEE float WAV file a piece at a time. open writes a header with zero
 * sizes. Each append writes its samples at the end of the known data with positioned writes, then
 * patches the RIFF, fact and data size fields. So the file is a valid WAV after every append that
 * succeeds, and m_samples only keeps its increase once both the samples and the sizes are on disk.
 */
#include "meetings/recording/RiffFloatWriter.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

void putU16(QByteArray& out, std::uint16_t value)
{
    out.append(char(value & 0xff)).append(char(value >> 8));
}

void putU32(QByteArray& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.append(char((value >> shift) & 0xff));
}

QByteArray u32(std::uint32_t value)
{
    QByteArray out;
    putU32(out, value);
    return out;
}

// It loops because pwrite may write fewer bytes than asked. An interrupted call is retried, and
// any other error returns false with errno kept for the caller's message.
bool writeAllAt(int fd, const char* data, std::size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size, offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= std::size_t(written);
        offset += written;
    }
    return true;
}

// These are the byte offsets of the size fields in the header built by open: the RIFF size right
// after its tag, the fact frame count after the 18-byte fmt chunk and the fact chunk header, and
// the data size after the data tag.
constexpr off_t riffSizeOffset = 4;
constexpr off_t factFramesOffset = 46;
constexpr off_t dataSizeOffset = 54;

}  // namespace

RiffFloatWriter::~RiffFloatWriter()
{
    close();
}

bool RiffFloatWriter::open(const QString& path, int sampleRate)
{
    close();
    m_sampleRate = sampleRate;
    m_samples = 0;
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    QByteArray header;
    header.append("RIFF");
    putU32(header, headerBytes - 8);
    header.append("WAVE");
    header.append("fmt ");
    putU32(header, 18);
    putU16(header, 3);  // IEEE float
    putU16(header, 1);
    putU32(header, std::uint32_t(sampleRate));
    // The byte rate and block align follow from one channel of 4-byte samples.
    putU32(header, std::uint32_t(sampleRate) * 4);
    putU16(header, 4);
    putU16(header, 32);
    putU16(header, 0);
    header.append("fact");
    putU32(header, 4);
    putU32(header, 0);
    header.append("data");
    putU32(header, 0);
    if (!writeAllAt(m_fd, header.constData(), std::size_t(header.size()), 0)) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        close();
        return false;
    }
    return true;
}

bool RiffFloatWriter::append(std::span<const float> samples)
{
    if (m_fd < 0)
        return false;
    if (samples.empty())
        return true;
    // The write offset comes from m_samples, not from the file position. For example, after 1000
    // samples the next write starts 4000 bytes past the header.
    const off_t end = headerBytes + off_t(m_samples) * 4;
    if (!writeAllAt(m_fd, reinterpret_cast<const char*>(samples.data()), samples.size_bytes(), end)) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        // A partial write beyond the recorded sizes is overwritten next time.
        return false;
    }
    m_samples += std::int64_t(samples.size());
    if (writeSizes())
        return true;
    // The samples are not part of the file until the sizes say so.
    m_samples -= std::int64_t(samples.size());
    return false;
}

bool RiffFloatWriter::writeSizes()
{
    // For example, 8000 samples give 32,000 data bytes, a fact count of 8000 and a RIFF size of
    // headerBytes - 8 + 32,000.
    const std::uint32_t dataBytes = std::uint32_t(m_samples * 4);
    const QByteArray riff = u32(std::uint32_t(headerBytes - 8) + dataBytes);
    const QByteArray frames = u32(std::uint32_t(m_samples));
    const QByteArray data = u32(dataBytes);
    if (!writeAllAt(m_fd, riff.constData(), 4, riffSizeOffset) || !writeAllAt(m_fd, frames.constData(), 4, factFramesOffset)
        || !writeAllAt(m_fd, data.constData(), 4, dataSizeOffset)) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

void RiffFloatWriter::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}
