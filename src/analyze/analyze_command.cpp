/*
 * Runs the analyze command. It parses the options, then `open_run` checks them, opens the WAV
 * input and every requested CSV output, and builds an AnalysisEngine. `run_hops` streams the
 * samples through the engine in hops of 512 frames and writes one feature row per frame that comes
 * back. `commit_outputs` finishes every output and then installs them all. The three steps share
 * one AnalyzeRun, which holds the reader, the outputs, the engine and the comment texts every
 * output carries. RowWriter queues each hop's own measures, because a hop's frame can leave the
 * engine several hops after its samples went in.
 */
#include "analyze/analyze_command.hpp"

#include <array>
#include <cmath>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "analysis/engine/analysis_config.hpp"
#include "analysis/engine/analysis_request.hpp"
#include "analysis/engine/engine.hpp"
#include "analysis/engine/stage_stats.hpp"
#include "analysis/roughness/rate_gate.hpp"
#include "analysis/tonality/resample/supports_input_rate.hpp"
#include "analyze/analyze_options.hpp"
#include "analyze/csv_format.hpp"
#include "analyze/feature_columns.hpp"
#include "analyze/frame_features.hpp"
#include "analyze/loudness_outputs.hpp"
#include "analyze/output_file.hpp"
#include "analyze/output_paths.hpp"
#include "analyze/temporary_names.hpp"
#include "analyze/wav_reader.hpp"
#include "core/contract.hpp"
#include "core/text_escape.hpp"
#include "diagnostics/logger.hpp"
#include "platform/file_context.hpp"

namespace corvanite::analyze {

namespace {

namespace fs = std::filesystem;

// One hop is both the engine's hop and the unit of a feature row; the spans taken by `measure_hop`
// are sized by it.
constexpr std::size_t kHop = 512;
// Interleaved samples decoded per read: a fixed block, whatever the header says.
constexpr std::size_t kReadBlockSamples = 16384;

// The outputs of one run, each written through a temporary file beside its target.
struct Outputs {
    fs::path features_path;
    // Empty only until `create_outputs` succeeds, which always sets it.
    std::optional<OutputFile> features;
    std::optional<OutputFile> stationary;
    // One writer per ear, present only when that ear's matrix path was given.
    std::optional<LoudnessMatrixWriter> left_matrix;
    std::optional<LoudnessMatrixWriter> right_matrix;
};

// Creates the features file first, then the optional stationary file and matrices. It stops at the
// first failure and returns that error, passed through file_context_write with the path concerned.
Result<Outputs> create_outputs(const AnalyzeOptions& options) {
    Outputs outputs;
    outputs.features_path = options.features_csv;
    auto features = platform::file_context_write(OutputFile::create(options.features_csv), options.features_csv);
    if (!features) {
        return fail(std::move(features.error()));
    }
    outputs.features.emplace(std::move(*features));
    if (options.specific_loudness_csv) {
        auto file = platform::file_context_write(OutputFile::create(*options.specific_loudness_csv),
                                                          *options.specific_loudness_csv);
        if (!file) {
            return fail(std::move(file.error()));
        }
        outputs.stationary.emplace(std::move(*file));
    }
    // Pointers let one loop body serve both ears' optional paths and writer slots.
    for (const auto& [path, slot] : {std::pair{&options.bark_matrix_left_csv, &outputs.left_matrix},
                                     std::pair{&options.bark_matrix_right_csv, &outputs.right_matrix}}) {
        if (!*path) {
            continue;
        }
        auto writer = platform::file_context_write(LoudnessMatrixWriter::create(**path), **path);
        if (!writer) {
            return fail(std::move(writer.error()));
        }
        slot->emplace(std::move(*writer));
    }
    return outputs;
}

}  // namespace

std::vector<AnalysisRequest> analyze_requests() {
    // Every product gets the same pair of retentions, and collect_merged_requests turns the list
    // into the requests the engine is built with.
    constexpr std::array<AnalysisProduct, 14> products = {
        AnalysisProduct::BroadcastLoudness,     AnalysisProduct::OnsetEnvelopeStereo,
        AnalysisProduct::SpectralCentroidStereo, AnalysisProduct::SpectralRolloffStereo,
        AnalysisProduct::SpectralFlatnessStereo, AnalysisProduct::LoudnessStereo,
        AnalysisProduct::TuningStereo,          AnalysisProduct::DissonanceStereo,
        AnalysisProduct::PitchSalienceStereo,   AnalysisProduct::TonalityHmsStereo,
        AnalysisProduct::ModulationStereo,      AnalysisProduct::RoughnessStereo,
        AnalysisProduct::AnnoyanceStereo,       AnalysisProduct::VibratoStereo,
    };
    std::vector<AnalysisRequest> requests;
    for (AnalysisProduct product : products) {
        requests.push_back(AnalysisRequest{Retention::Latest, Retention::None, product});
    }
    return collect_merged_requests(requests);
}

namespace {

// An opened run: the input, the outputs being written, the engine and the texts that every
// output's comment block carries. The engine is declared after the outputs so that it stops
// first.
struct AnalyzeRun {
    // Not owned: it points at the parsed options in `run_analyze_command`, which outlive the run.
    const AnalyzeOptions* options = nullptr;
    WavReader reader;
    WavFormat format;
    PsychoacousticCalibration calibration;
    Outputs outputs;
    std::unique_ptr<AnalysisEngine> engine;
    // The comment block shared by every output, and the escaped input path that the stationary and
    // matrix files carry.
    std::string comments;
    std::string input_text;
};

// Checks the calibration, the output paths and the input's rate, opens the input and every
// output, builds the engine and writes the feature CSV's comment block and header. Nothing is
// written when it fails.
Result<AnalyzeRun> open_run(const AnalyzeOptions& options) {
    auto& log = diagnostics::logger("corvanite::analyze");

    // The calibration is checked first, so a bad --full-scale-sine-db fails before any file is
    // opened.
    PsychoacousticCalibration calibration;  // the default clamp bounds
    calibration.full_scale_sine_spl = options.full_scale_sine_db;
    if (auto invalid = calibration.validate()) {
        return fail(fmt::format("invalid --full-scale-sine-db calibration: {}", *invalid));
    }

    std::vector<fs::path> output_paths = {options.features_csv};
    for (const auto* extra : {&options.specific_loudness_csv, &options.bark_matrix_left_csv, &options.bark_matrix_right_csv}) {
        if (*extra) {
            output_paths.push_back(**extra);
        }
    }
    // Fails when check_output_paths rejects the set of output paths, checked together with the
    // input path.
    if (auto distinct = check_output_paths(options.input, output_paths); !distinct) {
        return fail(std::move(distinct.error()));
    }

    auto opened = platform::file_context_open(WavReader::open(options.input), options.input);
    if (!opened) {
        return fail(std::move(opened.error()));
    }
    const WavFormat format = opened->format();
    const float rate = static_cast<float>(format.sample_rate_hz);

    const bool mono = format.channels == 1;
    // MonoSource is chosen only for a one-channel input in MonoMode::Source. Every other case,
    // including dual-mono input, is presented as stereo ear signals.
    const Presentation presentation = mono && options.mono_mode == MonoMode::Source ? Presentation::MonoSource
                                                                                     : Presentation::StereoEarSignals;
    // Both rate gates run before any output is created, so an unsupported rate leaves no files
    // behind.
    if (!passes_roughness_rate_gate(rate)) {
        return fail(fmt::format("input sample rate {} Hz is unsupported by the 47-channel roughness/annoyance model; "
                                "resample the WAV to 44.1 or 48 kHz",
                                format_f32_shortest(rate)));
    }
    if (!tonality::supports_input_rate(static_cast<double>(rate))) {
        return fail(fmt::format("input sample rate {} Hz has no supported ratio for the 48 kHz tonality model",
                                format_f32_shortest(rate)));
    }

    log.info("analyze: {} ({} Hz, {} samples/channel, full-scale sine = {} dB SPL)",
             platform::display_path(options.input), format_f32_shortest(rate), format.declared_frames,
             format_f32_shortest(calibration.full_scale_sine_spl));

    // A data chunk that declares 0 bytes but is followed by data is read anyway, with a warning.
    if (format.unwritten_data_bytes > 0) {
        log.warn("analyze: the data chunk of {} declares 0 bytes, but {} bytes follow it (a recording that was not "
                 "finished); reading them as samples",
                 platform::display_path(options.input), format.unwritten_data_bytes);
    }

    // Outputs are created only after every check on the input has passed.
    auto created = create_outputs(options);
    if (!created) {
        return fail(std::move(created.error()));
    }

    // Fields in declaration order. The engine stays null until it is built from the config below.
    AnalyzeRun run{&options, std::move(*opened), format, calibration, std::move(*created), nullptr, {}, {}};
    const SoundField sound_field = options.diffuse_field ? SoundField::Diffuse : SoundField::Free;
    AnalysisConfig config;
    config.calibration = calibration;
    config.presentation = presentation;
    config.emit_cqt_during_warmup = false;
    config.sound_field = sound_field;
    run.engine = std::make_unique<AnalysisEngine>(rate, kHop, analyze_requests(), config, std::make_shared<StageStats>());
    run.engine->overlap_tonality();

    // Comment lines carry the input path as given, with control characters escaped so a
    // line feed in a file name cannot start a data row.
    run.comments =
        comment_block(sound_field_text(sound_field), presentation_description(presentation), calibration.full_scale_sine_spl);
    run.input_text = escape_control_chars(options.input.native());
    // The comment block, then the header, then a line feed go into the features buffer before any
    // row is appended.
    run.outputs.features->buffer() += run.comments;
    run.outputs.features->buffer() += feature_header();
    run.outputs.features->buffer() += '\n';
    return run;
}

// The command's own measures of a hop: its number, end, time, RMS and level per ear.
HopMeasures measure_hop(std::uint64_t hop, std::span<const float, kHop> left, std::span<const float, kHop> right,
                        std::uint32_t sample_rate_hz, const PsychoacousticCalibration& calibration) {
    HopMeasures measures;
    measures.hop = hop;
    // Marks the hop's end: hop 0 ends at 512, hop 2 at 1536. This is the value matched against
    // each frame's sample_count.
    measures.sample_index = (hop + 1) * kHop;
    // Time at the hop's end, so hop 2 at 48000 Hz lies at 0.032 s.
    measures.time_s = static_cast<double>(measures.sample_index) / static_cast<double>(sample_rate_hz);
    double sum_left = 0.0;
    double sum_right = 0.0;
    for (std::size_t k = 0; k < kHop; ++k) {
        sum_left += static_cast<double>(left[k]) * static_cast<double>(left[k]);
        sum_right += static_cast<double>(right[k]) * static_cast<double>(right[k]);
    }
    // Squares are summed in double over the 512 samples, and only the root is narrowed to float.
    measures.rms_left = static_cast<float>(std::sqrt(sum_left / static_cast<double>(kHop)));
    measures.rms_right = static_cast<float>(std::sqrt(sum_right / static_cast<double>(kHop)));
    // Levels go through the run's calibration, so they are clamped to its SPL bounds.
    measures.spl_left_db = calibration.level_db_spl(measures.rms_left);
    measures.spl_right_db = calibration.level_db_spl(measures.rms_right);
    return measures;
}

// The rows of a run. A row is written when its hop's frame comes out of the engine, which may
// be some hops later (both ears' tonality run beside the engine); its own values are taken at
// the hop. Hops without a frame get no row.
class RowWriter {
public:
    explicit RowWriter(AnalyzeRun& run) : run_(run) {}

    // Keeps a hop's measures until its frame comes.
    void wait_for_frame(const HopMeasures& measures) { waiting_rows_.push_back(measures); }

    Result<void> write_rows(std::vector<HopFrame> frames) {
        for (const HopFrame& out : frames) {
            // Drops queued hops older than the frame; hops the engine gave no frame to get no row.
            while (!waiting_rows_.empty() && waiting_rows_.front().sample_index < out.sample_count) {
                waiting_rows_.pop_front();
            }
            // Each frame must match a queued hop exactly, else the run stops on a broken contract.
            contract(!waiting_rows_.empty() && waiting_rows_.front().sample_index == out.sample_count,
                     "analysis frame without its hop");
            // On a write failure the row's hop stays queued and the error is returned at once.
            if (auto written = write_row(waiting_rows_.front(), out.frame); !written) {
                return written;
            }
            waiting_rows_.pop_front();
        }
        return {};
    }

    const StationaryAverage& stationary() const { return stationary_; }

private:
    Result<void> write_row(const HopMeasures& measures, const AnalysisFrame& frame) {
        const AnalyzeOptions& options = *run_.options;
        Outputs& outputs = run_.outputs;
        // Only frames that carry specific loudness feed the matrices and the stationary average.
        if (auto specific = specific_loudness_of(frame)) {
            if (outputs.left_matrix) {
                if (auto added = outputs.left_matrix->add_row(measures.time_s, specific->left); !added) {
                    return platform::file_context_write(std::move(added), *options.bark_matrix_left_csv);
                }
            }
            if (outputs.right_matrix) {
                if (auto added = outputs.right_matrix->add_row(measures.time_s, specific->right); !added) {
                    return platform::file_context_write(std::move(added), *options.bark_matrix_right_csv);
                }
            }
            // The matrices take every such frame, but only warm frames count toward the stationary
            // mean.
            if (specific->warm) {
                stationary_.add(specific->left, specific->right);
            }
        }
        append_feature_row(outputs.features->buffer(), HopFeatures{measures, frame});
        // The row joins the buffer, and write_if_full's result is tagged with the features path.
        return platform::file_context_write(outputs.features->write_if_full(), options.features_csv);
    }

    AnalyzeRun& run_;
    StationaryAverage stationary_;
    std::deque<HopMeasures> waiting_rows_;
};

// Reads the input in fixed blocks, runs the engine hop by hop and writes every row; stops
// the engine once the last frame is out. Returns the mean of the warm hops' specific loudness.
Result<StationaryAverage> run_hops(AnalyzeRun& run) {
    auto& log = diagnostics::logger("corvanite::analyze");
    const AnalyzeOptions& options = *run.options;
    const std::size_t channels = run.format.channels;
    RowWriter rows(run);
    // read_frames fills this block and returns how many frames it decoded; 0 ends the input.
    std::vector<float> block(kReadBlockSamples);
    std::array<float, kHop> hop_left{};
    std::array<float, kHop> hop_right{};
    // The fill level survives across reads, so one hop can gather frames from two blocks.
    std::size_t fill = 0;
    std::uint64_t hop = 0;

    for (;;) {
        auto frames = run.reader.read_frames(block);
        if (!frames) {
            return fail(std::move(frames.error()));
        }
        if (*frames == 0) {
            break;
        }
        for (std::size_t f = 0; f < *frames; ++f) {
            const float left = block[f * channels];
            // Only the first two channels are used. A mono input is copied to the right ear in
            // DualMono mode and is silent there otherwise.
            const float right = channels >= 2 ? block[f * channels + 1]
                                : options.mono_mode == MonoMode::DualMono ? left
                                                                          : 0.0f;
            hop_left[fill] = left;
            hop_right[fill] = right;
            // A hop's measures are queued before the engine runs it, so its frame always finds
            // them. For example, 1000 stereo frames make one hop and leave 488 in fill.
            if (++fill == kHop) {
                fill = 0;
                rows.wait_for_frame(measure_hop(hop++, hop_left, hop_right, run.format.sample_rate_hz, run.calibration));
                // The engine returns whichever frames are complete so far, which may belong to
                // earlier hops.
                if (auto done = rows.write_rows(run.engine->process_offline_overlapped(hop_left, hop_right, 1.0f));
                    !done) {
                    return fail(std::move(done.error()));
                }
            }
        }
    }
    // Frames still in flight are drained here. Samples of a last incomplete hop are never passed
    // to the engine.
    if (auto written = rows.write_rows(run.engine->finish_offline_overlapped()); !written) {
        return fail(std::move(written.error()));
    }
    // Read before the engine is destroyed on the next line.
    const std::uint64_t bounded = run.engine->bounded_input_samples();
    run.engine.reset();  // joins the ear-split worker and the tonality lanes

    if (bounded > 0) {
        log.warn("analyze: {} input samples were not finite or beyond +/-{} and were bounded; results near them "
                 "describe the bounded signal",
                 bounded, format_f32_shortest(kEngineInputBound));
    }
    // Without a full hop, fill holds every frame the input had.
    if (hop == 0) {
        log.warn("analyze: {} holds {} samples/channel, less than one hop of {}; the feature CSV has no rows",
                 platform::display_path(options.input), fill, kHop);
    }
    return rows.stationary();
}

// Finishes every output, then puts them all in place. Every output is written and flushed
// before the first one replaces anything, so a failure (a full disk, say) leaves every earlier
// result as it was.
Result<void> commit_outputs(AnalyzeRun& run, const StationaryAverage& stationary) {
    auto& log = diagnostics::logger("corvanite::analyze");
    const AnalyzeOptions& options = *run.options;
    Outputs& outputs = run.outputs;
    // Pointers into the run's outputs and options, valid while the run lives.
    struct Finished {
        OutputFile* file;
        const fs::path* path;
        std::string wrote;  // the record logged once it is in place
    };
    std::vector<Finished> finished;
    // Either tags a failed finish with its path and returns it, or records the output for
    // installing later.
    auto finish = [&](Result<void> done, OutputFile& file, const fs::path& path, std::string wrote) -> Result<void> {
        if (!done) {
            return platform::file_context_write(std::move(done), path);
        }
        finished.push_back(Finished{&file, &path, std::move(wrote)});
        return {};
    };
    // Finishing order is features, stationary, then left and right matrices. The first failure
    // returns before anything is installed.
    if (auto done = finish(outputs.features->finish(), *outputs.features, options.features_csv,
                           fmt::format("analyze: wrote {}", platform::display_path(options.features_csv)));
        !done) {
        return done;
    }
    if (outputs.stationary) {
        // The stationary file's text is built only now, from the finished average and the shared
        // comment texts.
        outputs.stationary->buffer() = stationary.file_text(run.comments, run.input_text);
        if (auto done = finish(outputs.stationary->finish(), *outputs.stationary, *options.specific_loudness_csv,
                               fmt::format("analyze: wrote stationary N'(z) over {} warm hops to {}",
                                           stationary.warm_hops,
                                           platform::display_path(*options.specific_loudness_csv)));
            !done) {
            return done;
        }
    }
    for (const auto& [writer, path, ear] :
         {std::tuple{&outputs.left_matrix, &options.bark_matrix_left_csv, "left"},
          std::tuple{&outputs.right_matrix, &options.bark_matrix_right_csv, "right"}}) {
        if (!*writer) {
            continue;
        }
        // The matrix writer finishes with its ear name and comment texts, and its inner output is
        // the file installed.
        if (auto done = finish((*writer)->finish(ear, run.comments, run.input_text), (*writer)->output(), **path,
                               fmt::format("analyze: wrote {}-hop {}-channel N'(z, t) matrix to {}", (*writer)->rows(),
                                           ear, platform::display_path(**path)));
            !done) {
            return done;
        }
    }

    // The renames go through as one group: an interrupt waits until they are done.
    const InterruptBlock no_interrupt_between_renames;
    // Outputs are installed in finishing order. If one install fails, the earlier ones stay in
    // place and the later ones are not installed; each success is logged after its install.
    for (const Finished& output : finished) {
        if (auto installed = platform::file_context_write(output.file->install(), *output.path); !installed) {
            return installed;
        }
        log.info("{}", output.wrote);
    }
    return {};
}

}  // namespace

// Each step's error is returned unchanged, and later steps never run after a failure.
Result<void> run_analyze_command(std::span<const std::string> args) {
    // SIGINT and SIGTERM remove any named temporary file before the process ends.
    const InterruptCleanup interrupt_cleanup;
    auto parsed = parse_analyze_options(args);
    if (!parsed) {
        return fail(std::move(parsed.error()));
    }
    // `parsed` must outlive the run, which keeps a pointer to its options.
    auto run = open_run(*parsed);
    if (!run) {
        return fail(std::move(run.error()));
    }
    auto stationary = run_hops(*run);
    if (!stationary) {
        return fail(std::move(stationary.error()));
    }
    // Nothing is installed until every hop has been written and the engine has stopped.
    return commit_outputs(*run, *stationary);
}

}  // namespace corvanite::analyze
