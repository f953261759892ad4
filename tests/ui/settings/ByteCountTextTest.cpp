// Byte counts in decimal units, whole or within the range a screen allows.
#include "models/records/ByteCountText.h"

#include <gtest/gtest.h>

namespace {

// Each case picks the smallest and largest unit allowed; a count is never shown in a unit outside
// them.
TEST(ByteCountText, ShowsDecimalUnitsWithinTheAllowedRange)
{
    struct Case {
        qint64 bytes;
        ByteUnit smallest;
        ByteUnit largest;
        const char* text;
    };
    // From the cases: 1,500 bytes gives "2 KB" while 1.5 billion gives "1.5 GB"; a count below one
    // smallest unit keeps a decimal, "0.3 KB"; past the largest it stays there, "1500 GB".
    const Case cases[] = {
        {999, ByteUnit::bytes, ByteUnit::terabytes, "999 bytes"},
        {1500, ByteUnit::bytes, ByteUnit::terabytes, "2 KB"},
        {466'000'000, ByteUnit::bytes, ByteUnit::terabytes, "466 MB"},
        {1'500'000'000, ByteUnit::bytes, ByteUnit::terabytes, "1.5 GB"},
        {2'000'000'000'000, ByteUnit::bytes, ByteUnit::terabytes, "2 TB"},
        {0, ByteUnit::kilobytes, ByteUnit::gigabytes, "0 KB"},
        {300, ByteUnit::kilobytes, ByteUnit::gigabytes, "0.3 KB"},
        {19'244, ByteUnit::kilobytes, ByteUnit::gigabytes, "19 KB"},
        {1'500'000'000'000, ByteUnit::kilobytes, ByteUnit::gigabytes, "1500 GB"},
        {75'000'000, ByteUnit::megabytes, ByteUnit::gigabytes, "75 MB"},
        {400'000, ByteUnit::megabytes, ByteUnit::gigabytes, "0.4 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(fileSizeText(c.bytes, c.smallest, c.largest), QString::fromUtf8(c.text));
    }
    // Called without units, the text matches the bytes-to-terabytes case above.
    EXPECT_EQ(fileSizeText(1'500'000'000), "1.5 GB");
}

}  // namespace
