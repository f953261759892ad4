#include "platform/x11/VirtualKeyCodes.h"

namespace x11 {
namespace {

struct Pair {
    std::uint16_t virtualKey;
    int linuxKey;  // input-layer code; the X keycode is this + 8
};

// Positions of the ANSI keyboard, named keys and F1 to F20.
constexpr Pair kPairs[] = {
    // letters and digits
    {0, 30}, {1, 31}, {2, 32}, {3, 33}, {4, 35}, {5, 34}, {6, 44}, {7, 45}, {8, 46}, {9, 47},
    {11, 48}, {12, 16}, {13, 17}, {14, 18}, {15, 19}, {16, 21}, {17, 20}, {18, 2}, {19, 3}, {20, 4},
    {21, 5}, {22, 7}, {23, 6}, {25, 10}, {26, 8}, {28, 9}, {29, 11}, {31, 24}, {32, 22}, {34, 23},
    {35, 25}, {37, 38}, {38, 36}, {40, 37}, {45, 49}, {46, 50},
    // punctuation
    {24, 13}, {27, 12}, {30, 27}, {33, 26}, {39, 40}, {41, 39}, {42, 43}, {43, 51}, {44, 53}, {47, 52},
    {50, 41}, {10, 86},
    // named keys
    {49, 57}, {48, 15}, {36, 28}, {53, 1}, {51, 14}, {117, 111}, {115, 102}, {119, 107}, {116, 104},
    {121, 109}, {114, 138}, {123, 105}, {124, 106}, {126, 103}, {125, 108}, {76, 96},
    // F1 to F20
    {122, 59}, {120, 60}, {99, 61}, {118, 62}, {96, 63}, {97, 64}, {98, 65}, {100, 66}, {101, 67},
    {109, 68}, {103, 87}, {111, 88}, {105, 183}, {107, 184}, {113, 185}, {106, 186}, {64, 187},
    {79, 188}, {80, 189}, {90, 190},
    // keypad digits
    {82, 82}, {83, 79}, {84, 80}, {85, 81}, {86, 75}, {87, 76}, {88, 77}, {89, 71}, {91, 72}, {92, 73},
};

}  // namespace

std::optional<int> xKeycodeForVirtualKey(std::uint16_t virtualKeyCode)
{
    for (const auto& pair : kPairs) {
        if (pair.virtualKey == virtualKeyCode)
            return pair.linuxKey + 8;
    }
    return std::nullopt;
}

std::optional<std::uint16_t> virtualKeyForXKeycode(int xKeycode)
{
    for (const auto& pair : kPairs) {
        if (pair.linuxKey + 8 == xKeycode)
            return pair.virtualKey;
    }
    return std::nullopt;
}

}  // namespace x11
