// The live analysis worker following a real loopback capture.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "analysis/analysis_worker.hpp"
#include "audio/audio_capture.hpp"
#include "audio/audio_source.hpp"
#include "pulse_fixture.hpp"

namespace corvanite {
namespace {

using P = AnalysisProduct;

using namespace std::chrono_literals;

std::size_t peak_bin(const std::vector<float>& magnitude) {
    return static_cast<std::size_t>(std::max_element(magnitude.begin(), magnitude.end()) - magnitude.begin());
}

TEST(LiveAnalysisE2E, PublishedConstantQPeakSitsAtTheTonesBin) {
    test::TestSink sink(test::unique_name("corvanite_live"), "Live_Sink");
    ASSERT_TRUE(sink.loaded());
    std::optional<audio::AudioSource> source;
    for (const auto& s : audio::enumerate_audio_sources()) {
        if (s.label == "Live_Sink") source = s;
    }
    ASSERT_TRUE(source.has_value());
    auto capture = audio::AudioCapture::start(audio::CaptureRequest{*source, 65536});
    ASSERT_TRUE(capture.has_value()) << capture.error().chain();
    ASSERT_TRUE(test::wait_until([&] { return capture->ring->left.total() > 0; }, 15s));

    AnalysisRequest cqt;
    cqt.product = AnalysisProduct::CqtMagnitudeStereo;
    cqt.cpu_retention = Retention::Latest;
    auto worker = AnalysisWorker::start(capture->ring, static_cast<float>(capture->sample_rate), 1.0f, true, {cqt},
                                        true, 96.0f);

    // 440 Hz is 27.5 Hz times 2^(576/144): bin 576 of the constant-Q axis.
    const std::filesystem::path wav = std::filesystem::temp_directory_path() / (sink.name() + ".wav");
    ASSERT_TRUE(test::write_tone_wav(wav, 10.0, 440.0, 0.5, 440.0, 0.5));
    test::ChildProcess player({"paplay", "--device=" + sink.name(), wav.string()});
    ASSERT_TRUE(player.started());

    std::shared_ptr<const ProductHistories> snapshot;
    const bool found = test::wait_until(
        [&] {
            snapshot = worker.shared->latest();
            if (snapshot->analysis_generation == 0 || snapshot->ring<P::CqtMagnitudeStereo>().empty()) {
                return false;
            }
            const auto& item = snapshot->ring<P::CqtMagnitudeStereo>().back();
            // The tone stands well clear of the rest of the spectrum at its own bin.
            std::vector<float> sorted = *item.left;
            std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
            const float median = sorted[sorted.size() / 2];
            return (*item.left)[576] > 100.0f * median && (*item.left)[576] > 1e-3f && peak_bin(*item.left) == 576 &&
                   peak_bin(*item.right) == 576;
        },
        20s);
    ASSERT_TRUE(found);
    // Once the bin's window has filled with the tone, the peak still sits there at its full
    // magnitude (a busy machine may take a while to analyse that far).
    test::wait_until(
        [&] {
            snapshot = worker.shared->latest();
            const auto& item = snapshot->ring<P::CqtMagnitudeStereo>().back();
            return peak_bin(*item.left) == 576 && peak_bin(*item.right) == 576 &&
                   std::abs((*item.left)[576] - 0.125f) <= 0.005f && std::abs((*item.right)[576] - 0.125f) <= 0.005f;
        },
        20s);
    player.kill_and_wait(SIGTERM);
    std::filesystem::remove(wav);
    const auto& item = snapshot->ring<P::CqtMagnitudeStereo>().back();
    EXPECT_EQ(peak_bin(*item.left), 576u);
    EXPECT_EQ(peak_bin(*item.right), 576u);
    // A sine of peak A under a Hann window (coherent gain 1/2) reads A/4 at its bin.
    EXPECT_NEAR((*item.left)[576], 0.125f, 0.005f);
    EXPECT_NEAR((*item.right)[576], 0.125f, 0.005f);
    std::printf("measured: constant-Q peak bins %zu / %zu, magnitude %.4f, generation %llu\n", peak_bin(*item.left),
                peak_bin(*item.right), (*item.left)[576], static_cast<unsigned long long>(snapshot->analysis_generation));
    EXPECT_EQ(snapshot->analysis_generation, worker.analysis_generation);
    EXPECT_EQ(snapshot->sample_rate_hz, 48000.0f);
    EXPECT_EQ(snapshot->presentation, 1u);
    EXPECT_EQ(item.sample_index, snapshot->cqt_epoch);
    const auto stats = worker.stats_snapshot();
    EXPECT_GT(stats.published_frames, 0u);
    EXPECT_GT(stats.stage_rows[2].runs, 0u);  // cqt_views
}

}  // namespace
}  // namespace corvanite
