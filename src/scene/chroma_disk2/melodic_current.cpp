// The melodic current: tonal islands of a triggering onset's flux chroma profile, the
// predecessor link through the learned transition memory, and the attack trace.

#include "scene/chroma_disk2/melodic_current.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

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

// Each cell's strength, 0 ... 1, above the profile's base: the 86th smallest density raised
// 18 % of the way to the largest. All 0 for a profile without range.
std::array<float, kFoldBins> cell_strengths(const FluxChromaProfile& profile) {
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
    return s;
}

struct Islands {
    std::array<Island, kFoldBins / 2> items{};
    std::size_t count = 0;
};

// The island of a run of strong cells: the strength^1.35-weighted mean position, each cell
// taken on the turn of the run's peak, and the summed weight as its mass.
void add_island(const FluxChromaProfile& profile, const std::array<float, kFoldBins>& s,
                std::span<const std::size_t> run, Islands& islands) {
    std::size_t peak = run[0];
    for (std::size_t i = 1; i < run.size(); ++i) {
        if (s[run[i]] >= s[peak]) {
            peak = run[i];
        }
    }
    const float p_peak = cell_position(profile, peak);
    float mass = 0.0f;
    float moment = 0.0f;
    for (const std::size_t b : run) {
        const float w = std::pow(s[b], 1.35f);
        const float p = cell_position(profile, b);
        const float shifted = p + 144.0f * std::round((p_peak - p) / 144.0f);
        mass += w;
        moment += w * shifted;
    }
    if (std::isfinite(mass) && mass > 1e-9f) {
        islands.items[islands.count++] = {clampf(moment / mass, 0.0f, 1295.0f), mass};
    }
}

// The runs of cells stronger than 0.04, walked once around the circle from the cell after
// the first quiet one.
Islands find_islands(const FluxChromaProfile& profile, const std::array<float, kFoldBins>& s,
                     std::size_t first_quiet) {
    Islands islands;
    std::array<std::size_t, kFoldBins> run{};
    std::size_t run_length = 0;
    const auto close_run = [&] {
        if (run_length > 0) {
            add_island(profile, s, std::span<const std::size_t>(run.data(), run_length), islands);
            run_length = 0;
        }
    };
    for (std::size_t k = 1; k <= kFoldBins; ++k) {
        const std::size_t c = (first_quiet + k) % kFoldBins;
        if (s[c] > 0.04f) {
            run[run_length++] = c;
        } else {
            close_run();
        }
    }
    close_run();
    return islands;
}

// Up to three candidates, largest mass first, with their relative strengths; none when the
// profile holds no tonal island.
std::size_t find_candidates(const FluxChromaProfile& profile, std::array<Glint, 3>& out) {
    const std::array<float, kFoldBins> s = cell_strengths(profile);
    const auto quiet = std::ranges::find_if(s, [](float x) { return !(x > 0.04f); });
    const bool any_strong = std::ranges::any_of(s, [](float x) { return x > 0.04f; });
    if (!any_strong || quiet == s.end()) {
        return 0;
    }
    Islands islands = find_islands(profile, s, static_cast<std::size_t>(quiet - s.begin()));
    if (islands.count == 0) {
        return 0;
    }
    std::stable_sort(islands.items.begin(), islands.items.begin() + islands.count,
                     [](const Island& a, const Island& b) { return a.mass > b.mass; });
    const std::size_t kept = std::min<std::size_t>(islands.count, 3);
    const float largest = std::fmax(islands.items[0].mass, 1e-9f);
    for (std::size_t k = 0; k < kept; ++k) {
        out[k] = {islands.items[k].position, std::fmin(1.0f, std::sqrt(islands.items[k].mass / largest))};
    }
    return kept;
}

float rhythm_prior(float gap) {
    const float a = (gap - 0.203f) / 0.055f;
    const float b = (gap - 0.406f) / 0.09f;
    return std::fmin(1.0f, std::fmax(std::exp(-0.5f * a * a), 0.52f * std::exp(-0.5f * b * b)));
}

// The event's normalised pitch-class vector: the glints' bells weighted by their strengths.
std::array<float, kPitchClassSteps> event_profile(const std::array<StepBell, 3>& bells,
                                                  const std::array<Glint, 3>& glints, std::size_t count) {
    std::array<float, kPitchClassSteps> e{};
    for (std::size_t k = 0; k < count; ++k) {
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
    return e;
}

// The memory's prediction of the next event's pitch classes from the previous event.
std::array<float, kPitchClassSteps> predicted_profile(const CurrentEventMemory& memory) {
    std::array<float, kPitchClassSteps> pred{};
    for (std::size_t i = 0; i < kPitchClassSteps; ++i) {
        for (std::size_t j = 0; j < kPitchClassSteps; ++j) {
            pred[j] += memory.previous_event_profile[i] * memory.transition_memory[i][j];
        }
    }
    return pred;
}

// The candidate that best continues the prediction (the first on a tie; a NaN score of the
// first never wins).
std::size_t best_continuation(const std::array<StepBell, 3>& bells, const std::array<Glint, 3>& glints,
                              std::size_t count, const std::array<float, kPitchClassSteps>& pred) {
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
    return chosen;
}

struct PredecessorLink {
    float strength = -1.0f;  // -1: not linked
    float gap = -1.0f;       // s, -1 when not linked
};

// Decays the memory to `t`; a previous event within the gap limit links: the best
// continuation moves to the front of the glints, the memory learns the transition to `e`.
PredecessorLink link_to_predecessor(const Chroma2Params& params, CurrentEventMemory& memory, double t,
                                    float concentration, const std::array<StepBell, 3>& bells,
                                    std::array<Glint, 3>& glints, std::size_t count,
                                    const std::array<float, kPitchClassSteps>& e) {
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
    if (!(gap > 0.12f && gap <= gap_limit)) {
        return {};
    }
    const std::array<float, kPitchClassSteps> pred = predicted_profile(memory);
    std::swap(glints[0], glints[best_continuation(bells, glints, count, pred)]);
    const float rho = rhythm_prior(gap);
    const float eta = std::sqrt(std::fmin(1.0f, std::fmax(0.2f, (concentration - 0.1f) / 0.45f))) * rho;
    float familiarity = 0.0f;
    for (std::size_t j = 0; j < kPitchClassSteps; ++j) {
        familiarity += pred[j] * e[j];
    }
    for (std::size_t i = 0; i < kPitchClassSteps; ++i) {
        for (std::size_t j = 0; j < kPitchClassSteps; ++j) {
            memory.transition_memory[i][j] += eta * memory.previous_event_profile[i] * e[j];
        }
    }
    return {(0.55f + 0.45f * clampf(1.0f - std::exp(-30.0f * rho * familiarity), 0.0f, 1.0f)) * rho, gap};
}

void record_trace(const Chroma2Params& params, const CurrentTrigger& trigger, const std::array<Glint, 3>& glints,
                  std::size_t count, const PredecessorLink& link, MelodicCurrentState& current) {
    AttackTraceEvent& trace = current.attack_trace_events[choose_event_slot(current.attack_trace_events)];
    trace = AttackTraceEvent{};
    for (std::size_t k = 0; k < count; ++k) {
        trace.glints[k] = {glints[k].position, glints[k].relative};
    }
    trace.glint_count = count;
    trace.birth_time = trigger.time;
    trace.strength =
        clampf((trigger.onset_value - trigger.threshold) / (3.0f * trigger.onset_std + 1e-6f), 0.22f, 1.0f);
    trace.lifetime = clampf(params.attack_trace_lifetime_s, 0.35f, 1.5f);
    trace.concentration = trigger.concentration;
    trace.link_strength = link.strength;
    trace.link_gap = link.gap;
    trace.active = true;
}

}  // namespace

bool run_melodic_current(const Chroma2Params& params, MelodicCurrentState& current, const CurrentTrigger& trigger) {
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
    for (std::size_t k = 0; k < count; ++k) {
        bells[k] = step_bell(glints[k].position);
    }
    const std::array<float, kPitchClassSteps> e = event_profile(bells, glints, count);

    CurrentEventMemory& memory = current.current_event_memory;
    PredecessorLink link;
    if (memory.has_previous_event) {
        link = link_to_predecessor(params, memory, trigger.time, trigger.concentration, bells, glints, count, e);
    } else {
        memory.memory_time = trigger.time;
    }
    memory.previous_event_profile = e;
    memory.previous_event_time = trigger.time;
    memory.has_previous_event = true;
    current.last_current_time = trigger.time;
    record_trace(params, trigger, glints, count, link, current);
    return true;
}

}  // namespace corvanite
