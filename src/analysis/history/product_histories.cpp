/*
 * Builds and advances the store of per-product history rings. The two public constructors only
 * decide one length per row of kProductRings, rate gates first and then the merged retention of
 * the requests, and pass the lengths to with_ring_lengths, which sizes every ring, writes the tail
 * and primes each enabled ring with its placeholder. push_frame compares the frame's epochs with
 * the tail to build the FramePush, then moves the tail to the frame and lets each row's own push
 * function take its item, returning a copy as the snapshot.
 */
#include "analysis/history/product_histories.hpp"

#include <type_traits>

#include "analysis/roughness/rate_gate.hpp"
#include "analysis/tonality/resample/supports_input_rate.hpp"

namespace corvanite {

std::uint64_t history_len_for(Retention retention) {
    switch (retention.kind) {
        case RetentionKind::None: return 0;
        case RetentionKind::Latest: return 1;
        case RetentionKind::Hops: return std::max<std::uint64_t>(retention.count, 1);
        // Counts are rounded up to whole hops of 512 samples: 1000 samples give 1 + 1 = 2 hops,
        // 1024 give 2, and 0 still gives 1.
        case RetentionKind::Samples: {
            // The divisor is the fixed 512, not the engine's hop.
            const std::uint64_t hops = retention.count / 512 + (retention.count % 512 != 0 ? 1 : 0);
            return std::max<std::uint64_t>(hops, 1);
        }
    }
    return 0;
}

namespace {

// Only the first request that names the product counts; later requests for it are ignored, and an
// unrequested product yields None.
Retention merged_retention(std::span<const AnalysisRequest> requests, AnalysisProduct product) {
    for (const auto& request : requests) {
        if (request.product == product) {
            if (product == AnalysisProduct::OnsetFluxSpectrumStereo) {
                return request.cpu_retention;
            }
            return Retention::merge(request.cpu_retention, request.gpu_retention);
        }
    }
    return Retention::None;
}

}  // namespace

RateGates RateGates::at(float sample_rate_hz) {
    return {tonality::supports_input_rate(static_cast<double>(sample_rate_hz)),
            passes_roughness_rate_gate(sample_rate_hz)};
}

ProductHistories ProductHistories::with_ring_lengths(const std::array<std::uint64_t, kHistoryRingCount>& lens,
                                                    float sample_rate_hz, std::uint64_t analysis_generation,
                                                    std::uint8_t presentation) {
    ProductHistories store;
    for_each_ring_index([&](auto i) {
        auto& ring = std::get<i>(store.rings_);
        // Replaces the default-constructed ring with one bounded to lens[i]; a length of 0 is how
        // a gated-off ring stays disabled.
        ring = std::remove_cvref_t<decltype(ring)>(lens[i]);
    });
    store.analysis_generation = analysis_generation;
    store.hop_size = 512;
    store.stft_epoch = 0;
    store.cqt_epoch = 0;
    store.sample_rate_hz = sample_rate_hz;
    store.presentation = presentation;
    // Priming must come after the tail is written, because every placeholder is built from
    // hop_size, rate, epochs and presentation.
    store.prime();
    return store;
}

ProductHistories ProductHistories::create(float sample_rate_hz) {
    const RateGates gates = RateGates::at(sample_rate_hz);
    std::array<std::uint64_t, kHistoryRingCount> lens{};
    // Each ring the gates let through gets room for exactly one item; gated rings get 0.
    for_each_ring_index([&](auto i) { lens[i] = gates.passes(std::get<i>(kProductRings).gate) ? 1 : 0; });
    return with_ring_lengths(lens, sample_rate_hz, 0, kNoPresentation);
}

ProductHistories ProductHistories::for_requests(float sample_rate_hz, std::span<const AnalysisRequest> requests,
                                                std::uint64_t analysis_generation, std::uint8_t presentation) {
    const RateGates gates = RateGates::at(sample_rate_hz);
    std::array<std::uint64_t, kHistoryRingCount> lens{};
    for_each_ring_index([&](auto i) {
        const auto& row = std::get<i>(kProductRings);
        if (!gates.passes(row.gate)) {
            return;  // disabled whatever is requested
        }
        // A ring of several products keeps the longest of their histories.
        Retention retention = merged_retention(requests, row.products[0]);
        for (std::size_t k = 1; k < row.product_count; ++k) {
            retention = Retention::merge(retention, merged_retention(requests, row.products[k]));
        }
        // If no request names any product of the row and the merge stays None, the ring gets
        // length 0.
        lens[i] = history_len_for(retention);
    });
    return with_ring_lengths(lens, sample_rate_hz, analysis_generation, presentation);
}

ProductHistories ProductHistories::push_frame(const AnalysisFrame& frame) {
    // The epoch flags are taken before the tail is overwritten below; moving these assignments
    // above this line would make both flags always false.
    const FramePush push{frame, frame.stft_epoch != stft_epoch, frame.cqt_epoch != cqt_epoch};
    sample_rate_hz = frame.sample_rate_hz;
    hop_size = frame.hop_size;
    stft_epoch = frame.stft_epoch;
    cqt_epoch = frame.cqt_epoch;
    for_each_ring_index([&](auto i) {
        // A constant, so the call is direct and can be inlined.
        constexpr auto push_ring = std::get<i>(kProductRings).push;
        push_ring(std::get<i>(rings_), push);
    });
    // Returned by value, so the caller gets a separate store whose items share the same immutable
    // arrays; later pushes leave that snapshot unchanged.
    return *this;
}

void ProductHistories::prime() {
    PlaceholderContext context{hop_size, sample_rate_hz, stft_epoch, cqt_epoch, presentation, SharedF32{}};
    for_each_ring_index([&](auto i) {
        auto& ring = std::get<i>(rings_);
        if (ring.enabled()) {
            ring.push_bounded(std::get<i>(kProductRings).placeholder(context));
        }
    });
}

std::array<std::uint64_t, kHistoryRingCount> ProductHistories::ring_max_lens() const {
    std::array<std::uint64_t, kHistoryRingCount> lens{};
    std::size_t i = 0;
    // The index walks the tuple in the same order as for_each_ring_index, so lens[i] belongs to
    // ring i.
    for_each_ring([&](const auto& ring) { lens[i++] = ring.max_len(); });
    return lens;
}

std::array<std::size_t, kHistoryRingCount> ProductHistories::ring_sizes() const {
    std::array<std::size_t, kHistoryRingCount> sizes{};
    std::size_t i = 0;
    for_each_ring([&](const auto& ring) { sizes[i++] = ring.size(); });
    return sizes;
}

}  // namespace corvanite
