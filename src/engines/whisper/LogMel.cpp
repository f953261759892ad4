/*
 * Turns mono samples into the model's log-mel spectrogram. Each frame is a windowed FFT of a slice
 * of the centred signal, reduced to power, passed through the filter bank and logged; a final pass
 * clamps and rescales the whole result. Frames are spread over the thread pool, and all of them
 * run the single FFTW plan held by Fft on arrays of their own.
 */
#include "engines/whisper/LogMel.h"

#include "engines/whisper/ThreadPool.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>

namespace wendle::whisper {

namespace {

constexpr int kSpectrumBins = kFftSize / 2 + 1;

struct FftwFree {
    void operator()(void* p) const { fftwf_free(p); }
};

// FFTW plans are made once (planning is not thread-safe) and then executed
// on per-thread arrays of the same alignment, which FFTW allows concurrently.
class Fft {
public:
    // A function-local static, so the plan is made once, on first use, even when several threads
    // arrive together.
    static const Fft& instance()
    {
        static const Fft fft;
        return fft;
    }
    void execute(float* in, fftwf_complex* out) const { fftwf_execute_dft_r2c(plan_, in, out); }

private:
    Fft()
    {
        std::unique_ptr<float, FftwFree> in(fftwf_alloc_real(kFftSize));
        std::unique_ptr<fftwf_complex, FftwFree> out(fftwf_alloc_complex(kSpectrumBins));
        // The plan is made on scratch arrays that are freed straight away; execute passes each
        // thread's own arrays, so those must come from FFTW's allocator to have the same
        // alignment.
        plan_ = fftwf_plan_dft_r2c_1d(kFftSize, in.get(), out.get(), FFTW_ESTIMATE);
    }
    fftwf_plan plan_;
};

}  // namespace

LogMel computeLogMel(std::span<const float> samples, std::span<const float> filters, int bins, int filterBins,
                     ThreadPool& pool)
{
    LogMel mel;
    mel.bins = bins;
    // One second of audio (16000 samples) pads to 496000 samples, giving 3100 frames, of which 100
    // hold content.
    const std::size_t padded = samples.size() + kWindowSamples;
    mel.frames = int(padded / kHopLength);
    mel.contentFrames = int(samples.size() / kHopLength);
    mel.data.assign(std::size_t(bins) * std::size_t(mel.frames), 0.0f);
    // A filter bank of another width cannot be applied, so the result keeps its size but stays all
    // zeros.
    if (filterBins != kSpectrumBins)
        return mel;

    float window[kFftSize];
    for (int i = 0; i < kFftSize; ++i)
        window[i] = 0.5f * (1.0f - std::cos(2.0f * std::numbers::pi_v<float> * float(i) / float(kFftSize)));

    // Sample at a position of the centred signal: reflection before the start,
    // silence after the end (the appended 30 s are zeros anyway).
    auto sampleAt = [&](std::ptrdiff_t i) -> float {
        // Reflection without repeating the edge: position -3 reads sample 3.
        if (i < 0)
            i = -i;
        if (std::size_t(i) >= samples.size())
            return 0.0f;
        const float v = samples[std::size_t(i)];
        return std::isfinite(v) ? v : 0.0f;  // a broken sample must not poison the whole window
    };

    const Fft& fft = Fft::instance();
    pool.parallelFor(std::size_t(mel.frames), [&](std::size_t begin, std::size_t end) {
        std::unique_ptr<float, FftwFree> in(fftwf_alloc_real(kFftSize));
        std::unique_ptr<fftwf_complex, FftwFree> out(fftwf_alloc_complex(kSpectrumBins));
        float power[kSpectrumBins];
        for (std::size_t frame = begin; frame < end; ++frame) {
            // Frame f is centred on sample f * 160, so frame 0 spans positions -200 to 199.
            const std::ptrdiff_t start = std::ptrdiff_t(frame) * kHopLength - kFftSize / 2;
            for (int i = 0; i < kFftSize; ++i)
                in.get()[i] = sampleAt(start + i) * window[i];
            fft.execute(in.get(), out.get());
            for (int k = 0; k < kSpectrumBins; ++k)
                power[k] = out.get()[k][0] * out.get()[k][0] + out.get()[k][1] * out.get()[k][1];
            for (int m = 0; m < bins; ++m) {
                const float* f = filters.data() + std::size_t(m) * kSpectrumBins;
                double sum = 0;
                for (int k = 0; k < kSpectrumBins; ++k)
                    sum += double(f[k]) * double(power[k]);
                mel.data[std::size_t(m) * std::size_t(mel.frames) + frame] =
                    std::log10(std::max(float(sum), 1e-10f));
            }
        }
    });

    // The peak is taken over every frame, the silent tail included. With a peak of 2, every value
    // is held at -6 or above and then mapped to (v + 4) / 4, from -0.5 up to 1.5.
    const float peak = *std::max_element(mel.data.begin(), mel.data.end());
    for (float& v : mel.data)
        v = (std::max(v, peak - 8.0f) + 4.0f) / 4.0f;
    return mel;
}

}  // namespace wendle::whisper
