/*
 * Checks that every SampleFormat converts to f32 with exact results at its extremes. The codes are
 * passed through a CaptureRing as a mono block and read back with read_since. to_f32 is also
 * called directly for mid-scale codes, the 24-bit containers and rounding. Non-finite floats must
 * pass through unchanged, and format names must match what the logs show.
 */
#include "audio/capture_ring.hpp"
#include "audio/sample_conversion.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace corvanite::audio {
namespace {

// One row per format: the most negative code, silence, the most positive code, and the
// exact f32 each gives after the ring has converted it.
struct ExtremeRow {
    SampleFormat format;
    float most_negative;
    float silence;
    float most_positive;
};

// Capacity 64 and one channel, so every code lands in order on the left channel.
template <typename T>
std::vector<float> through_ring(std::vector<T> codes) {
    CaptureRing ring(64);
    ring.write_interleaved(std::span<const T>(codes), 1);
    std::vector<float> out;
    ring.left.read_since(0, out);
    return out;
}

// For each format: the most negative code, silence and the most positive code. Silence is zero for
// signed formats and the midpoint for unsigned ones.
std::vector<float> convert_extremes(SampleFormat format) {
    switch (format) {
        case SampleFormat::I8: return through_ring<std::int8_t>({-128, 0, 127});
        case SampleFormat::I16: return through_ring<std::int16_t>({-32768, 0, 32767});
        case SampleFormat::I24: return through_ring<I24>({{-8388608}, {0}, {8388607}});
        case SampleFormat::I32:
            return through_ring<std::int32_t>({std::numeric_limits<std::int32_t>::min(), 0,
                                               std::numeric_limits<std::int32_t>::max()});
        case SampleFormat::I64:
            return through_ring<std::int64_t>({std::numeric_limits<std::int64_t>::min(), 0,
                                               std::numeric_limits<std::int64_t>::max()});
        case SampleFormat::U8: return through_ring<std::uint8_t>({0, 128, 255});
        case SampleFormat::U16: return through_ring<std::uint16_t>({0, 32768, 65535});
        case SampleFormat::U24: return through_ring<U24>({{0}, {8388608}, {16777215}});
        case SampleFormat::U32: return through_ring<std::uint32_t>({0, 2147483648u, 4294967295u});
        case SampleFormat::U64:
            return through_ring<std::uint64_t>({0, 9223372036854775808ull, std::numeric_limits<std::uint64_t>::max()});
        case SampleFormat::F32: return through_ring<float>({-1.0f, 0.0f, 1.0f});
        case SampleFormat::F64: return through_ring<double>({-1.0, 0.0, 1.0});
        // Count only marks the number of formats; it has no samples.
        case SampleFormat::Count: break;
    }
    return {};
}

TEST(SampleConversion, ExtremesOfEveryFormat) {
    const std::vector<ExtremeRow> rows = {
        {SampleFormat::I8, -1.0f, 0.0f, 0.9921875f},
        {SampleFormat::I16, -1.0f, 0.0f, 0.999969482421875f},
        {SampleFormat::I24, -1.0f, 0.0f, 0.99999988079071044921875f},
        {SampleFormat::I32, -1.0f, 0.0f, 1.0f},  // 2^31 - 1 rounds to 2^31 as f32 first
        {SampleFormat::I64, -1.0f, 0.0f, 1.0f},
        {SampleFormat::U8, -1.0f, 0.0f, 0.9921875f},
        {SampleFormat::U16, -1.0f, 0.0f, 0.999969482421875f},
        {SampleFormat::U24, -1.0f, 0.0f, 0.99999988079071044921875f},
        {SampleFormat::U32, -1.0f, 0.0f, 1.0f},
        {SampleFormat::U64, -1.0f, 0.0f, 1.0f},
        {SampleFormat::F32, -1.0f, 0.0f, 1.0f},
        {SampleFormat::F64, -1.0f, 0.0f, 1.0f},
    };
    // The table must have one row for each format before Count.
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(SampleFormat::Count));
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(sample_format_name(row.format)));
        const auto got = convert_extremes(row.format);
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0], row.most_negative);
        EXPECT_EQ(got[1], row.silence);
        // Silence must come out as +0, not −0.
        EXPECT_FALSE(std::signbit(got[1]));
        EXPECT_EQ(got[2], row.most_positive);
    }
}

TEST(SampleConversion, MidScaleCodesAndRounding) {
    // 16384 / 32768 = 0.5.
    EXPECT_EQ(to_f32(std::int16_t{16384}), 0.5f);
    // Unsigned codes are offset by the midpoint: (192 − 128) / 128 = 0.5.
    EXPECT_EQ(to_f32(std::uint8_t{192}), 0.5f);
    // (16384 − 32768) / 32768 = −0.5.
    EXPECT_EQ(to_f32(std::uint16_t{16384}), -0.5f);
    // The 24-bit containers are read whole, without masking.
    EXPECT_EQ(to_f32(I24{1 << 23}), 1.0f);
    // The whole 32-bit container is offset by 2^23, read as int32 and then scaled by 2^-23.
    EXPECT_EQ(to_f32(U24{0xFFFFFFFFu}), static_cast<float>(static_cast<std::int32_t>(0xFFFFFFFFu - 0x800000u)) * 0x1p-23f);
    // f64 rounds to the nearest f32.
    EXPECT_EQ(to_f32(0.1), 0.1f);
    // 32-bit integers are scaled by 2^-31.
    EXPECT_EQ(to_f32(std::int32_t{1}), 0x1p-31f);
}

TEST(SampleConversion, NonFiniteFloatsPassUnchanged) {
    const auto got = through_ring<double>({std::numeric_limits<double>::infinity(),
                                           -std::numeric_limits<double>::infinity(),
                                           std::numeric_limits<double>::quiet_NaN(), 4.0});
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], std::numeric_limits<float>::infinity());
    EXPECT_EQ(got[1], -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(got[2]));
    EXPECT_EQ(got[3], 4.0f);  // no clamping
}

TEST(SampleConversion, NamesAsLogged) {
    EXPECT_EQ(sample_format_name(SampleFormat::I24), "I24");
    EXPECT_EQ(sample_format_name(SampleFormat::U64), "U64");
    EXPECT_EQ(sample_format_name(SampleFormat::F64), "F64");
}

}  // namespace
}  // namespace corvanite::audio
