// The per-sample and per-hop paths of the loudness model and its filter bank never allocate.

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "short_power_spectrum.hpp"
#include "support/counting_new.hpp"
#include "zwicker/low_band_filter_bank.hpp"
#include "zwicker/zwicker_loudness.hpp"

namespace corvanite {
namespace {

TEST(NoAllocation, ModelAndBankHotPaths) {
    ZwickerLoudness model(PsychoacousticCalibration{-20.0f, 120.0f, 96.0f}, SoundField::Free, 48000.0f, 512);
    LowBandFilterBank bank(48000.0f, 512);
    ZwickerChannelState main_state;
    ZwickerChannelState modulation_state;
    const auto signal = testing::sine(1000.0f, 0.01f, 48000.0f, 2048);
    const auto power = testing::short_power_spectrum(signal);

    testing::AllocationWatch scope;
    for (int hop = 0; hop < 50; ++hop) {
        for (int i = 0; i < 512; ++i) {
            bank.push(signal[static_cast<std::size_t>(i)]);
        }
        bank.end_hop();
        const std::optional<std::array<float, kLowBandCount>> means = bank.band_means();
        model.compute(power, means, main_state, hop % 2 == 0);
        model.compute(power, std::nullopt, modulation_state, true);
    }
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_GT(main_state.loudness, 0.0f);
}

TEST(NoAllocation, CounterSeesAllocations) {
    testing::AllocationWatch scope;
    auto* v = new std::vector<float>(10);
    // The pointers escape, so the optimiser cannot drop the pair of allocations.
    asm volatile("" : : "r"(v), "r"(v->data()) : "memory");
    delete v;
    EXPECT_GE(scope.count(), 2u);
}

}  // namespace
}  // namespace corvanite
