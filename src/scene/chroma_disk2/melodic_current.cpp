// The melodic current: tonal islands of a triggering onset's flux chroma profile, the
// predecessor link through the learned transition memory, and the attack trace.

#include "scene/chroma_disk2/melodic_current.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "scene/chroma_disk2/percept_frame.hpp"

namespace corvanite {

namespace {

struct Island {
    float position = 0.0f;
    float mass = 0.0f;
};

struct Glint {
    float position = 0.0f;
    float relative = 0.0f;  // r_k
};

using StepBell = std::array<float, kPitchClassSteps>;

// The bell over the 24 half-semitone steps at a helix position's pitch class.
StepBell step_bell(float position) {
    float m = std::fmod(position, 144.0f);
    if (m < 0.0f) {
        m += 144.0f;
    }
    const float u = m / 144.0f * 24.0f;
    StepBell g{};
    for (std::size_t j = 0; j < kPitchClassSteps; ++j) {
        const float a = std::fabs(static_cast<float>(j) - u);
        const float d = std::fmin(a, 24.0f - a) / 2.0f;
        g[j] = std::exp(-0.5f * d * d);
    }
    return g;
}

float cell_position(const FluxChromaProfile& profile, std::size_t c) {
    const float p = profile.mean_positions[c];
    return std::isfinite(p) ? p : static_cast<float>(c);
}

// Up to three candidates, largest mass first, with their relative strengths; none when the
// profile holds no tonal island.
std::size_t find_candidates(const FluxChromaProfile& profile, std::array<Glint, 3>& out) {
    std::array<float, kFoldBins> d{};
    for (std::size_t c = 0; c < kFoldBins; ++c) {
        d[c] = finite_nonneg(profile.cells[c][3]);
    }
    std::array<float, kFoldBins> sorted = d;
    std::ranges::sort(sorted);
    const float q = sorted[85];
    const float top = sorted[143];
    const float base = q + 0.18f * std::fmax(top - q, 0.0f);
    const float range = top - base;
    std::array<float, kFoldBins> s{};
    if (std::isfinite(range) && range > 1e-9f) {
        for (std::size_t c = 0; c < kFoldBins; ++c) {
            s[c] = clampf((d[c] - base) / range, 0.0f, 1.0f);
        }
    }
    std::optional<std::size_t> first_quiet;
    std::size_t qualifying = 0;
    for (std::size_t c = 0; c < kFoldBins; ++c) {
        if (s[c] > 0.04f) {
            ++qualifying;
        } else if (!first_quiet) {
            first_quiet = c;
        }
    }
    if (qualifying == 0 || !first_quiet) {
        return 0;
    }

    std::array<Island, kFoldBins / 2> islands{};
    std::size_t island_count = 0;
    std::array<std::size_t, kFoldBins> run{};
    std::size_t run_length = 0;
    const auto close_run = [&] {
        if (run_length == 0) {
            return;
        }
        std::size_t peak = run[0];
        for (std::size_t i = 1; i < run_length; ++i) {
            if (s[run[i]] >= s[peak]) {
                peak = run[i];
            }
        }
        const float p_peak = cell_position(profile, peak);
        float mass = 0.0f;
        float moment = 0.0f;
        for (std::size_t i = 0; i < run_length; ++i) {
            const std::size_t b = run[i];
            const float w = std::pow(s[b], 1.35f);
            const float p = cell_position(profile, b);
            const float shifted = p + 144.0f * std::round((p_peak - p) / 144.0f);
            mass += w;
            moment += w * shifted;
        }
        if (std::isfinite(mass) && mass > 1e-9f) {
            islands[island_count++] = {clampf(moment / mass, 0.0f, 1295.0f), mass};
        }
        run_length = 0;
    };
    for (std::size_t k = 1; k <= kFoldBins; ++k) {
        const std::size_t c = (*first_quiet + k) % kFoldBins;
        if (s[c] > 0.04f) {
            run[run_length++] = c;
        } else {
            close_run();
        }
    }
    close_run();
    if (island_count == 0) {
        return 0;
    }
    std::stable_sort(islands.begin(), islands.begin() + island_count,
                     [](const Island& a, const Island& b) { return a.mass > b.mass; });
    const std::size_t kept = std::min<std::size_t>(island_count, 3);
    for (std::size_t k = 0; k < kept; ++k) {
        out[k] = {islands[k].position, std::fmin(1.0f, std::sqrt(islands[k].mass / std::fmax(islands[0].mass, 1e-9f)))};
    }
    return kept;
}

float rhythm_prior(float gap) {
    const float a = (gap - 0.203f) / 0.055f;
    const float b = (gap - 0.406f) / 0.09f;
    return std::fmin(1.0f, std::fmax(std::exp(-0.5f * a * a), 0.52f * std::exp(-0.5f * b * b)));
}

}  // namespace

bool run_melodic_current(Chroma2Scene& scene, const CurrentTrigger& trigger) {
    const Chroma2Params& params = scene.params;
    const FluxChromaProfile& profile = *trigger.profile;
    if (!(profile.in_range_share > 0.05f) ||
        trigger.concentration < clampf(params.attack_trace_min_concentration, 0.0f, 0.9f)) {
        return false;
    }
    std::array<Glint, 3> glints{};
    const std::size_t count = find_candidates(profile, glints);
    if (count == 0) {
        return false;
    }

    std::array<StepBell, 3> bells{};
    std::array<float, kPitchClassSteps> e{};
    for (std::size_t k = 0; k < count; ++k) {
        bells[k] = step_bell(glints[k].position);
        for (std::size_t j = 0; j < kPitchClassSteps; ++j) {
            e[j] += glints[k].relative * bells[k][j];
        }
    }
    float e_sum = 0.0f;
    for (float x : e) {
        e_sum += x;
    }
    if (e_sum > 1e-9f) {
        for (float& x : e) {
            x /= e_sum;
        }
    }

    CurrentEventMemory& memory = scene.current_event_memory;
    const double t = trigger.time;
    float link_strength = -1.0f;
    float link_gap = -1.0f;
    if (memory.has_previous_event) {
        const float lifetime = clampf(params.attack_trace_lifetime_s, 0.35f, 1.5f);
        const float max_gap = clampf(params.attack_trace_max_link_gap_s, 0.2f, 0.65f);
        const float gap_limit = clampf(std::fmin(max_gap, lifetime), 0.2f, 0.65f);
        const float decay = std::exp2(-std::fmax(static_cast<float>(t - memory.memory_time), 0.0f) / 3.0f);
        for (auto& row : memory.transition_memory) {
            for (float& x : row) {
                x *= decay;
            }
        }
        memory.memory_time = t;
        const float gap = static_cast<float>(t - memory.previous_event_time);
        if (gap > 0.12f && gap <= gap_limit) {
            std::array<float, kPitchClassSteps> pred{};
            for (std::size_t i = 0; i < kPitchClassSteps; ++i) {
                for (std::size_t j = 0; j < kPitchClassSteps; ++j) {
                    pred[j] += memory.previous_event_profile[i] * memory.transition_memory[i][j];
                }
            }
            std::size_t chosen = 0;
            float best = -std::numeric_limits<float>::infinity();
            for (std::size_t k = 0; k < count; ++k) {
                float dot = 0.0f;
                float mass = 0.0f;
                for (std::size_t j = 0; j < kPitchClassSteps; ++j) {
                    dot += bells[k][j] * pred[j];
                    mass += bells[k][j];
                }
                float score = (20.0f * dot / std::fmax(mass, 1e-9f) + 0.12f) * glints[k].relative;
                if (k == 0 && std::isnan(score)) {
                    score = -std::numeric_limits<float>::infinity();
                }
                if (k == 0 || score > best) {
                    best = score;
                    chosen = k;
                }
            }
            std::swap(glints[0], glints[chosen]);
            const float rho = rhythm_prior(gap);
            const float eta =
                std::sqrt(std::fmin(1.0f, std::fmax(0.2f, (trigger.concentration - 0.1f) / 0.45f))) * rho;
            float familiarity = 0.0f;
            for (std::size_t j = 0; j < kPitchClassSteps; ++j) {
                familiarity += pred[j] * e[j];
            }
            for (std::size_t i = 0; i < kPitchClassSteps; ++i) {
                for (std::size_t j = 0; j < kPitchClassSteps; ++j) {
                    memory.transition_memory[i][j] += eta * memory.previous_event_profile[i] * e[j];
                }
            }
            link_strength = (0.55f + 0.45f * clampf(1.0f - std::exp(-30.0f * rho * familiarity), 0.0f, 1.0f)) * rho;
            link_gap = gap;
        }
    } else {
        memory.memory_time = t;
    }

    memory.previous_event_profile = e;
    memory.previous_event_time = t;
    memory.has_previous_event = true;
    scene.last_current_time = t;

    AttackTraceEvent& trace = scene.attack_trace_events[choose_event_slot(scene.attack_trace_events)];
    trace = AttackTraceEvent{};
    for (std::size_t k = 0; k < count; ++k) {
        trace.glints[k] = {glints[k].position, glints[k].relative};
    }
    trace.glint_count = count;
    trace.birth_time = t;
    trace.strength =
        clampf((trigger.onset_value - trigger.threshold) / (3.0f * trigger.onset_std + 1e-6f), 0.22f, 1.0f);
    trace.lifetime = clampf(params.attack_trace_lifetime_s, 0.35f, 1.5f);
    trace.concentration = trigger.concentration;
    trace.link_strength = link_strength;
    trace.link_gap = link_gap;
    trace.active = true;
    return true;
}

}  // namespace corvanite
