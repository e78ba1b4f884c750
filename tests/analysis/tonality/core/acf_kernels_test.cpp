/*
 * Checks the ACF kernel tables. Each vector form, AVX2 and AVX-512F, must give the scalar form's
 * results bit for bit. The side-by-side prefix energy chains must equal each band's serial chain,
 * and the end energies must match that chain at the head and near the tail. The sum-of-squares and
 * pair forms must agree with plain loops. Tests for a vector form are skipped when the processor
 * lacks it.
 */
#include "analysis/tonality/core/acf_kernels.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/tonality/core/acf_energies.hpp"

namespace corvanite::tonality {
namespace {

// Compares through bit_cast, so -0.0 and 0.0 differ. The ASSERTs end only this helper, and the
// caller carries on.
void expect_same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(a[i]), std::bit_cast<std::uint64_t>(b[i])) << i;
    }
}

std::vector<double> random_values(std::mt19937& rng, std::size_t n) {
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> v(n);
    for (auto& x : v) x = noise(rng);
    return v;
}

// One seeded generator feeds every array in turn, so each call sees different but repeatable data.
void expect_same_as_scalar(const AcfKernels& vector) {
    const AcfKernels scalar = scalar_acf_kernels();
    std::mt19937 rng(12);
    std::normal_distribution<double> noise(0.0, 1.0);
    const auto random = [&](std::size_t n) { return random_values(rng, n); };

    // Odd lengths reach the scalar tails of the vector forms.
    for (const std::size_t n : {std::size_t{7}, std::size_t{13}, std::size_t{1024}, std::size_t{1031}}) {
        SCOPED_TRACE(n);
        auto samples = random(n);
        // A leading -0.0 checks that every form rectifies negative zero to the same bits.
        samples[0] = -0.0;
        std::vector<double> rect_s(n), rect_v(n);
        scalar.rectify(samples.data(), rect_s.data(), n);
        vector.rectify(samples.data(), rect_v.data(), n);
        expect_same_bits(rect_s, rect_v);

        auto s = random(2 * (n + 1));
        auto v = s;
        // fftw_complex is an array of two doubles, so 2 * (n + 1) doubles are read as n + 1
        // complex values, squared in place in both copies.
        scalar.squared_magnitudes(reinterpret_cast<fftw_complex*>(s.data()), n + 1);
        vector.squared_magnitudes(reinterpret_cast<fftw_complex*>(v.data()), n + 1);
        expect_same_bits(s, v);

        // Energies as prefix sums, with a silent stretch at the start so that some products are 0.
        std::vector<double> energy(n + 1, 0.0);
        // For the first n / 3 samples the added term is 0, so the prefix sum stays 0 there.
        for (std::size_t i = 0; i < n; ++i) energy[i + 1] = energy[i] + (i < n / 3 ? 0.0 : noise(rng) * noise(rng));
        const auto raw = random(2 * n);
        // 3n / 4 gives 5, 9, 768 and 773 outputs, so three of the four counts are odd.
        const std::size_t count = 3 * n / 4;
        std::vector<double> out_s(count), out_v(count);
        scalar.normalise(raw.data(), energy.data(), n, 1.0 / (2.0 * static_cast<double>(n)), 0.7, out_s.data(), count);
        vector.normalise(raw.data(), energy.data(), n, 1.0 / (2.0 * static_cast<double>(n)), 0.7, out_v.data(), count);
        expect_same_bits(out_s, out_v);

        auto avg_s = random(n);
        auto avg_v = avg_s;
        const auto values = random(n);
        scalar.add_divided(avg_s.data(), values.data(), 5.0, n);
        vector.add_divided(avg_v.data(), values.data(), 5.0, n);
        expect_same_bits(avg_s, avg_v);

        const auto a = random(n), b = random(n), c = random(n);
        std::vector<double> mean_s(n), mean_v(n);
        scalar.mean_of_three(mean_s.data(), a.data(), b.data(), c.data(), n);
        vector.mean_of_three(mean_v.data(), a.data(), b.data(), c.data(), n);
        expect_same_bits(mean_s, mean_v);

        const auto previous = random(2 * n), factors = random(2 * n);
        std::vector<double> next_s(2 * n), next_v(2 * n);
        // n complex values, that is 2n doubles in each array.
        scalar.multiply_complex(next_s.data(), previous.data(), factors.data(), n);
        vector.multiply_complex(next_v.data(), previous.data(), factors.data(), n);
        expect_same_bits(next_s, next_v);

        const double* arrays[] = {a.data(), b.data(), c.data(), values.data(), raw.data()};
        for (const std::size_t arrays_count : {std::size_t{2}, std::size_t{5}}) {
            std::vector<double> sum_s(n), sum_v(n);
            scalar.sum_in_order(sum_s.data(), arrays, arrays_count, n);
            vector.sum_in_order(sum_v.data(), arrays, arrays_count, n);
            expect_same_bits(sum_s, sum_v);
        }
    }
}

TEST(AcfKernels, Avx2FormsEqualScalarForms) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
    expect_same_as_scalar(avx2_acf_kernels());
}

TEST(AcfKernels, Avx512FormsEqualScalarForms) {
    if (!__builtin_cpu_supports("avx512f")) GTEST_SKIP() << "no AVX-512F";
    expect_same_as_scalar(avx512_acf_kernels());
}

// The chains run side by side give each band the values of its chain run alone.
TEST(PrefixEnergies, EachBandEqualsItsOwnSerialChain) {
    std::mt19937 rng(3);
    for (const std::size_t n : {std::size_t{1}, std::size_t{5}, std::size_t{1024}}) {
        // Every band count from 1 up to kEnergyChains is tried, with n = 1 as the smallest length.
        for (std::size_t bands = 1; bands <= kEnergyChains; ++bands) {
            SCOPED_TRACE(testing::Message() << n << " samples, " << bands << " bands");
            std::vector<std::vector<double>> inputs, energies(kEnergyChains);
            std::vector<const double*> input_ptrs;
            std::vector<double*> energy_ptrs;
            for (std::size_t j = 0; j < bands; ++j) inputs.push_back(random_values(rng, n));
            for (std::size_t j = 0; j < kEnergyChains; ++j) {
                // Outputs start at 9.0, so any entry left unwritten shows up, energy[0] included.
                energies[j].assign(n + 1, 9.0);
                energy_ptrs.push_back(energies[j].data());
            }
            for (const auto& input : inputs) input_ptrs.push_back(input.data());
            prefix_energies(input_ptrs.data(), energy_ptrs.data(), bands, n);

            for (std::size_t j = 0; j < bands; ++j) {
                std::vector<double> energy(n + 1);
                energy[0] = 0.0;
                // The serial chain: energy[0] = 0, and each step adds the square of the next
                // sample.
                for (std::size_t i = 0; i < n; ++i) energy[i + 1] = energy[i] + inputs[j][i] * inputs[j][i];
                expect_same_bits(energies[j], energy);
            }
        }
    }
}

// The ends that the normalisation reads: the head is the serial chain itself, the tail differs
// from it only by the rounding of the skipped middle's sum; where the ends meet the whole chain
// runs.
TEST(EndEnergies, EndsEqualTheSerialChainWithinTheMiddleSumsRounding) {
    std::mt19937 rng(5);
    struct Case {
        std::size_t n, ends;
    };
    // For n = 1024, ends 564 overlaps the tail that starts at 460, so the whole chain runs. 500
    // leaves a gap between 500 and 524, and 145 leaves a wide one.
    for (const Case c : {Case{1024, 145}, Case{1024, 564}, Case{1024, 500}, Case{8192, 2336}, Case{100, 10}}) {
        for (const SumOfSquaresFn sum : {scalar_acf_kernels().sum_of_squares, select_acf_kernels().sum_of_squares}) {
            SCOPED_TRACE(testing::Message() << c.n << " samples, ends " << c.ends);
            std::vector<std::vector<double>> inputs, energies(kEnergyChains);
            std::vector<const double*> input_ptrs;
            std::vector<double*> energy_ptrs;
            for (std::size_t j = 0; j < 3; ++j) inputs.push_back(random_values(rng, c.n));
            for (auto& input : inputs) {
                // Inputs are clamped at zero, as rectified bands would be.
                for (auto& x : input) x = std::max(x, 0.0);
                input_ptrs.push_back(input.data());
            }
            for (auto& e : energies) {
                e.assign(c.n + 1, 9.0);
                energy_ptrs.push_back(e.data());
            }
            end_energies(input_ptrs.data(), nullptr, energy_ptrs.data(), inputs.size(), c.n, c.ends, sum);
            for (std::size_t j = 0; j < kEnergyChains; ++j) {
                // Chains beyond the three inputs must repeat the last input's chain.
                const auto& input = inputs[std::min(j, inputs.size() - 1)];
                std::vector<double> chain(c.n + 1, 0.0);
                for (std::size_t i = 0; i < c.n; ++i) chain[i + 1] = chain[i] + input[i] * input[i];
                // The head, up to ends, must equal the serial chain exactly.
                for (std::size_t i = 0; i <= c.ends; ++i) ASSERT_EQ(energies[j][i], chain[i]) << j << " " << i;
                for (std::size_t i = c.n - c.ends; i <= c.n; ++i) {
                    // The tolerance scales with chain[n], the input's total energy.
                    ASSERT_NEAR(energies[j][i], chain[i], 1e-12 * chain[c.n]) << j << " " << i;
                }
            }
        }
    }
}

TEST(AcfKernels, SumsOfSquaresAgreeWithinRounding) {
    std::mt19937 rng(8);
    // n = 0 checks that an empty sum is 0.
    for (const std::size_t n : {std::size_t{0}, std::size_t{3}, std::size_t{17}, std::size_t{1000}}) {
        // Two bands interleaved: with stride 2 each lane sums its own band only.
        const auto a = random_values(rng, n);
        const auto b = random_values(rng, n);
        std::vector<double> pairs(2 * n);
        double plain_a = 0.0;
        double plain_b = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            pairs[2 * i] = a[i];
            pairs[2 * i + 1] = b[i];
            plain_a += a[i] * a[i];
            plain_b += b[i] * b[i];
        }
        for (const AcfKernels& kernels : {scalar_acf_kernels(), select_acf_kernels()}) {
            // The tolerances add 1.0 so that they stay above zero when the sum is 0.
            EXPECT_NEAR(kernels.sum_of_squares(a.data(), n, 1), plain_a, 1e-13 * (plain_a + 1.0)) << n;
            EXPECT_NEAR(kernels.sum_of_squares(pairs.data(), n, 2), plain_a, 1e-13 * (plain_a + 1.0)) << n;
            // Starting one double in with stride 2 reads b. The call covers b[0] to b[n - 2], and
            // the last square is added by hand.
            EXPECT_NEAR(kernels.sum_of_squares(pairs.data() + 1, n > 0 ? n - 1 : 0, 2) + (n > 0 ? b.back() * b.back() : 0.0),
                        plain_b, 1e-13 * (plain_b + 1.0))
                << n;
        }
    }
}

// The pair forms: rectified bands interleaved and the lanes apart again.
TEST(AcfKernels, PairFormsAgreeWithTheirDefinitions) {
    std::mt19937 rng(13);
    const std::size_t n = 37;
    const auto a = random_values(rng, n);
    const auto b = random_values(rng, n);
    for (const AcfKernels& kernels : {scalar_acf_kernels(), select_acf_kernels()}) {
        std::vector<double> pairs(2 * n);
        // rectify_pair writes max(a, 0) and max(b, 0) alternately. n = 37 leaves a remainder for
        // any vector width above 1.
        kernels.rectify_pair(a.data(), b.data(), pairs.data(), n);
        std::vector<double> back_a(n), back_b(n);
        kernels.deinterleave(pairs.data(), back_a.data(), back_b.data(), n);
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(back_a[i], std::max(a[i], 0.0)) << i;
            ASSERT_EQ(back_b[i], std::max(b[i], 0.0)) << i;
        }
    }
}

}  // namespace
}  // namespace corvanite::tonality
