// Capture and discovery against a real PulseAudio server (started by scripts/test).

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audio_capture.hpp"
#include "audio/audio_source.hpp"
#include "audio/audio_source_discovery.hpp"
#include "support/log_capture.hpp"
#include "pulse_fixture.hpp"

namespace corvanite::audio {
namespace {

using namespace std::chrono_literals;
using test::TestSink;
using test::wait_until;

// Uses the value of CORVANITE_TEST_SINK unchanged when it is set, and corvanite_null only when the
// variable is unset.
std::string shared_sink() {
    const char* name = std::getenv("CORVANITE_TEST_SINK");
    return name != nullptr ? name : "corvanite_null";
}

// Matches only ById identities of kind OutputDevice and returns the first such match, or nullptr;
// the pointer refers into `sources`, so it stays valid only while that vector is alive and
// unmodified.
const AudioSource* find_output(const std::vector<AudioSource>& sources, const std::string& id) {
    for (const auto& s : sources) {
        const auto* by_id = std::get_if<AudioSourceIdentity::ById>(&s.identity.value);
        if (by_id != nullptr && by_id->id == id && s.kind == AudioSourceKind::OutputDevice) {
            return &s;
        }
    }
    return nullptr;
}


// Reads a channel from `from` until `count` samples are gathered or the wait ends.
std::vector<float> gather(const CaptureRingChannel& channel, std::uint64_t from, std::size_t count) {
    // `block` is refilled on each read, and `from` is moved to the returned total so that each
    // poll appends only samples not yet seen; if 15 s pass first, the result can be shorter than
    // `count`, which is why callers check its size.
    std::vector<float> all, block;
    wait_until(
        [&] {
            const auto r = channel.read_since(from, block);
            from = r.total;
            all.insert(all.end(), block.begin(), block.end());
            return all.size() >= count;
        },
        15s);
    return all;
}

double rms(const std::vector<float>& x) {
    // Squares are summed in double, so one second of float samples adds up without float rounding.
    double sum = 0.0;
    for (float v : x) sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(x.size()));
}

// Frequency from the first and last upward zero crossing, interpolated linearly.
double crossing_frequency_hz(const std::vector<float>& x, double rate_hz) {
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            // The crossing is placed between samples i-1 and i by linear interpolation; for
            // example, -0.2 followed by 0.6 puts it at (i-1) + (-0.2)/(-0.8) = i-1+0.25.
            const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0) first = at;
            last = at;
            ++crossings;
        }
    }
    // With fewer than two upward crossings there is no whole period to measure, so 0 is reported.
    if (crossings < 2) return 0.0;
    // The crossings-1 whole periods span last-first samples; a 1000 Hz sine over one second at
    // 48000 Hz gives about 999 periods over about 47952 samples, or 999*48000/47952 ≈ 1000 Hz.
    return (crossings - 1) * rate_hz / (last - first);
}

TEST(AudioDiscoveryE2E, ListsTheNullSinkAsAnOutputDevice) {
    const auto sources = enumerate_audio_sources();
    const AudioSource* sink = find_output(sources, shared_sink());
    ASSERT_NE(sink, nullptr) << "the shared null sink is not listed";
    EXPECT_EQ(sink->label, "Corvanite_Null_Sink");
    EXPECT_TRUE(sink->available);
    // Output devices come first; no monitor is listed as an input device.
    bool seen_input = false;
    // A single pass checks the ordering: once an input device is seen, any later non-input entry
    // fails the test.
    for (const auto& s : sources) {
        if (s.kind == AudioSourceKind::InputDevice) {
            seen_input = true;
            const auto* by_id = std::get_if<AudioSourceIdentity::ById>(&s.identity.value);
            ASSERT_NE(by_id, nullptr);
            EXPECT_FALSE(by_id->id.ends_with(".monitor")) << by_id->id;
        } else {
            EXPECT_FALSE(seen_input) << "an output device after an input device";
        }
    }
}

TEST(AudioCaptureE2E, DefaultOutputDeviceIsCapturedAsLoopback) {
    // No source is named here, so the capture must choose the default output device, which the
    // test expects to be the shared null sink.
    auto capture = AudioCapture::start(CaptureRequest{std::nullopt, 65536});
    ASSERT_TRUE(capture.has_value()) << capture.error().chain();
    EXPECT_EQ(capture->sample_rate, 48000u);
    EXPECT_EQ(capture->capture_source.label, "Corvanite_Null_Sink");
    EXPECT_EQ(capture->capture_source.kind, AudioSourceKind::OutputDevice);
    EXPECT_EQ(capture->health(), CaptureStatus::active());
    // The monitor of an idle sink delivers silence, but it delivers.
    EXPECT_TRUE(wait_until([&] { return capture->ring->left.total() >= 4800; }, 15s));
    EXPECT_EQ(capture->health(), CaptureStatus::active());
}

TEST(AudioCaptureE2E, PlayedToneArrivesAtItsLevelAndFrequency) {
    TestSink sink(test::unique_name("corvanite_tone"), "Tone_Sink");
    ASSERT_TRUE(sink.loaded());
    const auto sources = enumerate_audio_sources();
    const AudioSource* source = find_output(sources, sink.name());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->label, "Tone_Sink");

    // The listed source itself is passed in, so the capture opens this test's own sink rather than
    // the default.
    auto capture = AudioCapture::start(CaptureRequest{*source, 65536});
    ASSERT_TRUE(capture.has_value()) << capture.error().chain();
    ASSERT_EQ(capture->sample_rate, 48000u);
    // The first samples from a null sink's monitor can take a second or two.
    ASSERT_TRUE(wait_until([&] { return capture->ring->left.total() > 0; }, 15s));

    const std::filesystem::path wav = std::filesystem::temp_directory_path() / (sink.name() + ".wav");
    ASSERT_TRUE(test::write_tone_wav(wav, 4.0, 1000.0, 0.5, 1500.0, 0.25));
    // The position is taken before playback starts, so the search below sees only samples written
    // after this point.
    const std::uint64_t before = capture->ring->left.total();
    test::ChildProcess player({"paplay", "--device=" + sink.name(), wav.string()});
    ASSERT_TRUE(player.started());

    // Skip to where the tone is fully on, then take one second of each ear.
    std::vector<float> left_block;
    std::uint64_t from = before;
    ASSERT_TRUE(wait_until(
        [&] {
            const auto r = capture->ring->left.read_since(from, left_block);
            from = r.total;
            // Silence reads near zero and the left tone peaks at 0.5, so a sample above 0.4 shows
            // that the tone has reached the capture.
            return std::any_of(left_block.begin(), left_block.end(), [](float v) { return std::fabs(v) > 0.4f; });
        },
        15s));
    // Reading starts 4800 samples (0.1 s) past what has been written so far, which passes the
    // tone's onset; both ears start at the same index, so their seconds line up.
    const std::uint64_t settled = capture->ring->left.total() + 4800;
    const auto left = gather(capture->ring->left, settled, 48000);
    const auto right = gather(capture->ring->right, settled, 48000);
    // The 4 s file outlasts the one second gathered per ear, so this waits for paplay to finish
    // before its WAV is deleted.
    player.wait();
    std::filesystem::remove(wav);
    ASSERT_GE(left.size(), 48000u);
    ASSERT_GE(right.size(), 48000u);
    // Both vectors are cut to exactly 48000 samples, so level and frequency are measured over the
    // same one second on each side.
    const std::vector<float> l(left.begin(), left.begin() + 48000), r(right.begin(), right.begin() + 48000);
    std::printf("measured: left %.4f dB re 0.5 peak at %.3f Hz, right %.4f dB re 0.25 peak at %.3f Hz\n",
                20.0 * std::log10(rms(l) / (0.5 / std::sqrt(2.0))), crossing_frequency_hz(l, 48000.0),
                20.0 * std::log10(rms(r) / (0.25 / std::sqrt(2.0))), crossing_frequency_hz(r, 48000.0));
    // 16-bit sines of peak 0.5 and 0.25: RMS 0.35355 and 0.17678, within 0.1 dB.
    EXPECT_NEAR(20.0 * std::log10(rms(l) / (0.5 / std::sqrt(2.0))), 0.0, 0.1);
    // The ratio is taken against the ideal RMS peak/√2; 0.1 dB is roughly a 1.2 % amplitude error.
    EXPECT_NEAR(20.0 * std::log10(rms(r) / (0.25 / std::sqrt(2.0))), 0.0, 0.1);
    // A 0.5 Hz tolerance at 1000 Hz allows about half a crossing of error across the measured
    // second.
    EXPECT_NEAR(crossing_frequency_hz(l, 48000.0), 1000.0, 0.5);
    EXPECT_NEAR(crossing_frequency_hz(r, 48000.0), 1500.0, 0.5);
    EXPECT_EQ(capture->health(), CaptureStatus::active());
}

TEST(AudioCaptureE2E, UnloadedSinkFailsTheStreamInsteadOfMoving) {
    TestSink sink(test::unique_name("corvanite_gone"), "Vanishing_Sink");
    ASSERT_TRUE(sink.loaded());
    const AudioSource* source = nullptr;
    const auto sources = enumerate_audio_sources();
    source = find_output(sources, sink.name());
    ASSERT_NE(source, nullptr);
    testing::LogCapture log("corvanite::audio");
    auto capture = AudioCapture::start(CaptureRequest{*source, 65536});
    ASSERT_TRUE(capture.has_value()) << capture.error().chain();
    ASSERT_TRUE(wait_until([&] { return capture->ring->left.total() > 0; }, 15s));
    // Removing the module takes the sink away from under the running stream.
    ASSERT_TRUE(sink.unload());
    // The failure is reported asynchronously, so the test polls the health for up to 10 s.
    ASSERT_TRUE(wait_until([&] { return capture->health().kind == CaptureStatus::Kind::Failed; }, 10s));
    EXPECT_EQ(capture->health(), CaptureStatus::failed("Capture stream stopped unexpectedly"));
    // The stream did not move to another device: nothing more arrives.
    const std::uint64_t stopped_at = capture->ring->left.total();
    // 300 ms would bring about 14400 new samples at 48 kHz if the stream had been moved to another
    // sink, so an unchanged total shows it stayed stopped.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(capture->ring->left.total(), stopped_at);
    EXPECT_EQ(capture->health(), CaptureStatus::failed("Capture stream stopped unexpectedly"));
    const std::string text = log.text();
    EXPECT_NE(text.find("error Audio stream error: "), std::string::npos) << text;
    EXPECT_NE(text.find("; flagging capture for rebuild"), std::string::npos) << text;
    // Opening the vanished source again fails with its label.
    auto again = AudioCapture::start(CaptureRequest{*source, 65536});
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().chain(), "Loopback device 'Vanishing_Sink' not found");
    // Assigning an error destroys the held capture, which is what writes the "Audio capture
    // stopped" line checked next.
    capture = std::unexpected(Error("dropped"));
    EXPECT_NE(log.text().find("info Audio capture stopped"), std::string::npos);
}

TEST(AudioCaptureE2E, KilledServerIsReported) {
    // PrivateServer points PULSE_SERVER at its own server for its lifetime, so killing that server
    // leaves the shared one running.
    test::PrivateServer server;
    ASSERT_TRUE(server.ready()) << server.failure();
    testing::LogCapture log("corvanite::audio");
    auto capture = AudioCapture::start(CaptureRequest{std::nullopt, 65536});
    ASSERT_TRUE(capture.has_value()) << capture.error().chain();
    EXPECT_EQ(capture->capture_source.label, "Private_Null_Sink");
    ASSERT_TRUE(wait_until([&] { return capture->ring->left.total() > 0; }, 15s));
    // SIGKILL gives the server no chance to close its clients cleanly.
    server.kill_server();
    ASSERT_TRUE(wait_until([&] { return capture->health().kind == CaptureStatus::Kind::Failed; }, 10s));
    EXPECT_EQ(capture->health(), CaptureStatus::failed("Capture stream stopped unexpectedly"));
    EXPECT_NE(log.text().find("flagging capture for rebuild"), std::string::npos);
    // With no server, a capture of the default output device finds no source.
    auto none = AudioCapture::start(CaptureRequest{std::nullopt, 65536});
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().chain(), "No audio capture sources are available");
    // With the server gone, discovery reports an empty list.
    EXPECT_TRUE(enumerate_audio_sources().empty());
}

TEST(AudioCaptureE2E, ReservedKindsAreLookedUpAsLoopbackAndNotFound) {
    for (auto kind : {AudioSourceKind::SystemAudio, AudioSourceKind::ApplicationAudio}) {
        // The id is the shared sink's real name, yet both reserved kinds fail, and the error cites
        // the label "Everything", not the id.
        const AudioSource source{"Everything", AudioSourceIdentity{AudioSourceIdentity::ById{shared_sink(), kind}}, kind, true};
        auto capture = AudioCapture::start(CaptureRequest{source, 65536});
        ASSERT_FALSE(capture.has_value());
        EXPECT_EQ(capture.error().chain(), "Loopback device 'Everything' not found");
    }
}

TEST(AudioCaptureE2E, InputDeviceIsCapturedDirectly) {
    const std::string name = test::unique_name("corvanite_mic");
    auto [module, status] = test::run_command("pactl load-module module-null-source source_name=" + name +
                                              " rate=44100 channels=1 description=Test_Mic");
    // A non-zero status from the first load means module-null-source is absent, and the
    // virtual-source null sink is tried instead.
    if (status != 0) {
        // PipeWire's server has no module-null-source; a null sink of the virtual-source class
        // is its input device.
        std::tie(module, status) = test::run_command(
            "pactl load-module module-null-sink sink_name=" + name +
            " media.class=Audio/Source/Virtual rate=44100 channels=1 sink_properties=device.description=Test_Mic");
    }
    ASSERT_EQ(status, 0);
    const AudioSource* source = nullptr;
    const auto sources = enumerate_audio_sources();
    for (const auto& s : sources) {
        const auto* by_id = std::get_if<AudioSourceIdentity::ById>(&s.identity.value);
        // Matches on the id alone and keeps the last match; the kind is checked separately below.
        if (by_id != nullptr && by_id->id == name) source = &s;
    }
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->kind, AudioSourceKind::InputDevice);
    EXPECT_EQ(source->label, "Test_Mic");
    {
        auto capture = AudioCapture::start(CaptureRequest{*source, 65536});
        ASSERT_TRUE(capture.has_value()) << capture.error().chain();
        // The rate comes from the module's rate=44100, not from a fixed 48 kHz.
        EXPECT_EQ(capture->sample_rate, 44100u);
        // A mono stream feeds both channels.
        EXPECT_TRUE(wait_until([&] { return capture->ring->right.total() >= 4410; }, 15s));
        EXPECT_EQ(capture->health(), CaptureStatus::active());
    }
    // The unload status is not checked; the failed start below is what shows the device is gone.
    test::run_command("pactl unload-module " + module);
    auto gone = AudioCapture::start(CaptureRequest{*source, 65536});
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error().chain(), "Input device 'Test_Mic' not found");
}

TEST(AudioDiscoveryE2E, NewSinkAppearsInTheNextDiscovery) {
    using Clock = AudioSourceDiscovery::Clock;
    const std::string name = test::unique_name("corvanite_new");
    auto t = Clock::now();
    AudioSourceDiscovery discovery(t);
    auto next_list = [&]() -> std::optional<std::vector<AudioSource>> {
        // Moving the clock forward by one interval makes a poll due; poll can still return nullopt
        // while a list is pending, so it is retried until a list arrives.
        t += AudioSourceDiscovery::kInterval;  // due now
        std::optional<std::vector<AudioSource>> list;
        wait_until(
            [&] {
                list = discovery.poll(t, std::nullopt);
                return list.has_value();
            },
            15s);
        return list;
    };
    const auto first = next_list();
    ASSERT_TRUE(first.has_value());
    EXPECT_NE(find_output(*first, shared_sink()), nullptr);
    EXPECT_EQ(find_output(*first, name), nullptr);
    // The sink is created only after the first list, so it can appear only in a later discovery.
    TestSink sink(name, "Fresh_Sink");
    ASSERT_TRUE(sink.loaded());
    const auto second = next_list();
    ASSERT_TRUE(second.has_value());
    const AudioSource* fresh = find_output(*second, name);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->label, "Fresh_Sink");
}

}  // namespace
}  // namespace corvanite::audio
