#pragma once
// The rings of the history store, one row per ring in ring order: the products whose results
// the ring keeps, the rate gate that can disable it, its placeholder and how it takes its item
// from an emitted frame. The row's item type is the ring's.
//
// Adding a product is one row here. A requestable product without a row, or in two rows,
// fails to compile, and so does asking for the ring of `WaveformStereo`, which has none.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <tuple>
#include <type_traits>
#include <utility>

#include "analysis/engine/analysis_frame.hpp"
#include "analysis/engine/analysis_product.hpp"
#include "analysis/history/history_items.hpp"
#include "analysis/history/history_placeholders.hpp"
#include "analysis/history/history_pushes.hpp"
#include "analysis/history/history_ring.hpp"

namespace corvanite {

// The rate gates that can disable a ring whatever is requested.
enum class RateGate : std::uint8_t { None, Tonality, Roughness };

// Which gates pass at one rate, decided once.
struct RateGates {
    bool tonality = false;
    bool roughness = false;

    static RateGates at(float sample_rate_hz);
    bool passes(RateGate gate) const {
        return gate == RateGate::None || (gate == RateGate::Tonality ? tonality : roughness);
    }
};

template <typename Item>
struct ProductRing {
    std::array<AnalysisProduct, 3> products{};  // the first `product_count` are the ring's
    std::size_t product_count = 0;
    RateGate gate = RateGate::None;
    Item (*placeholder)(PlaceholderContext&) = nullptr;
    void (*push)(HistoryRing<Item>&, const FramePush&) = nullptr;

    constexpr bool holds(AnalysisProduct product) const {
        for (std::size_t i = 0; i < product_count; ++i) {
            if (products[i] == product) {
                return true;
            }
        }
        return false;
    }
};

template <typename Item>
constexpr ProductRing<Item> product_ring(std::initializer_list<AnalysisProduct> products,
                                         Item (*placeholder)(PlaceholderContext&),
                                         void (*push)(HistoryRing<Item>&, const FramePush&),
                                         RateGate gate = RateGate::None) {
    ProductRing<Item> row;
    for (const AnalysisProduct product : products) {
        row.products[row.product_count++] = product;
    }
    row.gate = gate;
    row.placeholder = placeholder;
    row.push = push;
    return row;
}

// A ring of the frame's two arrays of `Field`, `Bins` values each, at the epochs of `Domain`.
template <auto Field, std::size_t Bins, EpochDomain Domain>
constexpr auto array_ring(AnalysisProduct product) {
    using Item = FrameFieldItem<Field>;
    return product_ring<Item>({product}, &array_placeholder<Item, Bins, Domain>, &push_array<Field, Domain>);
}

// A ring of the frame's records of `Field`.
template <auto Field>
constexpr auto record_ring(AnalysisProduct product, FrameFieldItem<Field> (*placeholder)(PlaceholderContext&),
                           RateGate gate = RateGate::None) {
    return product_ring<FrameFieldItem<Field>>({product}, placeholder, &push_record<Field>, gate);
}

namespace product_rings_detail {

using P = AnalysisProduct;
using F = AnalysisFrame;
constexpr EpochDomain kStft = EpochDomain::Stft;
constexpr EpochDomain kCqt = EpochDomain::Cqt;

}  // namespace product_rings_detail

inline constexpr auto kProductRings = [] {
    using namespace product_rings_detail;
    return std::make_tuple(
        array_ring<&F::stft_complex, kStftViewBins, kStft>(P::StftComplexStereo),
        array_ring<&F::stft_magnitude, kStftViewBins, kStft>(P::StftMagnitudeStereo),
        array_ring<&F::stft_phase, kStftViewBins, kStft>(P::StftPhaseStereo),
        array_ring<&F::stft_phase_delta, kStftViewBins, kStft>(P::StftPhaseDeltaStereo),
        array_ring<&F::stft_instantaneous_frequency, kStftViewBins, kStft>(P::StftInstantaneousFrequencyStereo),
        product_ring({P::StftStereoPhaseDiff}, &stereo_phase_diff_placeholder, &push_stereo_phase_diff),
        array_ring<&F::cqt_complex, kCqtViewBins, kCqt>(P::CqtComplexStereo),
        array_ring<&F::cqt_magnitude, kCqtViewBins, kCqt>(P::CqtMagnitudeStereo),
        array_ring<&F::octave_fold, kOctaveFoldBins, kCqt>(P::CqtOctaveFoldStereo),
        array_ring<&F::hpcp, kHpcpBins, kStft>(P::HpcpStereo),
        array_ring<&F::mel_bands, kMelBandCount, kStft>(P::MelBandsStereo),
        product_ring({P::OnsetEnvelopeStereo}, &onset_envelope_placeholder, &push_onset_envelope),
        product_ring({P::OnsetFluxSpectrumStereo}, &onset_flux_spectrum_placeholder, &push_onset_flux_spectrum),
        // The three spectral statistics share one ring.
        product_ring({P::SpectralCentroidStereo, P::SpectralRolloffStereo, P::SpectralFlatnessStereo},
                     &spectral_stats_placeholder, &push_spectral_stats),
        record_ring<&F::broadcast_loudness>(P::BroadcastLoudness, &broadcast_loudness_placeholder),
        record_ring<&F::spectral_peaks>(P::SpectralPeaksStereo, &spectral_peaks_placeholder),
        record_ring<&F::partial_tracks>(P::PartialTracksStereo, &partial_tracks_placeholder),
        record_ring<&F::short_time_power>(P::ShortTimePowerStereo, &short_time_power_placeholder),
        record_ring<&F::excitation>(P::ExcitationStereo, &excitation_placeholder),
        record_ring<&F::loudness>(P::LoudnessStereo, &loudness_placeholder),
        record_ring<&F::tuning>(P::TuningStereo, &tuning_placeholder),
        record_ring<&F::dissonance>(P::DissonanceStereo, &dissonance_placeholder),
        record_ring<&F::pitch_salience>(P::PitchSalienceStereo, &pitch_salience_placeholder),
        record_ring<&F::tonality_hms>(P::TonalityHmsStereo, &tonality_hms_placeholder, RateGate::Tonality),
        record_ring<&F::modulation>(P::ModulationStereo, &modulation_placeholder),
        record_ring<&F::roughness>(P::RoughnessStereo, &roughness_placeholder, RateGate::Roughness),
        record_ring<&F::annoyance>(P::AnnoyanceStereo, &annoyance_placeholder, RateGate::Roughness),
        record_ring<&F::vibrato>(P::VibratoStereo, &vibrato_placeholder));
}();

inline constexpr std::size_t kHistoryRingCount = std::tuple_size_v<std::remove_cvref_t<decltype(kProductRings)>>;

namespace product_rings_detail {

template <typename Table>
struct RingsOf;
template <typename... Items>
struct RingsOf<std::tuple<ProductRing<Items>...>> {
    using type = std::tuple<HistoryRing<Items>...>;
};

}  // namespace product_rings_detail

// One ring per row, in ring order.
using ProductRingTuple = typename product_rings_detail::RingsOf<std::remove_cvref_t<decltype(kProductRings)>>::type;

// Calls f(std::integral_constant<std::size_t, i>) for every ring index i in ring order.
template <typename F>
constexpr void for_each_ring_index(F&& f) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (f(std::integral_constant<std::size_t, I>{}), ...);
    }(std::make_index_sequence<kHistoryRingCount>{});
}

// The ring that keeps the product's results; kHistoryRingCount for `WaveformStereo`.
constexpr std::size_t product_ring_index(AnalysisProduct product) {
    std::size_t found = kHistoryRingCount;
    for_each_ring_index([&](auto i) {
        if (found == kHistoryRingCount && std::get<i>(kProductRings).holds(product)) {
            found = i;
        }
    });
    return found;
}

namespace product_rings_detail {

constexpr bool every_product_in_one_ring() {
    for (std::size_t p = 0; p < kAnalysisProductCount; ++p) {
        const auto product = static_cast<AnalysisProduct>(p);
        std::size_t rows = 0;
        for_each_ring_index([&](auto i) { rows += std::get<i>(kProductRings).holds(product) ? 1 : 0; });
        if (rows != (product == AnalysisProduct::WaveformStereo ? 0u : 1u)) {
            return false;
        }
    }
    return true;
}
static_assert(every_product_in_one_ring(), "every requestable product needs exactly one history ring");

}  // namespace product_rings_detail

}  // namespace corvanite
