#pragma once

#include <QString>

#include <cstdint>
#include <span>

// A 32-bit float mono WAV file (format tag 3 with a fact chunk) that stays a
// valid WAV after every append: the samples are written first, then the
// RIFF, fact and data sizes are rewritten to cover them, so a process killed
// at any moment leaves a file that plays up to the last finished append.
// Not thread-safe; one writer thread owns it.
class RiffFloatWriter {
public:
    static constexpr int headerBytes = 58;

    RiffFloatWriter() = default;
    ~RiffFloatWriter();
    RiffFloatWriter(const RiffFloatWriter&) = delete;
    RiffFloatWriter& operator=(const RiffFloatWriter&) = delete;

    // Creates (or truncates) the file and writes an empty header.
    bool open(const QString& path, int sampleRate);
    // False when the samples could not all be written; the sizes then still
    // describe only what was written before, and the caller may try again.
    bool append(std::span<const float> samples);
    void close();

    bool isOpen() const { return m_fd >= 0; }
    std::int64_t samplesWritten() const { return m_samples; }
    QString errorString() const { return m_error; }

private:
    bool writeSizes();

    int m_fd = -1;
    int m_sampleRate = 16000;
    std::int64_t m_samples = 0;
    QString m_error;
};
