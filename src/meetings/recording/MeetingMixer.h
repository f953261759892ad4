#pragma once

#include <cstddef>
#include <vector>

// Collects the 16 kHz mono samples of the two meeting sources and mixes them
// into the stream written at each flush. The sources deliver in their own
// rhythm, so a flush mixes only the time both have covered and carries the
// longer source's surplus into the next flush; a source that delivered
// nothing for a whole flush counts as silent (a closed microphone must not
// hold system audio back). A surplus older than `maxCarry` samples is
// mixed with silence, so one source's late start or drift never grows the
// buffers or the delay. Not thread-safe: the recorder guards it.
class MeetingMixer {
public:
    static constexpr std::size_t defaultMaxCarry = 16000;

    explicit MeetingMixer(std::size_t maxCarry = defaultMaxCarry) : m_maxCarry(maxCarry) {}

    void appendSystem(const float* samples, std::size_t count) { m_system.insert(m_system.end(), samples, samples + count); }
    void appendMicrophone(const float* samples, std::size_t count)
    {
        m_microphone.insert(m_microphone.end(), samples, samples + count);
    }

    struct Flush {
        std::vector<float> mix;
        float systemPeak = 0;
        float microphonePeak = 0;
    };
    // What the flush writes; `final` mixes everything left, padding the
    // shorter source with silence. Mixes whose peak is above 1 are scaled
    // down to a peak of 1.
    Flush take(bool final);

    std::size_t pendingSystem() const { return m_system.size(); }
    std::size_t pendingMicrophone() const { return m_microphone.size(); }

private:
    std::size_t m_maxCarry;
    std::vector<float> m_system;
    std::vector<float> m_microphone;
};
