#include "base/little_endian.h"

#include <gtest/gtest.h>

namespace {

TEST(LittleEndian, ReadsWhatItWritesLowByteFirst) {
    std::string bytes = "x";
    base::put16(bytes, 0xfeff);
    base::put32(bytes, 0x80c0e0f0);
    EXPECT_EQ(bytes, std::string("x\xff\xfe\xf0\xe0\xc0\x80", 7));
    EXPECT_EQ(base::get16(bytes, 1), 0xfeff);
    EXPECT_EQ(base::get32(bytes, 3), 0x80c0e0f0u);
    const std::string eight("\x01\x02\x03\x04\x05\x06\x07\xf8", 8);
    EXPECT_EQ(base::get64(eight, 0), 0xf807060504030201ull);
}

}  // namespace
