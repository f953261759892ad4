/*
 * Walks the RIFF chunks that follow the 12-byte header. The format fields are taken from a "fmt "
 * chunk, and the first "data" chunk is converted to floats once those fields pass the checks.
 * Other chunks are skipped by their declared size.
 */
#include "WavData.h"

#include <cstring>

namespace wendle::whisper::test {

std::optional<std::vector<float>> parseWav(const std::vector<std::uint8_t>& bytes, std::string& error)
{
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        error = "not a WAV file";
        return std::nullopt;
    }
    std::uint16_t format = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        std::uint32_t size;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        const std::uint8_t* body = bytes.data() + at + 8;
        // Clamping to the bytes that remain means a chunk claiming more than the file holds yields
        // fewer samples instead of reading past the end.
        const std::size_t available = std::min<std::size_t>(size, bytes.size() - at - 8);
        // The fields sit at offsets 0 (format), 2 (channels), 4 (rate) and 14 (bits per sample) of
        // the chunk body.
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && available >= 16) {
            std::memcpy(&format, body, 2);
            std::memcpy(&channels, body + 2, 2);
            std::memcpy(&rate, body + 4, 4);
            std::memcpy(&bits, body + 14, 2);
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            const bool pcm16 = format == 1 && bits == 16;
            const bool float32 = format == 3 && bits == 32;
            // If "data" comes before any "fmt ", the fields are still zero and the check rejects
            // the file.
            if (channels != 1 || rate != 16000 || !(pcm16 || float32)) {
                error = "expected 16 kHz mono WAV with 16-bit or float samples";
                return std::nullopt;
            }
            // For example, 32000 bytes of 16-bit audio give 16000 samples; a trailing partial
            // sample is dropped.
            std::vector<float> samples(available / (bits / 8));
            for (std::size_t i = 0; i < samples.size(); ++i) {
                if (pcm16) {
                    std::int16_t v;
                    std::memcpy(&v, body + 2 * i, 2);
                    samples[i] = float(v) / 32768.0f;
                } else {
                    std::memcpy(&samples[i], body + 4 * i, 4);
                }
            }
            return samples;
        }
        // The extra byte for an odd size follows the RIFF rule that chunks are padded to even
        // length.
        at += 8 + std::size_t(size) + (size & 1);
    }
    error = "the WAV file holds no audio";
    return std::nullopt;
}

}  // namespace wendle::whisper::test
