#include "analysis/tonality/core/direct_power.hpp"

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace corvanite::tonality {
namespace {

std::vector<DirectPowerFn> direct_forms() {
    std::vector<DirectPowerFn> forms = {&direct_power_scalar};
    if (__builtin_cpu_supports("avx2")) forms.push_back(&direct_power_avx2);
    return forms;
}

// |sum_j x_j e^(-2 pi i j q / 16384)|^2 in long double, angles reduced exactly.
double reference_power(const std::vector<double>& x, std::uint32_t q) {
    std::complex<long double> sum = 0.0L;
    for (std::size_t j = 0; j < x.size(); ++j) {
        const long double angle = -2.0L * 3.14159265358979323846L * static_cast<long double>((j * q) % 16384) / 16384.0L;
        sum += static_cast<long double>(x[j]) * std::complex<long double>(std::cos(angle), std::sin(angle));
    }
    return static_cast<double>(std::norm(sum));
}

// Every form equals the scalar form bit for bit, for odd and even bin counts and all bins
// from 0 to 8192, and agrees with long double sums to 1e-13 of the largest power.
TEST(DirectPower, FormsAgreeBitForBitAndWithLongDoubleSums) {
    const auto tables = DirectPowerTables::create();
    std::mt19937 rng(21);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_int_distribution<std::uint32_t> bin(0, 8192);
    for (const std::size_t length : {1, 7, 8, 9, 49, 468, 2044}) {
        SCOPED_TRACE(length);
        const std::size_t chunks = (length + kDirectChunk - 1) / kDirectChunk;
        std::vector<double> x(chunks * kDirectChunk, 0.0);
        for (std::size_t j = 0; j < length; ++j) x[j] = noise(rng) + std::cos(0.7 * static_cast<double>(j));
        std::vector<std::uint32_t> bins = {0, 8192, 1, 4096, 8191};
        for (int i = 0; i < 26; ++i) bins.push_back(bin(rng));
        for (const std::size_t count : {bins.size(), bins.size() - 1, std::size_t{1}}) {
            std::vector<double> expected(count);
            direct_power_scalar(x.data(), chunks, bins.data(), count, tables, expected.data());
            for (const DirectPowerFn form : direct_forms()) {
                std::vector<double> powers(count, -1.0);
                form(x.data(), chunks, bins.data(), count, tables, powers.data());
                for (std::size_t i = 0; i < count; ++i) {
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(powers[i]), std::bit_cast<std::uint64_t>(expected[i]))
                        << "bin " << bins[i];
                }
            }
        }
        std::vector<double> reference(bins.size());
        double largest = 0.0;
        for (std::size_t i = 0; i < bins.size(); ++i) {
            reference[i] = reference_power(std::vector<double>(x.begin(), x.begin() + static_cast<long>(length)), bins[i]);
            largest = std::max(largest, reference[i]);
        }
        std::vector<double> powers(bins.size());
        direct_power_scalar(x.data(), chunks, bins.data(), bins.size(), tables, powers.data());
        for (std::size_t i = 0; i < bins.size(); ++i) {
            EXPECT_NEAR(powers[i], reference[i], 1e-13 * largest) << "bin " << bins[i];
        }
    }
}

TEST(DirectPower, GridPowersAndTheScanAgreeInBothForms) {
    std::mt19937 rng(22);
    std::normal_distribution<double> noise(0.0, 1.0);
    for (const std::size_t points : {1, 3, 4, 33, 129, 4097}) {
        SCOPED_TRACE(points);
        std::vector<double> spectrum(2 * points);
        for (auto& v : spectrum) v = noise(rng);
        std::vector<double> expected(points);
        const double largest = grid_powers_scalar(spectrum.data(), points, expected.data());
        double check = 0.0;
        for (std::size_t i = 0; i < points; ++i) {
            EXPECT_EQ(expected[i], spectrum[2 * i] * spectrum[2 * i] + spectrum[2 * i + 1] * spectrum[2 * i + 1]);
            check = std::max(check, expected[i]);
        }
        EXPECT_EQ(largest, check);
        if (__builtin_cpu_supports("avx2")) {
            std::vector<double> powers(points);
            EXPECT_EQ(grid_powers_avx2(spectrum.data(), points, powers.data()), largest);
            for (std::size_t i = 0; i < points; ++i) {
                ASSERT_EQ(std::bit_cast<std::uint64_t>(powers[i]), std::bit_cast<std::uint64_t>(expected[i]));
            }
        }
        // The scan visits exactly the points that reach, in order, from any start.
        const double reach = 0.8 * largest;
        std::vector<std::size_t> hits;
        for (std::size_t i = 0; i < points; ++i) {
            if (expected[i] >= reach) hits.push_back(i);
        }
        std::vector<NextReachingFn> scans = {&next_reaching_scalar};
        if (__builtin_cpu_supports("avx2")) scans.push_back(&next_reaching_avx2);
        for (const NextReachingFn scan : scans) {
            std::vector<std::size_t> found;
            for (std::size_t i = scan(expected.data(), 0, points, reach); i < points;
                 i = scan(expected.data(), i + 1, points, reach)) {
                found.push_back(i);
            }
            EXPECT_EQ(found, hits);
            EXPECT_EQ(scan(expected.data(), points, points, reach), points);
        }
    }
}

}  // namespace
}  // namespace corvanite::tonality
