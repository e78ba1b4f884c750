#include "analysis/engine/stages/gaussian_votes.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace corvanite {
namespace {

struct VectorForm {
    const char* name;
    const char* feature;
    GaussianVoteKernel kernel;
};

const VectorForm kVectorForms[] = {
    {"AVX-512F", "avx512f", &add_gaussian_votes_avx512},
    {"AVX2", "avx2", &add_gaussian_votes_avx2},
};

bool supported(const VectorForm& form) {
    return std::string_view(form.feature) == "avx512f" ? __builtin_cpu_supports("avx512f")
                                                       : __builtin_cpu_supports("avx2");
}

void expect_scalar_bins(GaussianVoteKernel kernel) {
    constexpr std::int64_t kBins = 1296;
    std::vector<float> scalar(kBins, 0.0f);
    std::vector<float> vector(kBins, 0.0f);
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> position(-0.49f, 1300.0f);
    std::uniform_real_distribution<float> vote(0.0f, 2.0f);
    for (int call = 0; call < 400000; ++call) {
        const float g = call % 1000 == 0 ? std::round(position(rng)) : position(rng);  // some exact centres
        const auto centre = static_cast<std::int64_t>(std::lround(g));
        const std::int64_t first = std::max<std::int64_t>(centre - 6, 0);
        const std::int64_t last = std::min<std::int64_t>(centre + 6, kBins - 1);
        const float v = vote(rng);
        add_gaussian_votes_scalar(scalar.data(), first, last, g, v);
        kernel(vector.data(), first, last, g, v);
    }
    EXPECT_EQ(std::memcmp(scalar.data(), vector.data(), kBins * sizeof(float)), 0);
}

void expect_library_exponentials(GaussianVoteKernel kernel) {
    std::vector<float> bins(32, 0.0f);
    for (int step = 0; step < 200000; ++step) {
        const float g = 12.0f + static_cast<float>(step) * (1.0f / 200000.0f) - 0.5f;
        std::fill(bins.begin(), bins.end(), 0.0f);
        const auto centre = static_cast<std::int64_t>(std::lround(g));
        kernel(bins.data(), centre - 6, centre + 6, g, 1.0f);
        for (std::int64_t m = centre - 6; m <= centre + 6; ++m) {
            const float expected = std::exp(gaussian_exponent(static_cast<float>(m) - g));
            ASSERT_EQ(bins[static_cast<std::size_t>(m)], expected) << "g " << g << " m " << m;
        }
    }
}

// Runs as the pitch salience makes them: centre round(g), six bins either side, clamped to
// the axis; each vector form must leave the bins exactly as the scalar form does.
TEST(GaussianVotes, VectorFormEqualsScalarForm) {
    for (const VectorForm& form : kVectorForms) {
        SCOPED_TRACE(form.name);
        if (!supported(form)) {
            continue;
        }
        expect_scalar_bins(form.kernel);
    }
}

// With a vote of 1 into zero bins, each bin holds the exponential itself: the library's
// value, for offsets spread finely over the whole reach of the Gaussian.
TEST(GaussianVotes, ExponentialsAreTheLibrarys) {
    for (const VectorForm& form : kVectorForms) {
        SCOPED_TRACE(form.name);
        if (!supported(form)) {
            continue;
        }
        expect_library_exponentials(form.kernel);
    }
}

// A run longer than the vector's sixteen bins goes to the scalar form.
TEST(GaussianVotes, LongRunsAndEmptyRuns) {
    std::vector<float> a(64, 1.0f);
    std::vector<float> b(64, 1.0f);
    gaussian_vote_kernel()(a.data(), 10, 40, 25.3f, 0.5f);
    add_gaussian_votes_scalar(b.data(), 10, 40, 25.3f, 0.5f);
    EXPECT_EQ(a, b);
    gaussian_vote_kernel()(a.data(), 5, 4, 4.5f, 1.0f);
    EXPECT_EQ(a, b);
}

// A kept Gaussian's votes: every length from none to past two vectors, at every start within
// a vector, give the scalar form's bins bit for bit, and the bins just outside stay untouched.
TEST(GaussianVotes, ScaledVotesEqualScalarForm) {
    if (!__builtin_cpu_supports("avx2")) {
        GTEST_SKIP() << "no AVX2";
    }
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::vector<float> e(40);
    std::vector<float> start(48);
    for (float& v : e) v = value(rng);
    for (float& v : start) v = value(rng);
    for (std::int64_t count = 0; count <= 20; ++count) {
        for (std::int64_t offset = 1; offset <= 8; ++offset) {
            SCOPED_TRACE(testing::Message() << "count " << count << " offset " << offset);
            std::vector<float> scalar = start;
            std::vector<float> vector = start;
            const float vote = value(rng) * 3.0f;
            add_scaled_votes_scalar(scalar.data() + offset, e.data() + offset, count, vote);
            add_scaled_votes_avx2(vector.data() + offset, e.data() + offset, count, vote);
            EXPECT_EQ(std::memcmp(scalar.data(), vector.data(), start.size() * sizeof(float)), 0);
            EXPECT_EQ(vector[static_cast<std::size_t>(offset - 1)], start[static_cast<std::size_t>(offset - 1)]);
            EXPECT_EQ(vector[static_cast<std::size_t>(offset + count)], start[static_cast<std::size_t>(offset + count)]);
        }
    }
}

}  // namespace
}  // namespace corvanite
