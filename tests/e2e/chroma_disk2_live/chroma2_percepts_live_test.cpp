// The percept layers of Chroma 2 in the built program, following live sound: each layer
// isolated through the layer focus of the settings file, judged by several X screenshots
// combined pixel by pixel, either of the same sound with the layer focused and with every
// layer off (focus "none"), so the disk itself, which the focus leaves alone, cancels out,
// or of two sounds with the layer focused. Regions, routes and counts of changed pixels
// only: the grain's hash is computed differently by each driver.

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/chroma_disk2_live/live_rig.hpp"

namespace corvanite {
namespace {

using namespace std::chrono_literals;
using testing::DiskFrame;

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The settings file: Chroma 2 active, no phosphor (it would smear frames into each other),
// a fixed display gain (no auto exposure, whose history would differ between runs), the
// given controls and layer focus.
std::string settings(const std::string& focus, const std::string& params) {
    return R"({"global": {"screen_phosphor_enabled": false}, "active_scene": "chroma_disk2", "scenes": {"chroma_disk2": {"params": {"exposure_strength": 0.0, )" +
           params + R"(}, "percept_focus": ")" + focus + R"("}}})";
}

// Per-pixel brightness (r + g + b) over several screenshots, combined pixel by pixel.
struct WatchedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<float> brightness;

    float at(int column, int row) const { return brightness[std::size_t(row) * width + std::size_t(column)]; }
};

// How the screenshots of one sound are combined: the mean follows what comes and goes (a
// bloom, a comet); for a steady sound, the fifth of the frames that is darkest at a pixel
// ignores the moments when a glitch of the sound (a busy machine lets the player or the
// capture fall short) sprays the rim with spikes, which only ever add light.
enum class Combine { Mean, Steady };

// The screenshots' brightness combined pixel by pixel.
WatchedImage combine_shots(const std::vector<std::vector<float>>& taken, std::uint32_t width, std::uint32_t height,
                           Combine combine) {
    WatchedImage image{width, height, std::vector<float>(std::size_t(width) * height, 0.0f)};
    std::vector<float> values(taken.size());
    for (std::size_t p = 0; p < image.brightness.size() && !taken.empty(); ++p) {
        for (std::size_t k = 0; k < taken.size(); ++k) {
            values[k] = taken[k][p];
        }
        if (combine == Combine::Steady) {
            std::ranges::nth_element(values, values.begin() + std::ptrdiff_t(values.size() / 5));
            image.brightness[p] = values[values.size() / 5];
        } else {
            float sum = 0.0f;
            for (float v : values) {
                sum += v;
            }
            image.brightness[p] = sum / float(values.size());
        }
    }
    return image;
}

class Chroma2Percepts : public live::Chroma2LiveBase {
protected:
    std::string initial_settings() const override { return first_settings_; }

    // Plays `sample` in a program started with `settings_json`, lets the analysis settle and
    // combines `shots` screenshots taken `interval` apart (on a fixed schedule, however long a
    // screenshot takes, so that a periodic sound is seen at evenly spread phases when the
    // interval is chosen for it).
    WatchedImage watch(const std::string& settings_json, const std::function<double(double)>& sample, int shots = 12,
                       std::chrono::milliseconds settle = 4000ms, Combine combine = Combine::Mean,
                       std::chrono::milliseconds interval = 150ms) {
        if (!begin(settings_json, sample)) {
            return {};
        }
        return take(std::chrono::steady_clock::now() + settle, shots, interval, combine);
    }

    // Starts the program with `settings_json` unless it runs with them, and plays `sample`.
    bool begin(const std::string& settings_json, const std::function<double(double)>& sample) {
        if (settings_json != current_settings_) {
            start_program(settings_json);
            current_settings_ = settings_json;
        }
        if (HasFatalFailure()) {
            return false;
        }
        play_signal(sample);
        return !HasFatalFailure();
    }

    // `shots` screenshots from `first` on, `interval` apart, combined.
    WatchedImage take(std::chrono::steady_clock::time_point first, int shots, std::chrono::milliseconds interval,
                      Combine combine) {
        std::vector<std::vector<float>> taken;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        for (int i = 0; i < shots; ++i) {
            std::this_thread::sleep_until(first + i * interval);
            const live::Screenshot s = shot_without_panel();
            if (s.rgba.empty()) {
                ADD_FAILURE() << "no screenshot";
                return {};
            }
            width = s.width;
            height = s.height;
            std::vector<float>& b = taken.emplace_back(std::size_t(s.width) * s.height);
            for (std::size_t p = 0; p < b.size(); ++p) {
                b[p] = float(int(s.rgba[4 * p]) + s.rgba[4 * p + 1] + s.rgba[4 * p + 2]);
            }
        }
        EXPECT_TRUE(program_->running()) << log_text();
        return combine_shots(taken, width, height, combine);
    }

    std::string first_settings_;
    std::string current_settings_;
};

// Mean of (a - b), or of |a - b| when `absolute`, over a sector of the disk (radii and turns
// as the disk is drawn).
float region_difference(const WatchedImage& a, const WatchedImage& b, float r_from, float r_to, float turns_from,
                        float turns_to, bool absolute = false) {
    const DiskFrame f{a.width, a.height};
    double sum = 0.0;
    int n = 0;
    for (float r = r_from; r < r_to; r += 0.01f) {
        for (float t = turns_from; t < turns_to; t += 0.0025f) {
            const auto [column, row] = f.pixel_at(r, t - std::floor(t));
            if (column < 0 || row < 0 || column >= int(a.width) || row >= int(a.height)) {
                continue;
            }
            const float d = a.at(column, row) - b.at(column, row);
            sum += absolute ? std::abs(d) : d;
            ++n;
        }
    }
    return n ? float(sum / n) : 0.0f;
}

// The pixel's place on the disk as drawn: radius in disk units, angle in turns from 12
// o'clock counter-clockwise.
std::array<float, 2> polar_of(const DiskFrame& f, int column, int row) {
    const float dx = (float(column) + 0.5f - 0.5f * float(f.width)) / f.unit_px();
    const float dy = (0.5f * float(f.height) - (float(row) + 0.5f)) / f.unit_px();
    const float turns = std::atan2(dy, dx) / float(kTwoPi) - 0.25f;
    return {std::sqrt(dx * dx + dy * dy), turns - std::floor(turns)};
}

// How many pixels of a sector (turns taken modulo 1, so a sector may cross 12 o'clock)
// change by more than `threshold` from `b` to `a`.
int changed_pixels(const WatchedImage& a, const WatchedImage& b, float r_from, float r_to, float turns_from, float turns_to,
                   float threshold) {
    const DiskFrame f{a.width, a.height};
    int n = 0;
    for (int row = 0; row < int(a.height); ++row) {
        for (int column = 0; column < int(a.width); ++column) {
            const auto [radius, turns] = polar_of(f, column, row);
            const float from_start = turns - turns_from - std::floor(turns - turns_from);
            if (radius < r_from || radius >= r_to || from_start >= turns_to - turns_from) {
                continue;
            }
            n += std::abs(a.at(column, row) - b.at(column, row)) > threshold ? 1 : 0;
        }
    }
    return n;
}

// Along a route of `samples` angles from `turns_from` to `turns_to`: at each angle the
// largest rise from `b` to `a` over the radii, and the radius where it stands. A thin line
// across the route shows at every angle, however little of the sector it covers.
struct RouteRise {
    std::vector<float> rise;
    std::vector<float> radius;

    float median() const {
        std::vector<float> sorted = rise;
        std::ranges::sort(sorted);
        return sorted.empty() ? 0.0f : sorted[sorted.size() / 2];
    }
    float largest() const { return rise.empty() ? 0.0f : std::ranges::max(rise); }
};

RouteRise rise_along(const WatchedImage& a, const WatchedImage& b, float turns_from, float turns_to, float r_from, float r_to,
                     int samples = 11) {
    const DiskFrame f{a.width, a.height};
    RouteRise route;
    for (int k = 0; k < samples; ++k) {
        const float t = turns_from + (turns_to - turns_from) * float(k) / float(samples - 1);
        float best = -1e9f;
        float best_radius = 0.0f;
        for (float r = r_from; r < r_to; r += 0.002f) {
            const auto [column, row] = f.pixel_at(r, t - std::floor(t));
            if (column < 0 || row < 0 || column >= int(a.width) || row >= int(a.height)) {
                continue;
            }
            const float d = a.at(column, row) - b.at(column, row);
            if (d > best) {
                best = d;
                best_radius = r;
            }
        }
        route.rise.push_back(best);
        route.radius.push_back(best_radius);
    }
    return route;
}

class Chroma2PerceptsBlooms : public Chroma2Percepts {
protected:
    // A quiet disk (low gain, no halo) so the blooms fall on background.
    Chroma2PerceptsBlooms() {
        first_settings_ = settings("onset_blooms", kParams);
    }
    static constexpr const char* kParams =
        R"("disk_gain": 6.0, "glow_strength": 0.0, "onset_bloom_strength": 2.0, "onset_bloom_lifetime_s": 1.0, "onset_bloom_projection": 1.5)";
};

TEST_F(Chroma2PerceptsBlooms, TwoHertzClickTrainLaunchesBloomsAtTheRim) {
    // Clicks of 0.5 ms every half second.
    const auto clicks = [](double t) { return std::fmod(t, 0.5) < 0.0005 ? 0.8 : 0.0; };
    const auto silence = [](double) { return 0.0; };
    // Both runs hear the same: silence, then the clicks.
    const WatchedImage quiet = watch(first_settings_, silence, 6, 1500ms);
    const WatchedImage blooms = watch(first_settings_, clicks);
    ASSERT_FALSE(HasFailure());
    watch(settings("none", kParams), silence, 6, 1500ms);
    const WatchedImage off = watch(settings("none", kParams), clicks);
    ASSERT_FALSE(HasFailure());
    // At the quiet rim (about 0.38) and just outside it, all round: brighter with blooms than
    // with the same clicks and the layer off, and than silence.
    const float over_off = region_difference(blooms, off, 0.3f, 0.6f, 0.0f, 1.0f);
    const float over_quiet = region_difference(blooms, quiet, 0.3f, 0.6f, 0.0f, 1.0f);
    EXPECT_GT(over_off, 10.0f) << log_text();
    EXPECT_GT(over_quiet, 10.0f);
    // Beyond their reach nothing changes.
    EXPECT_LT(std::abs(region_difference(blooms, off, 0.75f, 0.95f, 0.0f, 1.0f)), 1.0f);
}

class Chroma2PerceptsTremor : public Chroma2Percepts {
protected:
    // The tremor alone, at full strength, drawn at the window's resolution; no peak
    // narrowing and no halo, so the rim around a tone is a plain spike to look into.
    Chroma2PerceptsTremor() { first_settings_ = settings("roughness_tremor", kParams); }
    static constexpr const char* kParams =
        R"("render_scale": 1.0, "peak_narrowing": 0.0, "glow_strength": 0.0, "roughness_strength": 1.5)";
};

TEST_F(Chroma2PerceptsTremor, RoughToneTremblesInsideItsRimWherePureToneDoesNot) {
    // 1 kHz, pure and fully amplitude-modulated at 70 Hz (the classic one-asper sound).
    const auto pure = [](double t) { return 0.5 * std::sin(kTwoPi * 1000.0 * t); };
    const auto rough = [](double t) {
        return 0.5 * (0.5 + 0.5 * std::cos(kTwoPi * 70.0 * t)) * std::sin(kTwoPi * 1000.0 * t);
    };
    // The second sound of a program settles longer: on a busy machine the analysis lags, and
    // a picture still passing from one tone to the other would differ between the runs.
    const WatchedImage pure_on = watch(first_settings_, pure, 10, 3500ms, Combine::Steady);
    const WatchedImage rough_on = watch(first_settings_, rough, 10, 6000ms, Combine::Steady);
    ASSERT_FALSE(HasFailure());
    const WatchedImage pure_off = watch(settings("none", kParams), pure, 10, 3500ms, Combine::Steady);
    const WatchedImage rough_off = watch(settings("none", kParams), rough, 10, 6000ms, Combine::Steady);
    ASSERT_FALSE(HasFailure());
    // A steady tone draws the same picture with the tremor on and off, except for the skin.
    // It lies where the roughness sounds (1 kHz stands 26.6 fold bins, 0.185 turn, from 12
    // o'clock; its rough bands spread a few semitones around it) and where the rim is
    // raised, inside the rim: from 0.018 (the clearance) to 0.018 + 0.056 (the widest skin)
    // below a rim that never passes 0.96. Its fringes darken by up to a fifth and its inner
    // echo adds a third of the pearl light: tens of brightness steps per pixel, over the
    // skin's 10 pixels (0.056 disk units) of depth across the spike.
    constexpr float kTone = 26.6f / 144.0f;
    constexpr float kChange = 24.0f;  // of 765
    const int rough_skin = changed_pixels(rough_on, rough_off, 0.0f, 0.95f, kTone - 0.15f, kTone + 0.15f, kChange);
    EXPECT_GE(rough_skin, 30);
    // Nothing at or outside the rim, nor away from the rough bands, beyond what two runs of
    // the program differ by anyway: on a quiet machine nothing, on a busy one a few hundred
    // pixels of the spike's edge, on both sides of it.
    const int outside = changed_pixels(rough_on, rough_off, 0.95f, 3.0f, 0.0f, 1.0f, kChange);
    const int away = changed_pixels(rough_on, rough_off, 0.0f, 3.0f, kTone + 0.15f, kTone + 0.85f, kChange);
    EXPECT_LE(outside, 5 + rough_skin / 2) << "skin pixels of the rough tone: " << rough_skin;
    EXPECT_LE(away, 5 + rough_skin / 2) << "skin pixels of the rough tone: " << rough_skin;
    // A pure tone is not rough: no skin anywhere.
    EXPECT_LE(changed_pixels(pure_on, pure_off, 0.0f, 3.0f, 0.0f, 1.0f, kChange), 5 + rough_skin / 2)
        << "skin pixels of the rough tone: " << rough_skin;
}

class Chroma2PerceptsBraces : public Chroma2Percepts {
protected:
    // The braces alone at full strength, drawn at the window's resolution, without the halo.
    Chroma2PerceptsBraces() { first_settings_ = settings("interval_arcs", kParams); }
    static constexpr const char* kParams = R"("render_scale": 1.0, "glow_strength": 0.0, "arc_strength": 2.0)";
};

TEST_F(Chroma2PerceptsBraces, MinorSecondDrawsABraceOverItsRouteThatAFifthDoesNot) {
    const auto second = [](double t) {
        return 0.3 * std::sin(kTwoPi * 440.0 * t) + 0.3 * std::sin(kTwoPi * 466.16 * t);
    };
    const auto fifth = [](double t) {
        return 0.3 * std::sin(kTwoPi * 440.0 * t) + 0.3 * std::sin(kTwoPi * 659.26 * t);
    };
    // The second sound settles longer (see the tremor's test).
    const WatchedImage seconds = watch(first_settings_, second, 10, 3500ms, Combine::Steady);
    const WatchedImage fifths = watch(first_settings_, fifth, 10, 6000ms, Combine::Steady);
    ASSERT_FALSE(HasFailure());
    // 440 Hz stands at 12 o'clock (fold bin 0), 466.16 Hz 12 fold bins (1/12 turn)
    // counter-clockwise, 659.26 Hz 84 fold bins on, so the fifth's brace takes the short
    // route the other way (60 bins clockwise). A minor second is maximally rough: tension 1
    // makes its brace a line of 0.0045 disk units (under a pixel), lifted over the rim by at
    // most 0.45 * 0.0045 + (0.012 + 0.10 / 12) * 0.62 = 0.0146. The beats (26 Hz) are too
    // fast to dim it. Wherever the line crosses a radius, some pixel lies within half a pixel
    // of its centre: coverage 1 - e^(-2 * 0.68 b) there, about 0.5 even at half brightness,
    // screened over the dark background in the brace's orange-yellow: a rise of hundreds.
    // Between the two tones (a fifth to three fifths of the route, clear of the tones' own
    // spikes) the rim rests near the base radius 0.38.
    const RouteRise route = rise_along(seconds, fifths, 0.2f / 12.0f, 0.6f / 12.0f, 0.34f, 0.60f);
    EXPECT_GT(route.median(), 150.0f) << log_text();
    const float arch = route.radius[route.radius.size() / 2];
    EXPECT_GT(arch, 0.375f) << "the brace over the route's middle stands at radius " << arch;
    EXPECT_LT(arch, 0.45f) << "the brace over the route's middle stands at radius " << arch;
    // The fifth's own brace lies on its own route only.
    EXPECT_GT(rise_along(fifths, seconds, 0.62f, 0.96f, 0.34f, 0.70f).median(), 150.0f);
    // Away from both routes and from the three tones' spikes, nothing differs.
    EXPECT_LT(rise_along(seconds, fifths, 0.18f, 0.42f, 0.34f, 0.70f).largest(), 40.0f);
    EXPECT_LT(rise_along(fifths, seconds, 0.18f, 0.42f, 0.34f, 0.70f).largest(), 40.0f);
}

class Chroma2PerceptsCurrent : public Chroma2Percepts {
protected:
    // The current alone at full strength, on a wide, dim disk (base radius 0.6 from an inner
    // radius of 0.1, low gain) so that its steps run over the disk, where it lives, rather
    // than over background; big comets that hold for a whole step (gesture twice as long,
    // held to 1.4 of its phase, events remembered 1.5 s) in pearl white. Every plucked note
    // is to be an event: a fixed threshold of 1.5 deviations (not lowered further by the
    // melody's own pulse, so it does not drift during the run) and no least concentration
    // (the attack spreads a pluck's flux over every pitch class). Drawn at half resolution:
    // each frame reads only the last 8 hops (85 ms) of the onset envelope, so frames slower
    // than that miss notes, as full-size frames on the software rasterizer are.
    Chroma2PerceptsCurrent() { first_settings_ = settings("attack_trace", kParams); }
    static constexpr const char* kParams =
        R"("render_scale": 0.5, "glow_strength": 0.0, "disk_gain": 4.0, "base_radius": 0.6, "inner_radius": 0.1, )"
        R"("attack_trace_strength": 2.0, "attack_trace_min_concentration": 0.0, "attack_trace_threshold_sigma": 1.5, )"
        R"("attack_trace_recurrence_sensitivity": 0.0, "attack_trace_lifetime_s": 1.5, )"
        R"("melodic_current": {"trail_length": 0.3, "ribbon_width": 2.5, "head_size": 2.0, "gesture_duration": 2.0, )"
        R"("hold_phase": 1.4, "pearl_highlight": 2.0})";
};

TEST_F(Chroma2PerceptsCurrent, RisingMelodyDrawsTheCurrentAlongItsSteps) {
    // C4 E4 G4 C5, over and over, each plucked: a 4 ms attack, then a decay of 0.12 s.
    const auto melody = [](double t) {
        constexpr double notes[] = {261.63, 329.63, 392.0, 523.25};
        constexpr double step = 0.4;
        const double age = std::fmod(t, step);
        const double envelope = std::min(1.0, age / 0.004) * std::exp(-age / 0.12);
        return 0.6 * envelope * std::sin(kTwoPi * notes[int(t / step) % 4] * age);
    };
    // 16 screenshots 0.3 s apart see the 1.6 s cycle at 16 evenly spread phases (3/16 of a
    // cycle on from one to the next), four in each step.
    const WatchedImage on = watch(first_settings_, melody, 16, 6000ms, Combine::Mean, 300ms);
    ASSERT_FALSE(HasFailure());
    const WatchedImage off = watch(settings("none", kParams), melody, 16, 6000ms, Combine::Mean, 300ms);
    ASSERT_FALSE(HasFailure());
    // Away from the steps (past G4's head and short of the tail of the step to C5) the
    // current draws nothing: only the disk's own flicker from run to run remains there, the
    // measure of what a step must stand above.
    const float between = rise_along(on, off, 0.96f, 1.10f, 0.12f, 0.95f).median();
    EXPECT_LT(between, 30.0f);
    // Steps 0.4 s apart link (the largest gap that links is 0.48 s). A step's comet has its
    // head at the new note's pitch class (E at 84 fold bins, 7/12 turn; G at 120, 5/6) and
    // its tail back along the step, counter-clockwise into the head, over the last 0.3 disk
    // units of the route: about a tenth of a turn at the radius of the notes' octave band.
    // It shows while the new note sounds (its own glint and its predecessor's fade with
    // their notes), a step in four, retinting the dim disk toward pearl white. The steps
    // within the octave are judged; the leap to C5 puts that head in the outer octave band,
    // beyond the wide disk, where only the tone's own spike is disk and the comet is mostly
    // cut away.
    struct Step {
        const char* name;
        float head_turns;
    };
    for (const Step step : {Step{"C4 to E4", 84.0f / 144.0f}, Step{"E4 to G4", 120.0f / 144.0f}}) {
        const float rise =
            rise_along(on, off, step.head_turns - 0.09f, step.head_turns + 0.05f, 0.12f, 0.95f, 15).median();
        EXPECT_GT(rise, between + 25.0f) << step.name << ": " << rise << " over the route, " << between
                                         << " between the routes";
    }
}

}  // namespace
}  // namespace corvanite
