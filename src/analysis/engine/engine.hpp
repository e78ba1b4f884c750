#pragma once
// The fixed-hop, two-ear analysis engine.
//
// Built once per analysis run from a sample rate, a hop, a merged request list, an
// `AnalysisConfig` and a shared `StageStats` block; never reconfigured. `process` and
// `process_offline` push every sample into the models, count samples across calls and,
// at every multiple of the hop, run the enabled stages in ascending id, timing each,
// and hand out a copy of the current frame when a stage published.
//
// Layout: what the requests decided is a `StageSetup`; the models live in `EngineStages`
// (engine_stages.hpp), where each stage group keeps its models and working lists in its own
// state record (stages/*.hpp) with a construction function that reads the setup and one runner
// per stage; a runner takes its group's state, the hop's `HopInputs`, the run's `StageContext`,
// what it reads of other groups and the frame it writes. Adding a model means adding it to its
// group's state and filling the group's construction and runners; the engine itself stays as
// it is. The engine's own state is private; tests and callers read it through the accessors.
// The stages are held on the heap and named here only, so that a unit that runs the engine
// does not read every stage's header; a unit that looks into `stages()` includes
// engine_stages.hpp.
//
// The engine belongs to one thread at a time and is neither copied nor moved.

#include <atomic>
#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "analysis/engine/analysis_config.hpp"
#include "analysis/engine/analysis_frame.hpp"
#include "analysis/engine/analysis_request.hpp"
#include "analysis/engine/hop_inputs.hpp"
#include "analysis/engine/stage_stats.hpp"
#include "analysis/engine/stages/stage_setup.hpp"

namespace corvanite {

// The models and working state of every stage group (engine_stages.hpp).
struct EngineStages;
struct StageContext;

// The running check of the live form: asked before every sample, at every hop boundary and
// before every stage; false stops the call. A null function means "always running".
struct RunningCheck {
    bool (*still_running)(const void* context) = nullptr;
    const void* context = nullptr;

    bool operator()() const { return still_running == nullptr || still_running(context); }
};

// The largest magnitude a post-gain input sample reaches the models with. Far above any
// recorded level (full scale is 1), and low enough that the squares and sums of every
// model stay finite in f32: a larger sample is set to this bound with its sign, a
// non-finite one to 0, and both are counted in `bounded_input_samples`.
inline constexpr float kEngineInputBound = 1.0e6f;

class AnalysisEngine {
public:
    // Stops the calling thread, in this order, with "analysis sample rate must be finite
    // and positive", "analysis hop size must be positive", or "invalid psychoacoustic
    // calibration: " and the validation text. The request list is only read.
    AnalysisEngine(float sample_rate, std::uint64_t hop_size, std::vector<AnalysisRequest> requests,
                   const AnalysisConfig& config, std::shared_ptr<StageStats> stage_stats);
    ~AnalysisEngine();
    AnalysisEngine(const AnalysisEngine&) = delete;
    AnalysisEngine& operator=(const AnalysisEngine&) = delete;

    // The live form: looks at `running` before every sample, at every hop boundary and
    // before every stage; once it reads false, returns the frames made so far with
    // `stopped` set. Only the first min(left, right) samples are consumed.
    ProcessOutput process(std::span<const float> left, std::span<const float> right, float gain,
                          const std::atomic<bool>& running);
    // The offline form: no running flag, `stopped` is always false.
    ProcessOutput process_offline(std::span<const float> left, std::span<const float> right, float gain);
    // The overlapped offline form. After `overlap_tonality`, called once before the first
    // sample, both ears' tonality runs on lanes of its own while this thread goes on with the
    // other stages of the hop and of the following hops; a hop's frame is handed out once its
    // tonality is in, by a later call or by `finish_offline_overlapped`. The frames, their
    // contents and their order are those of `process_offline`; each carries its hop's sample
    // count. Without the tonality model the frames come out at once. An overlapped engine
    // takes samples through this form only (the others stop the calling thread).
    void overlap_tonality();
    // The same with the thread count chosen: the engine's thread and the two lanes, and with
    // `helpers` the engine's ear-split worker and a helper per lane (the same frames either
    // way). The form above takes helpers where the process may use kHelperCpus processors.
    void overlap_tonality(bool helpers);
    std::vector<HopFrame> process_offline_overlapped(std::span<const float> left, std::span<const float> right,
                                                     float gain);
    // Waits for the lanes and hands out the frames of every hop that was still waiting.
    std::vector<HopFrame> finish_offline_overlapped();

    // The live form with any running check (`process` asks the worker's flag); tests use it to
    // stop at a chosen check.
    ProcessOutput process_with(std::span<const float> left, std::span<const float> right, float gain,
                               RunningCheck running);

    // A post-gain sample outside [-kEngineInputBound, kEngineInputBound] or not finite,
    // bounded as described there and counted.
    float bound_input_sample(float sample);

    // One sample into the models that take samples one by one: both transforms, then the
    // constant-Q pair.
    void push_sample(float left, float right);
    // The constant-Q readout, absent without the pair.
    std::optional<QdftReadout> read_qdft_views(std::uint64_t sample_index, float sample_rate_hz,
                                               std::uint64_t hop_size);

    // The sample count from which constant-Q readouts are valid; absent without the pair.
    std::optional<std::uint64_t> cqt_latency() const;
    // Restarts the constant-Q transforms from silence and zeroes their working magnitudes
    // and folds (the live worker does this after a long inserted silence).
    void restart_cqt();

    // What the run was built with and what the requests decided.
    const StageSetup& setup() const { return setup_; }
    // The enabled stages in the order they run at every hop.
    const std::vector<AnalysisStage>& run_order() const { return run_order_; }
    // The models and working state of every stage group, as the last hop left them.
    const EngineStages& stages() const { return *stages_; }
    // The working frame: what the stages have written so far.
    const AnalysisFrame& frame() const { return frame_; }
    const StageStats& stage_stats() const { return *stage_stats_; }
    // Samples pushed so far.
    std::uint64_t sample_count() const { return sample_count_; }
    // Input samples replaced at the input boundary (see kEngineInputBound).
    std::uint64_t bounded_input_samples() const { return bounded_input_samples_; }
    // Samples that never reached the tonality analysers (dropped at stops).
    std::uint64_t tonality_sample_offset() const { return tonality_sample_offset_; }

private:
    // Stops the calling thread as the constructor says; otherwise what the requests decide.
    static StageSetup checked_setup(float sample_rate, std::uint64_t hop_size,
                                    std::span<const AnalysisRequest> requests, const AnalysisConfig& config);
    // `Check` is asked whether to go on: the worker's flag, a `RunningCheck`, or nothing.
    template <typename Check>
    ProcessOutput run(std::span<const float> left, std::span<const float> right, float gain, const Check& running);
    // Returns false when the running check stopped the hop.
    template <typename Check>
    bool run_hop(ProcessOutput& output, const Check& running);
    void take_stop_path(ProcessOutput& output);
    // What every runner reads of the run at this hop.
    StageContext stage_context();
    // Hands out the hop's frame: into `output`, or, in the overlapped form, into the tonality
    // slot of the hop or `overlapped_frames`.
    void emit_hop(ProcessOutput& output, bool updated);
    // Pairs the tonality of the finished slots at the front of the ring and hands out their
    // frames, in hop order; with `wait`, first waits for half a ring.
    void take_finished_slots(bool wait);

    StageSetup setup_;
    std::vector<AnalysisStage> run_order_;
    std::shared_ptr<StageStats> stage_stats_;
    std::uint64_t sample_count_ = 0;
    std::uint64_t bounded_input_samples_ = 0;
    std::uint64_t tonality_sample_offset_ = 0;
    // Samples still to come before the next hop boundary (hop_size right after a boundary).
    std::uint64_t samples_until_hop_ = 0;
    std::unique_ptr<EngineStages> stages_;
    // The working frame; stages write into it in place.
    AnalysisFrame frame_;

    bool overlapped_ = false;
    std::vector<HopFrame> overlapped_frames_;
};

}  // namespace corvanite
