/*
 * Mixes the buffered system and microphone samples for one flush. take picks a sample count n and
 * sums both sources over it; a source shorter than n adds silence. It scales the mix down when its
 * peak passes 1, then erases the samples it used and leaves the surplus for the next flush.
 */
#include "meetings/recording/MeetingMixer.h"

#include <algorithm>
#include <cmath>

namespace {

float peakOf(const std::vector<float>& samples, std::size_t count)
{
    float peak = 0;
    for (std::size_t i = 0; i < count; ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

}  // namespace

MeetingMixer::Flush MeetingMixer::take(bool final)
{
    const std::size_t system = m_system.size();
    const std::size_t microphone = m_microphone.size();
    std::size_t n = std::min(system, microphone);
    // A final flush, or a source that delivered nothing, takes everything, and the empty or
    // shorter side counts as silence.
    if (final || system == 0 || microphone == 0)
        n = std::max(system, microphone);
    // A surplus beyond the carry limit goes out now, over silence.
    const std::size_t longest = std::max(system, microphone);
    // Example with maxCarry 16000: system 40000 and microphone 10000 give n 10000; 40000 > 26000,
    // so n becomes 24000, and the last 14000 system samples mix over silence.
    if (longest > n + m_maxCarry)
        n = longest - m_maxCarry;

    Flush flush;
    flush.systemPeak = peakOf(m_system, std::min(n, system));
    flush.microphonePeak = peakOf(m_microphone, std::min(n, microphone));
    flush.mix.assign(n, 0.0f);
    for (std::size_t i = 0; i < std::min(n, system); ++i)
        flush.mix[i] += m_system[i];
    for (std::size_t i = 0; i < std::min(n, microphone); ++i)
        flush.mix[i] += m_microphone[i];
    const float peak = peakOf(flush.mix, n);
    if (peak > 1.0f) {
        const float scale = 1.0f / peak;
        for (float& sample : flush.mix)
            sample *= scale;
    }
    m_system.erase(m_system.begin(), m_system.begin() + std::ptrdiff_t(std::min(n, system)));
    m_microphone.erase(m_microphone.begin(), m_microphone.begin() + std::ptrdiff_t(std::min(n, microphone)));
    return flush;
}
