/*
 * Tests the direct power kernels, which compute spectral power at chosen bins of a 16384-point
 * grid from chunked input, with their precomputed tables. It also tests the grid split kernels,
 * which turn a half-length complex transform of a packed real segment into that segment's powers
 * and return the largest, and the scans that find the next power reaching a level. Each AVX2 form
 * must match the scalar form bit for bit, run only when the CPU reports AVX2. The scalar results
 * are checked against direct long double sums.
 */
#include "analysis/tonality/core/direct_power.hpp"
#include "analysis/tonality/core/grid_split.hpp"

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace corvanite::tonality {
namespace {

// The scalar form is always included; the AVX2 form is added only when the running CPU supports
// it.
std::vector<DirectPowerFn> direct_forms() {
    std::vector<DirectPowerFn> forms = {&direct_power_scalar};
    if (__builtin_cpu_supports("avx2")) forms.push_back(&direct_power_avx2);
    return forms;
}

// |sum_j x_j e^(-2 pi i j q / 16384)|^2 in long double, angles reduced exactly.
double reference_power(const std::vector<double>& x, std::uint32_t q) {
    std::complex<long double> sum = 0.0L;
    for (std::size_t j = 0; j < x.size(); ++j) {
        // Reducing j * q modulo 16384 in integers keeps the angle exact however large the product
        // grows. For example, j = 3 and q = 8192 gives 8192 and an angle of -pi.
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
        // Rounds up, so the input is padded with zeros to whole chunks.
        const std::size_t chunks = (length + kDirectChunk - 1) / kDirectChunk;
        std::vector<double> x(chunks * kDirectChunk, 0.0);
        for (std::size_t j = 0; j < length; ++j) x[j] = noise(rng) + std::cos(0.7 * static_cast<double>(j));
        // Both ends of the range (0 and 8192), plus 1, 4096 and 8191, then 26 random bins, 31 in
        // all.
        std::vector<std::uint32_t> bins = {0, 8192, 1, 4096, 8191};
        for (int i = 0; i < 26; ++i) bins.push_back(bin(rng));
        // Bin counts of 31, 30 and 1, so both odd and even counts reach each form.
        for (const std::size_t count : {bins.size(), bins.size() - 1, std::size_t{1}}) {
            std::vector<double> expected(count);
            direct_power_scalar(x.data(), chunks, bins.data(), count, tables, expected.data());
            for (const DirectPowerFn form : direct_forms()) {
                // Prefilled with -1 so an unwritten power fails the comparison.
                std::vector<double> powers(count, -1.0);
                form(x.data(), chunks, bins.data(), count, tables, powers.data());
                for (std::size_t i = 0; i < count; ++i) {
                    // Comparing bit patterns catches differences even in the last bit and in the
                    // sign of zero.
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(powers[i]), std::bit_cast<std::uint64_t>(expected[i]))
                        << "bin " << bins[i];
                }
            }
        }
        std::vector<double> reference(bins.size());
        double largest = 0.0;
        for (std::size_t i = 0; i < bins.size(); ++i) {
            // Only the first length samples go in; the zero padding adds nothing to the sums.
            reference[i] = reference_power(std::vector<double>(x.begin(), x.begin() + static_cast<long>(length)), bins[i]);
            largest = std::max(largest, reference[i]);
        }
        std::vector<double> powers(bins.size());
        direct_power_scalar(x.data(), chunks, bins.data(), bins.size(), tables, powers.data());
        for (std::size_t i = 0; i < bins.size(); ++i) {
            // The tolerance is relative to the largest reference power, since small powers carry
            // the rounding of large terms.
            EXPECT_NEAR(powers[i], reference[i], 1e-13 * largest) << "bin " << bins[i];
        }
    }
}

// The coarse grid's split of a packed transform gives the real transform's powers, in both
// forms bit for bit; the scan visits exactly the powers that reach a level.
TEST(GridSplit, GivesTheRealTransformsPowersInBothForms) {
    const auto tables = DirectPowerTables::create();
    std::mt19937 rng(22);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<GridSplitFn> forms = {&grid_split_scalar};
    if (__builtin_cpu_supports("avx2")) forms.push_back(&grid_split_avx2);
    for (const std::size_t m : {16, 32, 64, 256, 1024}) {
        SCOPED_TRACE(m);
        const std::size_t half = m / 2;
        // Maps bin k of an m-point transform onto the 16384 grid; for example, m = 64 gives a
        // stride of 256, so k = 3 is bin 768.
        const std::size_t stride = 16384 / m;
        // A real segment of a quarter of m values, zeros after it.
        std::vector<double> x(m, 0.0);
        for (std::size_t j = 0; j < m / 4; ++j) x[j] = noise(rng);
        // The packed form's transform by direct sums.
        std::vector<std::complex<long double>> z(half);
        for (std::size_t k = 0; k < half; ++k) {
            for (std::size_t j = 0; j < half; ++j) {
                // The packed form puts even samples in the real parts and odd samples in the
                // imaginary parts, and transforms them over half points.
                const long double angle = -2.0L * 3.14159265358979323846L * static_cast<long double>((j * k) % half) /
                                          static_cast<long double>(half);
                z[k] += std::complex<long double>(x[2 * j], x[2 * j + 1]) *
                        std::complex<long double>(std::cos(angle), std::sin(angle));
            }
        }
        std::vector<fftw_complex> packed(half);
        for (std::size_t k = 0; k < half; ++k) {
            packed[k][0] = static_cast<double>(z[k].real());
            packed[k][1] = static_cast<double>(z[k].imag());
        }
        std::vector<double> expected(half + 1);
        // Writes half + 1 powers, bins 0 to half inclusive, and returns their maximum.
        const double largest = grid_split_scalar(packed.data(), half, stride, tables.bin_twiddles.data(), expected.data());
        double check = 0.0;
        for (std::size_t k = 0; k <= half; ++k) {
            const double power = reference_power(x, static_cast<std::uint32_t>(k * stride));
            EXPECT_NEAR(expected[k], power, 1e-13 * largest) << "bin " << k;
            check = std::max(check, expected[k]);
        }
        // The returned maximum must be exactly the largest power written.
        EXPECT_EQ(largest, check);
        for (const GridSplitFn form : forms) {
            std::vector<double> powers(half + 1, -1.0);
            EXPECT_EQ(form(packed.data(), half, stride, tables.bin_twiddles.data(), powers.data()), largest);
            for (std::size_t k = 0; k <= half; ++k) {
                ASSERT_EQ(std::bit_cast<std::uint64_t>(powers[k]), std::bit_cast<std::uint64_t>(expected[k])) << k;
            }
        }

        // Half the largest power, so some bins pass and others do not.
        const double reach = 0.5 * largest;
        std::vector<std::size_t> hits;
        for (std::size_t i = 0; i <= half; ++i) {
            if (expected[i] >= reach) hits.push_back(i);
        }
        std::vector<NextReachingFn> scans = {&next_reaching_scalar};
        if (__builtin_cpu_supports("avx2")) scans.push_back(&next_reaching_avx2);
        for (const NextReachingFn scan : scans) {
            std::vector<std::size_t> found;
            // Each scan returns the next index from its start whose power reaches the level, or
            // the end, half + 1, when none does. The loop resumes one past each hit.
            for (std::size_t i = scan(expected.data(), 0, half + 1, reach); i <= half;
                 i = scan(expected.data(), i + 1, half + 1, reach)) {
                found.push_back(i);
            }
            EXPECT_EQ(found, hits);
            // An empty range returns its end.
            EXPECT_EQ(scan(expected.data(), half + 1, half + 1, reach), half + 1);
        }
    }
}

}  // namespace
}  // namespace corvanite::tonality
