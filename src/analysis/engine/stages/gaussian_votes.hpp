#pragma once
// The innermost step of the pitch salience: one harmonic's vote spread over the pitch axis as
// a Gaussian of three bins' standard deviation,
//     bins[m] += vote * exp(-(d * d) / 18),  d = m - g,  for m = first ... last (ascending),
// with exp the library's f32 exponential. |m - g| stays at most 6.5 (so the exponent lies in
// [-2.35, 0]) and last - first < 16 (longer runs take the scalar form).
//
// The AVX-512F form computes the exponentials of the whole run at once in double precision,
// each within 2^-47 of the exact value, and rounds them to f32. The library's expf is within
// 0.502 ULP of the exact value, so wherever the exact value lies more than 1/256 ULP away
// from an f32 rounding midpoint both give the correctly rounded f32; for the few values
// nearer to a midpoint (about 0.2 %), and for any exponent outside [-2.4, 0], the vector form
// calls the library itself. (Checked against the library over every f32 in [-2.4, 0]: equal
// wherever the vector value is used.) The products and sums are the same f32 operations, one
// per bin, so both forms give the same bins bit for bit. The AVX2 form computes the same
// doubles by the same operations, four at a time, and so agrees with both.

#include <cstdint>

namespace corvanite {

using GaussianVoteKernel = void (*)(float* bins, std::int64_t first, std::int64_t last, float g, float vote);

void add_gaussian_votes_scalar(float* bins, std::int64_t first, std::int64_t last, float g, float vote);
void add_gaussian_votes_avx512(float* bins, std::int64_t first, std::int64_t last, float g, float vote);
void add_gaussian_votes_avx2(float* bins, std::int64_t first, std::int64_t last, float g, float vote);

// The AVX-512F form when the processor has it, else the AVX2 form where it has that, else the
// scalar form; decided once per process.
GaussianVoteKernel gaussian_vote_kernel();

// A kept Gaussian's votes: out[i] += vote * e[i] for i < count, one f32 product and one sum per
// bin, so every form gives the same bins bit for bit.
using ScaledVoteKernel = void (*)(float* out, const float* e, std::int64_t count, float vote);

void add_scaled_votes_scalar(float* out, const float* e, std::int64_t count, float vote);
void add_scaled_votes_avx2(float* out, const float* e, std::int64_t count, float vote);

// The AVX2 form where the processor has it, else the scalar form; decided once per process.
ScaledVoteKernel scaled_vote_kernel();

// What the vector forms share: the longest run they take, the reduction constants of their
// exponential (x = k ln2/16 + r) and the lowest exponent they compute themselves.
namespace gaussian_vote_vectors {
inline constexpr std::int64_t kLanes = 16;
inline constexpr double kSixteenOverLn2 = 23.083120654223414;
inline constexpr double kLn2OverSixteen = 0.043321698784996580;
inline constexpr double kLowestExponent = -2.4;
}  // namespace gaussian_vote_vectors

// The exponent of the Gaussian at offset d: -(d * d) / 18 in f32.
inline float gaussian_exponent(float d) { return -(d * d) / 18.0f; }

}  // namespace corvanite
