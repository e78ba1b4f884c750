#include "analysis/tonality/core/acf_kernels.hpp"

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace corvanite::tonality {
namespace {

void expect_same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(a[i]), std::bit_cast<std::uint64_t>(b[i])) << i;
    }
}

// Odd lengths reach the scalar tails of the vector forms.
TEST(AcfKernels, VectorFormsEqualScalarForms) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
    const AcfKernels scalar = scalar_acf_kernels();
    const AcfKernels vector = avx2_acf_kernels();
    std::mt19937 rng(12);
    std::normal_distribution<double> noise(0.0, 1.0);
    const auto random = [&](std::size_t n) {
        std::vector<double> v(n);
        for (auto& x : v) x = noise(rng);
        return v;
    };

    for (const std::size_t n : {std::size_t{7}, std::size_t{1024}, std::size_t{1031}}) {
        SCOPED_TRACE(n);
        auto s = random(2 * (n + 1));
        auto v = s;
        scalar.squared_magnitudes(reinterpret_cast<fftw_complex*>(s.data()), n + 1);
        vector.squared_magnitudes(reinterpret_cast<fftw_complex*>(v.data()), n + 1);
        expect_same_bits(s, v);

        // Energies as prefix sums, with a silent stretch at the start so that some products are 0.
        std::vector<double> energy(n + 1, 0.0);
        for (std::size_t i = 0; i < n; ++i) energy[i + 1] = energy[i] + (i < n / 3 ? 0.0 : noise(rng) * noise(rng));
        const auto raw = random(2 * n);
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
        scalar.multiply_complex(next_s.data(), previous.data(), factors.data(), n);
        vector.multiply_complex(next_v.data(), previous.data(), factors.data(), n);
        expect_same_bits(next_s, next_v);
    }
}

}  // namespace
}  // namespace corvanite::tonality
