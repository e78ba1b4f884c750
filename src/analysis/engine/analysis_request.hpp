#pragma once
// What one consumer asks of the analysis for one product, and how lists merge.

#include <span>
#include <vector>

#include "analysis/engine/analysis_product.hpp"
#include "analysis/engine/retention.hpp"

namespace corvanite {

struct AnalysisRequest {
    Retention cpu_retention;  // how much the CPU-side history store keeps
    Retention gpu_retention;  // how much the feature ring keeps
    AnalysisProduct product = AnalysisProduct::WaveformStereo;

    // True when the CPU retention is not None, or the GPU retention is not None and the
    // product is not `OnsetFluxSpectrumStereo`.
    bool is_active() const;

    // Merges `request` into the first entry of `list` for the same product (existing side
    // first), or appends it when there is none.
    static void merge_into(std::vector<AnalysisRequest>& list, const AnalysisRequest& request);

    friend bool operator==(const AnalysisRequest&, const AnalysisRequest&) = default;
};

// Merges every request of `source` into `target`, in order; returns the target.
std::vector<AnalysisRequest> merge_request_lists(std::vector<AnalysisRequest> target,
                                                 std::vector<AnalysisRequest> source);

// A consumer's own list: each request merged in order into an empty list, so duplicates
// collapse and the first occurrence fixes the position.
std::vector<AnalysisRequest> collect_merged_requests(std::span<const AnalysisRequest> requests);

}  // namespace corvanite
