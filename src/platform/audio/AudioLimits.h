#pragma once

// What the decoders accept of a stream's own description. A header is data
// like any other: a file that claims a rate of 1 Hz would turn every stored
// sample into 16,000 output samples, and one that claims thousands of
// channels would make every frame that many times wider. Real recordings
// sit well inside these ranges.
namespace audio::limits {

constexpr int minSampleRate = 4'000;
constexpr int maxSampleRate = 384'000;
constexpr int maxChannels = 32;
// Input frames converted in one step, so the converted block (at most
// 16 kHz / minSampleRate times as many samples) stays a small window
// whatever size of frame a decoder hands over.
constexpr int framesPerStep = 8'192;

// The longest tag block (FLAC and Ogg comments) handed to the demuxer. Its
// tag parser takes time that grows with the square of a block's size and
// cannot be interrupted: a few megabytes of short tags hold a thread for
// minutes. Longer blocks are read as empty; a transcript needs no tags.
constexpr int maxTagBlockBytes = 64 * 1024;

constexpr bool acceptsSampleRate(int rate) { return rate >= minSampleRate && rate <= maxSampleRate; }
constexpr bool acceptsChannels(int channels) { return channels >= 1 && channels <= maxChannels; }

}  // namespace audio::limits
