/*
 * Checks which input rates the roughness analyser accepts, and the decimation and envelope ring
 * that each accepted rate gets. It also checks the wording of the refusal that RoughnessAnalyzer's
 * constructor throws, and a few points of the Bark scale helpers.
 */
#include "analysis/roughness/rate_gate.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "analysis/roughness/bark_scale.hpp"
#include "analysis/roughness/roughness_analyzer.hpp"
#include "core/contract.hpp"
#include "zwicker/bark_scale.hpp"

namespace corvanite {
namespace {

struct RateCase {
    float rate_hz;
    std::uint32_t decimation;
    std::size_t ring_len;
    float envelope_rate_hz;
};

TEST(RoughnessRateGate, AcceptedRatesGiveTheirDecimationAndRingLength) {
    // In each case the decimation is rate / 1500 with the fraction dropped, so 44100 / 1500 = 29.4
    // gives 29. The ring holds about 0.2 s of envelope, for example 304 columns at 44100 / 29 =
    // 1520.69 Hz.
    const RateCase cases[] = {
        {48000.0f, 32, 300, 1500.0f},
        {44100.0f, 29, 304, 1520.6897f},
        {32000.0f, 21, 305, 32000.0f / 21.0f},
        {192000.0f, 128, 300, 1500.0f},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.rate_hz);
        EXPECT_TRUE(passes_roughness_rate_gate(c.rate_hz));
        EXPECT_EQ(roughness_decimation(c.rate_hz), c.decimation);
        RoughnessAnalyzer analyzer(c.rate_hz, 96.0f);
        EXPECT_EQ(analyzer.decimation(), c.decimation);
        EXPECT_EQ(analyzer.ring_len(), c.ring_len);
        EXPECT_FLOAT_EQ(analyzer.envelope_rate_hz(), c.envelope_rate_hz);
    }
}

TEST(RoughnessRateGate, RefusesRatesOutsideTheGate) {
    const float inf = std::numeric_limits<float>::infinity();
    // The gate spans 32000 to 192000 Hz with both ends included. Zero, negative, NaN and infinite
    // rates fail as well.
    for (float rate : {31999.0f, 192001.0f, 22050.0f, 0.0f, -48000.0f, std::nanf(""), inf, -inf}) {
        SCOPED_TRACE(rate);
        EXPECT_FALSE(passes_roughness_rate_gate(rate));
        EXPECT_THROW(RoughnessAnalyzer(rate, 96.0f), ContractStop);
    }
}

TEST(RoughnessRateGate, MessageWritesTheShortestDecimalWithoutExponent) {
    EXPECT_EQ(unsupported_roughness_rate_message(16000.0f), "unsupported roughness input rate 16000 Hz");
    EXPECT_EQ(unsupported_roughness_rate_message(22050.5f), "unsupported roughness input rate 22050.5 Hz");
    // 1e9 is written out in full, not in exponent form.
    EXPECT_EQ(unsupported_roughness_rate_message(1e9f), "unsupported roughness input rate 1000000000 Hz");
    try {
        RoughnessAnalyzer analyzer(16000.0f, 96.0f);
        FAIL() << "16000 Hz was accepted";
    } catch (const ContractStop& stop) {
        // what() carries exactly the message that the helper builds.
        EXPECT_STREQ(stop.what(), "unsupported roughness input rate 16000 Hz");
    }
}

TEST(RoughnessBarkScale, KnownPointsAndBisection) {
    // 1 kHz lies near 8.5 Bark on this scale; the top band's edge stays below 16 kHz.
    EXPECT_NEAR(bark_from_hz(1000.0f), 8.51f, 0.01f);
    // Negative frequencies clamp to 0 Bark.
    EXPECT_EQ(bark_from_hz(-5.0f), 0.0f);
    EXPECT_NEAR(roughness::critical_bandwidth_hz(1000.0f), 162.2f, 0.1f);
    for (float z : {0.5f, 8.5f, 23.5f}) {
        // hz_from_bark inverts bark_from_hz to within 1e-4 Bark at low, middle and top Bark
        // values.
        EXPECT_NEAR(bark_from_hz(hz_from_bark(z)), z, 1e-4f);
    }
    const float top_hz = hz_from_bark(23.5f);
    EXPECT_NEAR(top_hz, 13068.0f, 5.0f);
}

}  // namespace
}  // namespace corvanite
