#pragma once

#include <QByteArray>

#include <algorithm>

namespace ConstantTimeCompare {

// Equal bytes, compared in time that depends only on the lengths, so a
// listener does not tell how much of a secret a guess got right.
inline bool equals(const QByteArray& a, const QByteArray& b)
{
    unsigned char difference = a.size() == b.size() ? 0 : 1;
    const qsizetype n = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        difference |= x ^ y;
    }
    return difference == 0;
}

}  // namespace ConstantTimeCompare
