#pragma once
// The per-product history store: what the analysis hands to the rest of the program.
//
// One bounded ring of per-hop items for every requestable product except WaveformStereo
// (the three spectral-statistics products share one ring), newest last, plus a tail that
// names the analysis run, hop, epochs, sample rate and presentation of the content. The
// rings, their order, item types, rate gates and placeholders come from the ring table
// (product_rings.hpp); a reader takes a product's ring with `ring<AnalysisProduct::X>()`.
// Items hold the engine's shared immutable arrays, so copying a whole store copies item
// records and reference counts, never a spectrum.
//
// Three kinds of store have this shape: the live store of an analysis run
// (`for_requests`, appended to with `push_frame` on the analysis thread), the snapshots
// that `push_frame` returns (immutable once returned), and the default store for a rate
// (`create`), in which every product the analysis can deliver at that rate has one
// zero-filled placeholder. Every enabled ring starts with one placeholder, so a reader
// never meets an empty enabled ring.

#include <array>
#include <cstdint>
#include <span>
#include <tuple>

#include "analysis/engine/analysis_frame.hpp"
#include "analysis/engine/analysis_request.hpp"
#include "analysis/history/history_items.hpp"
#include "analysis/history/history_ring.hpp"
#include "analysis/history/product_rings.hpp"

namespace corvanite {

struct ProductHistories {
    // The tail.
    std::uint64_t analysis_generation = 0;  // the run whose results these are; 0 in a default store
    std::uint64_t hop_size = 512;           // of the newest pushed frame
    std::uint64_t stft_epoch = 0;           // of the newest pushed frame
    std::uint64_t cqt_epoch = 0;            // of the newest pushed frame
    float sample_rate_hz = 0.0f;            // of the newest pushed frame; the construction rate before
    std::uint8_t presentation = kNoPresentation;  // the run's Presentation as its byte; 0xff: none

    // The default store for a rate: every ring that the analysis could fill at that rate
    // has room for one item and holds one placeholder; generation 0, presentation 0xff.
    static ProductHistories create(float sample_rate_hz);

    // The live store of an analysis run, ring sizes from the merged CPU and GPU retention
    // of each product's first request (OnsetFluxSpectrumStereo: CPU only), rings that the
    // rate gates refuse disabled; primed.
    static ProductHistories for_requests(float sample_rate_hz, std::span<const AnalysisRequest> requests,
                                         std::uint64_t analysis_generation, std::uint8_t presentation);

    // Appends the frame's new values (array rings when their epoch moved, record rings when
    // the record is new) and returns a snapshot: a full copy of the store. Called on the
    // thread that owns the live store, once per emitted frame, in emission order.
    ProductHistories push_frame(const AnalysisFrame& frame);

    // One placeholder into every enabled ring, from the tail. Only for a fresh store.
    void prime();

    // Per ring, in ring order: max_len and the number of items held.
    std::array<std::uint64_t, kHistoryRingCount> ring_max_lens() const;
    std::array<std::size_t, kHistoryRingCount> ring_sizes() const;

    // The ring of a product (the three spectral statistics share one).
    template <AnalysisProduct Product>
    auto& ring() {
        return std::get<checked_ring_index<Product>()>(rings_);
    }
    template <AnalysisProduct Product>
    const auto& ring() const {
        return std::get<checked_ring_index<Product>()>(rings_);
    }

    // Calls f(ring) for every ring in ring order.
    template <typename F>
    void for_each_ring(F&& f) const {
        std::apply([&](const auto&... rings) { (f(rings), ...); }, rings_);
    }

private:
    // A store with these ring lengths (ring order) and this tail, primed.
    static ProductHistories with_ring_lengths(const std::array<std::uint64_t, kHistoryRingCount>& lens,
                                              float sample_rate_hz, std::uint64_t analysis_generation,
                                              std::uint8_t presentation);

    template <AnalysisProduct Product>
    static constexpr std::size_t checked_ring_index() {
        constexpr std::size_t index = product_ring_index(Product);
        static_assert(index < kHistoryRingCount, "this product has no history ring");
        return index;
    }

    ProductRingTuple rings_;  // in ring order
};

// Ring length for a retention: None 0, Latest 1, Hops n max(n, 1), Samples s max(ceil(s/512), 1).
std::uint64_t history_len_for(Retention retention);

}  // namespace corvanite
