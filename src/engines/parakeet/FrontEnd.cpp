/*
 * Turns raw samples into normalised log-mel feature frames. A single FFTW real-to-complex plan is
 * made under a process-wide lock, then run concurrently through new-array execution, each piece of
 * frames with its own aligned buffers. Creating and destroying the plan both take the lock. Every
 * frame writes only its own row and normalisation works column by column, so splitting over a pool
 * cannot change a value. Statistics cover only the frames of whole hops, and everything after them
 * is zeroed.
 */
#include "engines/parakeet/FrontEnd.h"

#include "engines/whisper/ThreadPool.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace wendle::parakeet {

namespace {

// Added to each bin's deviation so a constant bin divides by a small positive number, not zero.
constexpr double kNormaliseGuard = 1e-5;

// FFTW's planner is not thread-safe; plans are made under one lock and
// executed freely (new-array execution on our own buffers).
std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}

struct PlanDeleter {
    void operator()(fftwf_plan_s* plan) const
    {
        // Destroying a plan is also a planner call, so it takes the same lock.
        const std::lock_guard guard(plannerLock());
        fftwf_destroy_plan(plan);
    }
};

// fn(begin, end) over [0, count), split over the pool when there is one.
template <typename Fn>
void split(std::size_t count, whisper::ThreadPool* pool, std::size_t grain, Fn fn)
{
    if (pool)
        pool->parallelFor(count, [&](std::size_t begin, std::size_t end) { fn(begin, end); }, grain);
    else
        fn(std::size_t(0), count);
}

}  // namespace

Features computeFeatures(std::span<const float> samples, const FrontEndConfig& config, const FrontEndWeights& weights,
                         whisper::ThreadPool* pool)
{
    const int n = config.fftSize;
    const int bins = n / 2 + 1;
    const int hop = config.hopLength;
    const int windowLength = config.windowLength;
    // Centres a shorter window in the FFT frame: n 512 and window 400 give offset 56, so inputs
    // 0..55 and 456..511 stay zero.
    const int windowOffset = (n - windowLength) / 2;
    const std::size_t length = samples.size();

    std::vector<float> emphasised(samples.begin(), samples.end());
    // Subtracts the previous original sample, so the loop's direction does not matter; sample 0 is
    // kept as is.
    for (std::size_t i = length; i-- > 1;)
        emphasised[i] -= float(config.preemphasis) * samples[i - 1];

    Features features;
    features.bins = config.melBins;
    // One frame per whole hop plus one from centring: 16000 samples at hop 160 give 101. An empty
    // clip still gets one frame.
    features.frames = int(length / std::size_t(hop)) + 1;
    features.data.assign(std::size_t(features.frames) * std::size_t(config.melBins), 0.0f);

    std::unique_ptr<fftwf_plan_s, PlanDeleter> plan;
    {
        float* input = fftwf_alloc_real(std::size_t(n));
        fftwf_complex* output = fftwf_alloc_complex(std::size_t(bins));
        const std::lock_guard guard(plannerLock());
        // FFTW_ESTIMATE plans without running transforms on the arrays, so the temporary buffers
        // can be freed at once.
        plan.reset(fftwf_plan_dft_r2c_1d(n, input, output, FFTW_ESTIMATE));
        fftwf_free(input);
        fftwf_free(output);
    }
    const float* window = weights.window->values.data();
    const float* filters = weights.filters->values.data();
    const long padding = n / 2;
    // Each piece of frames with buffers of its own (FFTW's alignment, which
    // new-array execution of the shared plan requires).
    split(std::size_t(features.frames), pool, 64, [&](std::size_t first, std::size_t last) {
        float* input = fftwf_alloc_real(std::size_t(n));
        fftwf_complex* output = fftwf_alloc_complex(std::size_t(bins));
        std::vector<float> power(static_cast<std::size_t>(bins));
        for (std::size_t frame = first; frame < last; ++frame) {
            // Frame f is centred on sample f * hop; positions before 0 or past the end read as
            // zero.
            const long start = long(frame) * hop - padding;
            for (int i = 0; i < n; ++i) {
                const long at = start + i;
                const bool inWindow = i >= windowOffset && i < windowOffset + windowLength;
                const float sample = at >= 0 && at < long(length) ? emphasised[std::size_t(at)] : 0.0f;
                input[i] = inWindow ? sample * window[i - windowOffset] : 0.0f;
            }
            fftwf_execute_dft_r2c(plan.get(), input, output);
            for (int k = 0; k < bins; ++k)
                power[std::size_t(k)] = output[k][0] * output[k][0] + output[k][1] * output[k][1];
            float* row = features.data.data() + frame * std::size_t(config.melBins);
            for (int m = 0; m < config.melBins; ++m) {
                const float* filter = filters + std::size_t(m) * std::size_t(bins);
                double sum = 0;
                for (int k = 0; k < bins; ++k)
                    sum += double(filter[k]) * power[std::size_t(k)];
                // The filter sum is kept in double; logGuard keeps the log finite for a band with
                // no energy.
                row[m] = float(std::log(sum + config.logGuard));
            }
        }
        fftwf_free(input);
        fftwf_free(output);
    });

    // The centred STFT gives one frame more than the clip holds whole hops:
    // that last frame only half overlaps the audio. The model was trained
    // with it left out of the statistics and set to zero, so it is here too.
    const int counted = int(length / std::size_t(hop));
    // The sample deviation divides by counted - 1, so fewer than two whole hops skip
    // normalisation.
    if (config.perFeatureNormalise && counted > 1) {
        split(std::size_t(config.melBins), pool, 1, [&](std::size_t firstBin, std::size_t lastBin) {
            for (int m = int(firstBin); m < int(lastBin); ++m) {
                double mean = 0;
                for (int f = 0; f < counted; ++f)
                    mean += features.data[std::size_t(f * config.melBins + m)];
                mean /= counted;
                double squares = 0;
                for (int f = 0; f < counted; ++f) {
                    const double d = features.data[std::size_t(f * config.melBins + m)] - mean;
                    squares += d * d;
                }
                const double deviation = std::sqrt(squares / (counted - 1)) + kNormaliseGuard;
                for (int f = 0; f < counted; ++f) {
                    float& v = features.data[std::size_t(f * config.melBins + m)];
                    v = float((v - mean) / deviation);
                }
            }
        });
    }
    // Zeroes everything from frame counted on, even without normalisation: 100 counted of 101
    // frames zeroes just the last, and an empty clip gives one all-zero frame.
    std::fill(features.data.begin() + std::ptrdiff_t(counted) * config.melBins, features.data.end(), 0.0f);
    features.clipFrames = counted;
    return features;
}

}  // namespace wendle::parakeet
