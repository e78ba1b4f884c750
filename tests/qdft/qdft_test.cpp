/*
 * Checks the constant-Q transform Qdft and the stereo QdftPair. It covers the bin layout the
 * engine parameters produce, and requires the scalar, AVX2 and AVX-512 forms, fed sample by sample
 * or in blocks, to match the scalar form fed one sample at a time bit for bit. It also checks that
 * tones at a bin centre read back at the expected magnitude, and that wrong readout lengths or
 * impossible windows stop with ContractStop. Comparisons read every bin through readout and
 * compare raw bytes, so any rounding difference fails. The pair tests check that its sample queue
 * and reset leave no trace in the readouts.
 */
#include "qdft/qdft.hpp"
#include "qdft/qdft_pair.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/contract.hpp"

namespace corvanite {
namespace {

// The first flag is AVX2 and the second AVX-512F; available_forms offers the AVX-512 form only
// when both are present.
constexpr QdftCpuFeatures kScalarOnly{false, false};
constexpr QdftCpuFeatures kAvx2Only{true, false};
constexpr QdftCpuFeatures kAvx512{true, true};

// The forms this processor can run, each with its name.
std::vector<std::pair<std::string, QdftCpuFeatures>> available_forms() {
    // Scalar always comes first, so callers treat index 0 as the reference form.
    const QdftCpuFeatures cpu = QdftCpuFeatures::detect();
    std::vector<std::pair<std::string, QdftCpuFeatures>> forms{{"scalar", kScalarOnly}};
    if (cpu.avx2) forms.emplace_back("avx2", kAvx2Only);
    if (cpu.avx2 && cpu.avx512f) forms.emplace_back("avx512", kAvx512);
    return forms;
}

// Builds a transform from the engine's constants at the given rate, so the tests check the layout
// the engine itself runs.
Qdft engine_qdft(float rate, QdftCpuFeatures features) {
    return Qdft(rate, kQdftFminHz, kQdftFmaxHz, kQdftBinsPerOctave, kQdftQuality, kQdftLatency, kQdftWindow, features);
}

// Sizes the output by bin_count, the only length read accepts without stopping.
std::vector<std::complex<float>> readout(const Qdft& q) {
    std::vector<std::complex<float>> out(q.bin_count());
    q.read(out);
    return out;
}

// Compares raw bytes rather than using ==, so 0.0 against -0.0, or NaNs with different payloads,
// count as differences.
bool bit_identical(const std::vector<std::complex<float>>& a, const std::vector<std::complex<float>>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0;
}

TEST(Qdft, EngineParametersAt48kHz) {
    const Qdft q = engine_qdft(48000.0f, QdftCpuFeatures::detect());
    ASSERT_EQ(q.bin_count(), 1296u);
    EXPECT_TRUE(q.aligned());
    EXPECT_EQ(q.first_period(), 361743u);
    // ring_length is first_period + 1: 361743 + 1 = 361744. ring_size is twice that, 723488.
    EXPECT_EQ(q.ring_length(), 361744u);
    EXPECT_EQ(q.ring_size(), 723488u);
    // The quality is 1 / (2^(1/144) - 1), the Q of bins a 144th of an octave apart.
    const double expected_q = 1.0 / (std::exp2(1.0 / 144.0) - 1.0);
    EXPECT_NEAR(expected_q, 207.24848701469793, 1e-9);
    for (const QdftBin& bin : q.bins()) {
        EXPECT_NEAR(bin.quality, 207.24848701469793, 1e-9);
        // Every window ends at the newest sample, because its offset plus its period equals the
        // longest period, as for an aligned transform.
        EXPECT_EQ(bin.offset + bin.period, q.first_period());
        // This is an exact equality, so the weight must be exactly 1/period in double with no
        // other rounding step.
        EXPECT_EQ(bin.weight, 1.0 / static_cast<double>(bin.period));
    }
    EXPECT_EQ(q.bins()[0].offset, 0u);
    EXPECT_FLOAT_EQ(q.bins()[0].frequency, 27.5f);
    EXPECT_FLOAT_EQ(q.bins()[576].frequency, 440.0f);
    // The last bin lies 1295 steps of a 144th octave above 27.5 Hz, just below 14080 Hz.
    EXPECT_NEAR(q.bins().back().frequency, 14012.39f, 0.01f);
    EXPECT_EQ(q.bins().back().period, 710u);
    // A bin's latency is its period over the rate: 710 / 48000, about 14.8 ms for the shortest
    // window.
    EXPECT_NEAR(q.bins().back().latency, (361743.0 - (361743.0 - 710.0)) / 48000.0, 1e-6);
}

TEST(Qdft, EngineParametersAt44100Hz) {
    const Qdft q = engine_qdft(44100.0f, QdftCpuFeatures::detect());
    EXPECT_EQ(q.bin_count(), 1296u);
    EXPECT_TRUE(q.aligned());
    EXPECT_EQ(q.first_period(), 332352u);
    // The same relation holds as at 48 kHz: ring_size is twice first_period + 1.
    EXPECT_EQ(q.ring_size(), 2u * (332352u + 1u));
}

TEST(Qdft, VectorStateFollowsTheProcessor) {
    const QdftCpuFeatures cpu = QdftCpuFeatures::detect();
    const Qdft q = engine_qdft(48000.0f, cpu);
    // A vector state exists exactly when the processor has AVX2, and whether it uses AVX-512 then
    // follows avx512f.
    EXPECT_EQ(q.simd().has_value(), cpu.avx2);
    if (q.simd()) {
        EXPECT_TRUE(q.simd()->use_avx2);
        EXPECT_EQ(q.simd()->use_avx512, cpu.avx512f);
    }
    EXPECT_FALSE(engine_qdft(48000.0f, kScalarOnly).simd().has_value());
    // No window: the vector state is never built.
    const Qdft plain(48000.0f, 27.5f, 14080.0f, 144.0f, 0.0f, 1.0f, std::nullopt, cpu);
    EXPECT_FALSE(plain.simd().has_value());
}

// The f64 accumulators of a transform, whichever form holds them.
QdftComplex accumulator(const Qdft& q, std::size_t k, int j) {
    // The vector form keeps real and imaginary parts in separate arrays indexed by accumulator,
    // then bin; the scalar form keeps them inside each bin.
    if (q.simd()) {
        return {q.simd()->accumulator_re[j][k], q.simd()->accumulator_im[j][k]};
    }
    return q.bins()[k].accumulators[j];
}

// Every form, fed sample by sample and in blocks of random lengths (empty ones, and ones
// longer than the ring, included), must give the values of the scalar form fed sample by
// sample bit for bit: over more than a whole window so that samples leave every bin's
// window, with read-outs along the way, and down to the accumulators and the ring.
void expect_forms_identical(float rate, float fmin, float fmax, float resolution, std::size_t samples,
                            std::size_t read_every, std::size_t longest_block) {
    struct Run {
        std::string name;
        Qdft q;
        bool blocks;
    };
    // Runs are added scalar first and sample-by-sample first, so runs[0] is always the scalar
    // sample-by-sample reference.
    std::vector<Run> runs;
    for (const auto& [name, features] : available_forms()) {
        for (const bool blocks : {false, true}) {
            runs.push_back({name + (blocks ? " in blocks" : " sample by sample"),
                            Qdft(rate, fmin, fmax, resolution, 0.0f, 1.0f, kQdftWindow, features), blocks});
        }
    }
    // The fixed seed makes failures repeatable. The same generator later draws the block lengths,
    // so each block-fed run splits the input differently.
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> input(samples);
    // Counting from 1 puts the first tiny value at sample 997 rather than at the very first
    // sample.
    for (std::size_t i = 1; i <= samples; ++i) {
        // Occasional tiny values exercise the denormal range of the products.
        input[i - 1] = (i % 997 == 0) ? 1e-38f : dist(rng);
    }
    // Zero-length blocks are allowed. When longest_block exceeds the ring length, a single block
    // can also wrap the ring.
    std::uniform_int_distribution<std::size_t> block_length(0, longest_block);
    for (std::size_t start = 0; start < samples; start += read_every) {
        // The last segment is cut to what is left, so samples need not be a multiple of
        // read_every.
        const std::span<const float> segment = std::span<const float>(input).subspan(start).first(
            std::min(read_every, samples - start));
        for (Run& run : runs) {
            if (!run.blocks) {
                for (float x : segment) run.q.push(x);
                continue;
            }
            for (std::size_t done = 0; done < segment.size();) {
                // A draw of 0 pushes an empty block and leaves done unchanged; the loop ends only
                // once the draws cover the segment.
                const std::size_t n = std::min(block_length(rng), segment.size() - done);
                run.q.push_block(segment.subspan(done, n));
                done += n;
            }
        }
        // Comparing after every segment reports a divergence close to the sample count where it
        // starts.
        const auto reference = readout(runs[0].q);
        for (std::size_t r = 1; r < runs.size(); ++r) {
            ASSERT_TRUE(bit_identical(reference, readout(runs[r].q)))
                << runs[r].name << " differs from scalar after " << start + segment.size() << " samples";
        }
    }
    // After the input ends, the hidden state must match as well: the cursor, every ring sample and
    // all three accumulators of each bin.
    const Qdft& scalar = runs[0].q;
    for (std::size_t r = 1; r < runs.size(); ++r) {
        const Qdft& q = runs[r].q;
        EXPECT_EQ(q.cursor(), scalar.cursor()) << runs[r].name;
        ASSERT_TRUE(std::equal(q.ring().begin(), q.ring().end(), scalar.ring().begin(), scalar.ring().end()))
            << runs[r].name;
        for (std::size_t k = 0; k < scalar.bin_count(); ++k) {
            for (int j = 0; j < 3; ++j) {
                const QdftComplex want = accumulator(scalar, k, j);
                const QdftComplex got = accumulator(q, k, j);
                // memcmp on the doubles, for the same reason as bit_identical, because == would
                // accept -0.0 for 0.0.
                ASSERT_EQ(std::memcmp(&want.re, &got.re, sizeof(double)), 0) << runs[r].name;
                ASSERT_EQ(std::memcmp(&want.im, &got.im, sizeof(double)), 0) << runs[r].name;
            }
        }
    }
}

TEST(Qdft, VectorFormsEqualScalarOnLongRandomInputWithEngineParameters) {
    // The scalar probe only supplies first_period. Running 40000 samples past it makes every
    // sample leave even the longest window before the end.
    const Qdft probe = engine_qdft(48000.0f, kScalarOnly);
    expect_forms_identical(48000.0f, kQdftFminHz, kQdftFmaxHz, kQdftBinsPerOctave, probe.first_period() + 40000,
                           50000, 2048);
}

TEST(Qdft, VectorFormsEqualScalarWhenBinCountLeavesATail) {
    // 74 bins: two bins left over after the 4- and 8-wide steps; a short window wraps the ring
    // often, and blocks up to three ring lengths long cross the wrap more than once.
    const Qdft probe(8000.0f, 100.0f, 7000.0f, 12.0f, 0.0f, 1.0f, kQdftWindow, kScalarOnly);
    ASSERT_EQ(probe.bin_count(), 74u);
    // The extra 13 samples end the input partway through a longest window.
    expect_forms_identical(8000.0f, 100.0f, 7000.0f, 12.0f, 20 * probe.first_period() + 13, 777,
                           3 * probe.ring_length());
}

// The scalar update without a window, and with windows that do not all end at the newest
// sample (inputs read from the ring): blocks equal single pushes bit for bit.
TEST(Qdft, BlocksEqualSinglePushesWithoutWindowAndUnaligned) {
    struct Case {
        float latency;
        std::optional<QdftWindow> window;
    };
    // The cases are: no window and aligned; the engine window at latency 0; no window at negative
    // latency. Only the first is aligned.
    for (const Case& c : {Case{1.0f, std::nullopt}, Case{0.0f, kQdftWindow}, Case{-0.4f, std::nullopt}}) {
        Qdft single(8000.0f, 100.0f, 7000.0f, 12.0f, 0.0f, c.latency, c.window);
        Qdft blocks(8000.0f, 100.0f, 7000.0f, 12.0f, 0.0f, c.latency, c.window);
        ASSERT_EQ(single.aligned(), c.latency == 1.0f);
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        // Blocks range from empty to twice the ring length, so one block can cross the wrap more
        // than once.
        std::uniform_int_distribution<std::size_t> block_length(0, 2 * single.ring_length());
        std::vector<float> block;
        // The loop stops once at least twelve ring lengths have been pushed, with readouts
        // compared after every block.
        for (std::size_t pushed = 0; pushed < 12 * single.ring_length();) {
            block.resize(block_length(rng));
            for (float& x : block) x = dist(rng);
            for (float x : block) single.push(x);
            blocks.push_block(block);
            pushed += block.size();
            ASSERT_TRUE(bit_identical(readout(single), readout(blocks))) << "latency " << c.latency;
        }
        EXPECT_EQ(blocks.cursor(), single.cursor());
        EXPECT_TRUE(std::equal(blocks.ring().begin(), blocks.ring().end(), single.ring().begin()));
    }
}

// Feeds amplitude·sin(2π·f·i/rate) from i = 0, reads all bins, optionally stores every magnitude,
// and returns the magnitude at the given bin.
double tone_magnitude(Qdft& q, std::size_t bin, double frequency_hz, double amplitude, float rate,
                      std::size_t samples, std::vector<double>* magnitudes = nullptr) {
    for (std::size_t i = 0; i < samples; ++i) {
        q.push(static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency_hz * i / rate)));
    }
    const auto out = readout(q);
    if (magnitudes) {
        magnitudes->clear();
        for (const auto& c : out) magnitudes->push_back(std::abs(c));
    }
    return std::abs(out[bin]);
}

TEST(Qdft, ToneAtABinCentreWithTheEngineWindow) {
    // 440 Hz is bin 576 (27.5 Hz * 2^4); the forms agree bit for bit, so one suffices.
    Qdft q = engine_qdft(48000.0f, QdftCpuFeatures::detect());
    std::vector<double> mags;
    const double a = 0.8;
    const double m = tone_magnitude(q, 576, 440.0, a, 48000.0f, q.first_period() + 4800, &mags);
    // A bin-centred tone reads as a/2 without a window (see the next test) and as a/4 with the
    // engine window: 0.8 gives 0.2, within 0.0008.
    EXPECT_NEAR(m, a / 4.0, 0.001 * a);
    for (int d : {-6, -4, 4, 6}) {
        // Only offsets 4 and 6 on either side are checked; nearer bins are not.
        EXPECT_LT(mags[576 + d], 0.001 * a) << "bin offset " << d;
    }
}

TEST(Qdft, ToneAtABinCentreWithoutWindow) {
    // 288 bins: six octaves of 48 from 55 Hz up to 3520 Hz.
    Qdft q(16000.0f, 55.0f, 3520.0f, 48.0f, 0.0f, 1.0f, std::nullopt);
    ASSERT_EQ(q.bin_count(), 288u);
    const std::size_t bin = 144;  // 55 * 2^3 = 440 Hz
    EXPECT_FLOAT_EQ(q.bins()[bin].frequency, 440.0f);
    const double a = 0.5;
    // first_period + 1000 samples fill even the longest window before the read.
    const double m = tone_magnitude(q, bin, 440.0, a, 16000.0f, q.first_period() + 1000);
    EXPECT_NEAR(m, a / 2.0, 0.01 * a);
}

TEST(Qdft, UnalignedWindowsStillResolveAToneAtABinCentre) {
    // Latency 0 centres the shorter windows inside the longest one: x_in is read from the ring.
    Qdft q(16000.0f, 55.0f, 3520.0f, 48.0f, 0.0f, 0.0f, kQdftWindow);
    EXPECT_FALSE(q.aligned());
    EXPECT_FALSE(q.simd().has_value());
    const QdftBin& bin = q.bins()[144];
    // Latency 0 centres each window: its offset is half the difference to the longest period,
    // rounded up.
    EXPECT_EQ(bin.offset, static_cast<std::uint64_t>(std::ceil((q.first_period() - bin.period) * 0.5)));
    const double a = 0.5;
    const double m = tone_magnitude(q, 144, 440.0, a, 16000.0f, q.first_period() + 1000);
    EXPECT_NEAR(m, a / 4.0, 0.01 * a);
}

TEST(Qdft, NegativeQualityGrowsWithFrequency) {
    const Qdft q(48000.0f, 27.5f, 14080.0f, 12.0f, -1.0f, 1.0f, kQdftWindow);
    // 108 bins: nine octaves of 12 from 27.5 Hz up to 14080 Hz.
    ASSERT_EQ(q.bin_count(), 108u);
    // With a negative quality each bin's Q is f / (a·f + b), with a the step of a 12th octave and
    // b built from the constants here, so Q rises with f.
    const double a = std::exp2(1.0 / 12.0) - 1.0;
    const double b = 24.7 * a / 0.108;
    for (std::size_t k = 1; k < q.bin_count(); ++k) {
        EXPECT_GT(q.bins()[k].quality, q.bins()[k - 1].quality);
    }
    const double f = q.bins()[50].frequency;
    EXPECT_NEAR(q.bins()[50].quality, f / (a * f + b), 1e-6);
}

TEST(Qdft, NoBinsWhenFmaxIsNotAboveFmin) {
    Qdft q(48000.0f, 1000.0f, 1000.0f, 144.0f, 0.0f, 1.0f, kQdftWindow);
    EXPECT_EQ(q.bin_count(), 0u);
    // With no bins the ring still has room, so pushes and an empty readout succeed; only a
    // non-empty output stops.
    EXPECT_EQ(q.ring_size(), 2u);
    q.push(0.5f);
    q.push(-0.5f);
    std::vector<std::complex<float>> empty;
    q.read(empty);
    std::vector<std::complex<float>> one(1);
    EXPECT_THROW(q.read(one), ContractStop);
}

TEST(Qdft, ReadoutOfTheWrongLengthStops) {
    Qdft q(8000.0f, 100.0f, 7000.0f, 12.0f, 0.0f, 1.0f, kQdftWindow);
    // A single element too many is enough to stop.
    std::vector<std::complex<float>> out(q.bin_count() + 1);
    EXPECT_THROW(q.read(out), ContractStop);
}

TEST(Qdft, WindowsOutsideTheRingStop) {
    // A zero rate gives every bin a one-sample window starting past the ring's end.
    try {
        Qdft q(0.0f, 100.0f, 7000.0f, 12.0f, 0.0f, 1.0f, kQdftWindow);
        FAIL() << "expected a stop";
    } catch (const ContractStop& stop) {
        // The message tells this stop apart from other contract stops in the constructor.
        EXPECT_STREQ(stop.what(), "QDFT bin windows must fit the input ring");
    }
    // A negative resolution walks downwards in frequency, so windows grow past N_0.
    EXPECT_THROW(Qdft(48000.0f, 1000.0f, 100.0f, -12.0f, 0.0f, 1.0f, kQdftWindow), ContractStop);
}

TEST(Qdft, PairResetReturnsToTheFreshState) {
    QdftPair pair = build_qdft_pair(48000.0f);
    ASSERT_EQ(pair.left_output.size(), 1296u);
    // The pair's latency equals the longest period of its transforms, matching
    // EngineParametersAt48kHz.
    EXPECT_EQ(pair.latency_samples(), 361743u);
    QdftPair fresh = build_qdft_pair(48000.0f);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int i = 0; i < 3000; ++i) {
        pair.push(dist(rng), dist(rng));
    }
    pair.read_outputs();
    // Queued samples that never reached the transforms are dropped as well.
    for (int i = 0; i < 100; ++i) {
        pair.push(dist(rng), dist(rng));
    }
    // The 100 pushes after the readout leave samples queued, so reset must clear the queue too.
    ASSERT_GT(pair.queued, 0u);
    pair.reset();
    EXPECT_EQ(pair.queued, 0u);
    EXPECT_EQ(pair.left.cursor(), 0u);
    for (const auto& c : pair.left_output) ASSERT_EQ(c, std::complex<float>{});
    for (const auto& c : pair.right_output) ASSERT_EQ(c, std::complex<float>{});
    // After reset the pair must track transforms that were never used, fed the same samples.
    for (int i = 0; i < 3000; ++i) {
        const float x = dist(rng);
        pair.push(x, -x);
        fresh.left.push(x);
        fresh.right.push(-x);
    }
    pair.read_outputs();
    EXPECT_TRUE(bit_identical(pair.left_output, readout(fresh.left)));
    EXPECT_TRUE(bit_identical(pair.right_output, readout(fresh.right)));
}

// The pair's queue is invisible in its readouts: read at any sample count, partly filled
// queues included, they equal both channels pushed sample by sample, in every form.
TEST(Qdft, PairReadoutsEqualSamplePushesWhateverTheQueue) {
    for (const auto& [name, features] : available_forms()) {
        QdftPair pair = build_qdft_pair(44100.0f, features);
        QdftPair reference = build_qdft_pair(44100.0f, features);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        // Gaps from one sample to three blocks place reads inside blocks, at their ends and across
        // several of them.
        std::uniform_int_distribution<std::size_t> gap(1, 3 * kQdftBlockSamples);
        std::size_t next_read = gap(rng);
        for (std::size_t i = 1; i <= 20 * kQdftBlockSamples + 77; ++i) {
            const float l = dist(rng);
            const float r = dist(rng);
            pair.push(l, r);
            reference.left.push(l);
            reference.right.push(r);
            if (i == next_read) {
                pair.read_outputs();
                ASSERT_TRUE(bit_identical(pair.left_output, readout(reference.left))) << name << " at " << i;
                ASSERT_TRUE(bit_identical(pair.right_output, readout(reference.right))) << name << " at " << i;
                next_read += gap(rng);
            }
        }
    }
}

}  // namespace
}  // namespace corvanite
