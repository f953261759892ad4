#pragma once

#include <cmath>
#include <cstddef>

namespace wendle::test {

// The root mean square of `count` samples; 0 for none.
inline double rms(const float* samples, size_t count)
{
    double sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    return count ? std::sqrt(sum / double(count)) : 0;
}

}  // namespace wendle::test
