/*
 * Decides whether a request needs any work, and folds requests for the same product into one entry
 * per product.
 */
#include "analysis/engine/analysis_request.hpp"

#include <algorithm>

namespace corvanite {

bool AnalysisRequest::is_active() const {
    if (!cpu_retention.is_none()) {
        return true;
    }
    // A GPU-only request for the onset flux spectrum counts as inactive, so only its CPU retention
    // can activate it.
    return !gpu_retention.is_none() && product != AnalysisProduct::OnsetFluxSpectrumStereo;
}

void AnalysisRequest::merge_into(std::vector<AnalysisRequest>& list, const AnalysisRequest& request) {
    // This is a linear search by product; when every insert goes through here, the list holds at
    // most one entry per product.
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const AnalysisRequest& r) { return r.product == request.product; });
    if (it == list.end()) {
        list.push_back(request);
        return;
    }
    it->cpu_retention = Retention::merge(it->cpu_retention, request.cpu_retention);
    it->gpu_retention = Retention::merge(it->gpu_retention, request.gpu_retention);
}

std::vector<AnalysisRequest> merge_request_lists(std::vector<AnalysisRequest> target,
                                                 std::vector<AnalysisRequest> source) {
    // Products already in target keep their place, and new ones are appended in source order.
    for (const auto& request : source) {
        AnalysisRequest::merge_into(target, request);
    }
    return target;
}

std::vector<AnalysisRequest> collect_merged_requests(std::span<const AnalysisRequest> requests) {
    std::vector<AnalysisRequest> list;
    for (const auto& request : requests) {
        AnalysisRequest::merge_into(list, request);
    }
    return list;
}

}  // namespace corvanite
