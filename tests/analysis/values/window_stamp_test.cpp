/*
 * Checks WindowStamp::ending_at: for (512, 8192, 512, 48000) the centre lies 4096 samples before
 * 512 and the fill ratio is 512/8192 = 0.0625, while a later end or a zero second argument gives a
 * ratio of 1.
 */
#include <gtest/gtest.h>

#include "analysis/values/window_stamp.hpp"

namespace corvanite {
namespace {

TEST(WindowStamp, EndingAt) {
    const auto early = WindowStamp::ending_at(512, 8192, 512, 48000.0f);
    EXPECT_EQ(early.centre_index, 512 - 4096);
    EXPECT_EQ(early.centre_offset, 4096u);
    EXPECT_FLOAT_EQ(early.fill_ratio, 0.0625f);
    EXPECT_FLOAT_EQ(WindowStamp::ending_at(20000, 8192, 512, 48000.0f).fill_ratio, 1.0f);
    EXPECT_FLOAT_EQ(WindowStamp::ending_at(20000, 0, 512, 48000.0f).fill_ratio, 1.0f);
}

}  // namespace
}  // namespace corvanite
