// The capture ring per 512-frame block, and the history store's push and snapshot copy.

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "analysis/analysis_worker.hpp"
#include "analysis/history/product_histories.hpp"
#include "audio/capture_ring.hpp"

namespace {

using corvanite::audio::CaptureRing;

// One body serves every sample type the ring accepts, and each instantiation is registered under
// its own name suffix.
template <typename T>
void BM_RingWriteStereo512(benchmark::State& state) {
    // Each iteration writes 512 interleaved stereo frames, which is 1024 values with a channel
    // count of 2.
    CaptureRing ring(65536);
    std::vector<T> block(2 * 512, T{});
    for (auto _ : state) {
        ring.write_interleaved(std::span<const T>(block), 2);
        // Forces the ring's stores to count as observed, so the writes cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_RingWriteStereo512<std::int16_t>)->Name("BM_RingWriteStereo512/I16");
BENCHMARK(BM_RingWriteStereo512<std::int32_t>)->Name("BM_RingWriteStereo512/I32");
BENCHMARK(BM_RingWriteStereo512<float>)->Name("BM_RingWriteStereo512/F32");
BENCHMARK(BM_RingWriteStereo512<std::uint8_t>)->Name("BM_RingWriteStereo512/U8");

void BM_RingReadSince512(benchmark::State& state) {
    CaptureRing ring(65536);
    // 4096 frames are written first, so the newest 512 samples are already in the ring before
    // timing starts.
    std::vector<float> block(2 * 4096, 0.25f);
    ring.write_interleaved(std::span<const float>(block), 2);
    std::vector<float> out;
    out.reserve(4096);
    // Starting 512 samples before the left channel's total, every read asks for the same newest
    // 512 samples.
    const std::uint64_t from = ring.left.total() - 512;
    for (auto _ : state) {
        const auto r = ring.left.read_since(from, out);
        benchmark::DoNotOptimize(r.start);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_RingReadSince512);

// Ten products keep only their latest item. The STFT magnitude also keeps magnitude_hops items for
// the GPU side, taken from the benchmark argument: 1, 64 or 256.
std::vector<corvanite::AnalysisRequest> typical_requests(std::uint64_t magnitude_hops) {
    using corvanite::AnalysisProduct;
    using corvanite::Retention;
    std::vector<corvanite::AnalysisRequest> requests;
    for (auto p : {AnalysisProduct::CqtMagnitudeStereo, AnalysisProduct::CqtOctaveFoldStereo,
                   AnalysisProduct::HpcpStereo, AnalysisProduct::OnsetEnvelopeStereo,
                   AnalysisProduct::SpectralCentroidStereo, AnalysisProduct::LoudnessStereo,
                   AnalysisProduct::RoughnessStereo, AnalysisProduct::TuningStereo,
                   AnalysisProduct::PitchSalienceStereo, AnalysisProduct::SpectralPeaksStereo}) {
        corvanite::AnalysisRequest r;
        r.product = p;
        r.cpu_retention = Retention::Latest;
        requests.push_back(r);
    }
    corvanite::AnalysisRequest magnitude;
    magnitude.product = AnalysisProduct::StftMagnitudeStereo;
    magnitude.cpu_retention = Retention::Latest;
    magnitude.gpu_retention = Retention::Hops(magnitude_hops);
    requests.push_back(magnitude);
    return requests;
}

// One emitted frame into the live store, with the snapshot it returns.
void BM_HistoryPushFrame(benchmark::State& state) {
    const auto requests = typical_requests(static_cast<std::uint64_t>(state.range(0)));
    auto live = corvanite::ProductHistories::for_requests(48000.0f, requests, 1, 1);
    auto frame = corvanite::AnalysisFrame::create(48000.0f);
    for (auto _ : state) {
        // Both epochs move on by one 512-sample hop per push, so each push presents a new frame.
        frame.stft_epoch += 512;
        frame.cqt_epoch += 512;
        auto snapshot = live.push_frame(frame);
        benchmark::DoNotOptimize(snapshot.stft_epoch);
    }
}
BENCHMARK(BM_HistoryPushFrame)->Arg(1)->Arg(64)->Arg(256);

// Copying a whole store, as each snapshot does.
void BM_HistorySnapshotCopy(benchmark::State& state) {
    const auto requests = typical_requests(static_cast<std::uint64_t>(state.range(0)));
    auto live = corvanite::ProductHistories::for_requests(48000.0f, requests, 1, 1);
    auto frame = corvanite::AnalysisFrame::create(48000.0f);
    // 300 pushes fill more than the largest GPU history of 256 hops, so the copy measures a full
    // store.
    for (int i = 0; i < 300; ++i) {
        frame.stft_epoch += 512;
        live.push_frame(frame);
    }
    for (auto _ : state) {
        // A full value copy of the store, whose cost grows with the retained GPU history.
        corvanite::ProductHistories copy = live;
        benchmark::DoNotOptimize(copy.stft_epoch);
    }
}
BENCHMARK(BM_HistorySnapshotCopy)->Arg(1)->Arg(64)->Arg(256);

// Publishing: a pointer swap under the mutex.
void BM_SnapshotPublishSwap(benchmark::State& state) {
    // The same store is swapped in every time, so only the swap under the lock is timed.
    auto store = std::make_shared<const corvanite::ProductHistories>(corvanite::ProductHistories::create(48000.0f));
    corvanite::AnalysisSharedState shared(store);
    for (auto _ : state) {
        // replace hands back the pointer it displaced, which is kept alive until the end of the
        // iteration.
        auto previous = shared.replace(store);
        benchmark::DoNotOptimize(previous.get());
    }
}
BENCHMARK(BM_SnapshotPublishSwap);

}  // namespace
