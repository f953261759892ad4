#include "engines/whisper/CompressionRatio.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace wendle::whisper {

namespace {

constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;
constexpr int kWindow = 32768;
constexpr int kMaxChain = 128;

// Bits of a literal in the fixed code.
int literalBits(std::uint8_t byte) { return byte < 144 ? 8 : 9; }

// Bits of a match length (its code plus extra bits) in the fixed code.
int lengthBits(int length)
{
    static const int base[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
                               35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int extra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    int code = 0;
    while (code + 1 < 29 && base[code + 1] <= length)
        ++code;
    const int symbol = 257 + code;
    const int codeBits = symbol <= 279 ? 7 : 8;
    return codeBits + extra[code];
}

// Bits of a match distance: five for the code plus its extra bits.
int distanceBits(int distance)
{
    int extra = 0;
    if (distance > 4) {
        int d = distance - 1;
        int log2 = 0;
        while (d >>= 1)
            ++log2;
        extra = log2 - 1;
    }
    return 5 + extra;
}

}  // namespace

int estimatedZlibSize(std::string_view text)
{
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const int size = int(text.size());
    std::vector<int> head(1 << 15, -1), previous(std::size_t(std::max(size, 1)), -1);
    auto hashAt = [&](int i) { return ((s[i] << 10) ^ (s[i + 1] << 5) ^ s[i + 2]) & 0x7FFF; };
    auto insert = [&](int i) {
        if (i + kMinMatch > size)
            return;
        const int h = hashAt(i);
        previous[std::size_t(i)] = head[std::size_t(h)];
        head[std::size_t(h)] = i;
    };

    long bits = 3 + 7;  // block header and end-of-block code
    int i = 0;
    while (i < size) {
        int bestLength = 0, bestDistance = 0;
        if (i + kMinMatch <= size) {
            int candidate = head[std::size_t(hashAt(i))];
            for (int chain = 0; candidate >= 0 && i - candidate <= kWindow && chain < kMaxChain; ++chain) {
                int length = 0;
                const int limit = std::min(kMaxMatch, size - i);
                while (length < limit && s[candidate + length] == s[i + length])
                    ++length;
                if (length > bestLength) {
                    bestLength = length;
                    bestDistance = i - candidate;
                }
                candidate = previous[std::size_t(candidate)];
            }
        }
        if (bestLength >= kMinMatch) {
            bits += lengthBits(bestLength) + distanceBits(bestDistance);
            for (int k = 0; k < bestLength; ++k)
                insert(i + k);
            i += bestLength;
        } else {
            bits += literalBits(s[i]);
            insert(i);
            ++i;
        }
    }
    return 2 + int((bits + 7) / 8) + 4;
}

float compressionRatio(std::string_view text)
{
    if (text.empty())
        return 0.0f;
    return float(text.size()) / float(estimatedZlibSize(text));
}

}  // namespace wendle::whisper
