#pragma once

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <vector>

// Where a demuxer's bytes come from: one descriptor or one buffer, never a
// name FFmpeg would resolve itself. Reads and seeks answer in FFmpeg's terms
// (AVERROR codes, AVSEEK_SIZE).
namespace audio {

class MediaInput {
public:
    virtual ~MediaInput() = default;
    virtual int read(uint8_t* buffer, int size) = 0;
    virtual int64_t seek(int64_t offset, int whence) = 0;

    // Reads exactly `size` bytes at `offset`; false at the end or on an error.
    bool readAt(int64_t offset, uint8_t* buffer, int size);
};

// A regular file's descriptor, taken over and closed with the input.
std::unique_ptr<MediaInput> descriptorInput(int descriptor);
// A file's bytes held in memory.
std::unique_ptr<MediaInput> bytesInput(QByteArray bytes);

// Bytes of the file to be read as other bytes of the same length.
struct BytePatch {
    int64_t offset = 0;
    QByteArray bytes;
};

// `input` as read with `patches` laid over it.
std::unique_ptr<MediaInput> patchedInput(std::unique_ptr<MediaInput> input, std::vector<BytePatch> patches);

}  // namespace audio
