// Presentation of the onset blooms and the melodic current's events: retirement, the
// envelopes from each event's age, and the dense packing into the uniform arrays with each
// glint placed on the rim the shader draws.

#include <algorithm>
#include <cmath>

#include "core/contract.hpp"
#include "scene/chroma_disk2/disk_drive.hpp"
#include "scene/chroma_disk2/percept_layers.hpp"

namespace corvanite {

namespace {

// The rim as the shader computes it, for the glints of the current.
struct RimGeometry {
    // The glints start from the inner radius, and the rim never draws inside it.
    float inner = 0.0f;  // r0
    float base = 0.0f;
    float peak = 0.0f;
    // The effective gain from the exposure layer; every drive here is 1 - exp(-energy x gain).
    float gain = 0.0f;
};

// Uniform Catmull-Rom between p1 (t = 0) and p2 (t = 1), with p0 and p3 as the outer neighbours.
// Clamping t keeps the curve from extrapolating past that span.
float catmull_rom(float p0, float p1, float p2, float p3, float t) {
    t = clampf(t, 0.0f, 1.0f);
    return 0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t * t +
                   (3.0f * p1 - p0 - 3.0f * p2 + p3) * t * t * t);
}

// Every helix read in this file goes through here rather than indexing `helix` directly.
float helix_at(std::span<const float> helix, std::size_t i) { return finite_nonneg(helix[i]); }

// Each octave's drive at fold position `phi` (0 ... 1, the helix read linearly) and their sum.
struct OctaveDrives {
    std::array<float, kHelixOctaves> drive{};
    float sum = 0.0f;
};

OctaveDrives octave_drives(std::span<const float> helix, float gain, float phi) {
    OctaveDrives d;
    for (std::size_t o = 0; o < kHelixOctaves; ++o) {
        // Octave o's sample sits at helix index (o + phi) x 144 and is read linearly between
        // neighbours. For example, o = 2 and phi = 0.25 give p = 324. The fmin stops the top
        // octave from reaching past index 1295 as phi nears 1.
        const float p = std::fmin((static_cast<float>(o) + phi) * 144.0f, 1295.0f);
        const std::size_t b0 = static_cast<std::size_t>(p);
        // At p = 1295 both samples are the last bin, so the interpolation returns that bin alone.
        const std::size_t b1 = std::min<std::size_t>(b0 + 1, 1295);
        const float h = helix_at(helix, b0) + (helix_at(helix, b1) - helix_at(helix, b0)) * (p - static_cast<float>(b0));
        d.drive[o] = 1.0f - std::exp(-h * gain);
        d.sum += d.drive[o];
    }
    return d;
}

// The rim's radius at fold position `phi` as the shader draws it: the octave-summed fold
// energy on a Catmull-Rom curve, read at the position narrowed toward the bin's centre
// by the peak narrowing.
float rim_radius_at(std::span<const float> helix, const RimGeometry& rim, float phi) {
    const float fold_pos = phi * 144.0f;
    // phi lies in 0 to 1, so bin0 lies in 0 to 143. The neighbours bin0 - 1 and bin0 + 2 can fall
    // just outside that range.
    const long bin0 = static_cast<long>(std::floor(fold_pos));
    const float t = fold_pos - static_cast<float>(bin0);
    const auto fold_energy = [&](long bin) {
        // The double modulo wraps -1 to 143 and 145 to 1, so the curve runs on round the disk
        // instead of stopping at the seam.
        const std::size_t c = static_cast<std::size_t>(((bin % 144) + 144) % 144);
        float e = 0.0f;
        for (std::size_t o = 0; o < kHelixOctaves; ++o) {
            e += helix_at(helix, c + kFoldBins * o);
        }
        return e;
    };
    const float e_m1 = fold_energy(bin0 - 1);
    const float e_0 = fold_energy(bin0);
    const float e_1 = fold_energy(bin0 + 1);
    const float e_2 = fold_energy(bin0 + 2);
    // Catmull-Rom can overshoot below its points, and a negative energy would turn the drive
    // negative. The fmax stops that.
    const auto energy_at = [&](float x) { return std::fmax(catmull_rom(e_m1, e_0, e_1, e_2, x), 0.0f); };
    const float total_drive = 1.0f - std::exp(-energy_at(t) * rim.gain);
    const float excursion = std::pow(total_drive, 0.72f);
    // The exponent grows with the drive. Raising |2t - 1| to it pulls the read position toward the
    // bin centre, so driven bins narrow to a peak. With peak 2 and excursion 0.5 the exponent is
    // 3.5, and then t = 0.9 gives c = 0.8, 0.8^3.5 ≈ 0.458 and shaped_t ≈ 0.729.
    const float exponent = 1.0f + 2.5f * rim.peak * excursion;
    const float c = 2.0f * t - 1.0f;
    const float sign = c > 0.0f ? 1.0f : (c < 0.0f ? -1.0f : 0.0f);
    const float shaped_t = clampf(0.5f + 0.5f * sign * std::pow(std::fabs(c), exponent), 0.0f, 1.0f);
    const float shaped_drive = 1.0f - std::exp(-energy_at(shaped_t) * rim.gain);
    // The rim starts at the base radius, but never less than 0.02 beyond the inner radius. Full
    // drive adds up to 0.84 to it, and the result is held between the inner radius and 0.96.
    return clampf(std::fmax(rim.base, rim.inner + 0.02f) + 0.84f * shaped_drive, rim.inner, 0.96f);
}

// A glint at helix position `b`: on the disk at its angle, between the inner radius and the
// rim as far out as the octaves below it drive, weighted by its own octave's share.
UniformVec4 glint_point(std::span<const float> helix, const RimGeometry& rim, float b, float weight_in) {
    // A glint that cannot be placed still returns its helix position in w, with zero position and
    // weight.
    const UniformVec4 none{0.0f, 0.0f, 0.0f, b};
    if (!std::isfinite(b) || helix.size() < kHelixBins) {
        return none;
    }
    // The whole part of b / 144 is the octave and the fraction is the fold position. For b = 500,
    // folded ≈ 3.472, so the octave is 3 and phi ≈ 0.472.
    const float folded = clampf(b, 0.0f, 1295.0f) / 144.0f;
    const float phi = folded - std::floor(folded);
    const std::size_t octave = std::min<std::size_t>(static_cast<std::size_t>(folded), kHelixOctaves - 1);
    const OctaveDrives d = octave_drives(helix, rim.gain, phi);
    // This also guards the divisions by d.sum below.
    if (d.sum <= 1e-9f) {
        return none;
    }
    const float r1 = rim_radius_at(helix, rim, phi);
    float below = 0.0f;
    for (std::size_t o = 0; o < octave; ++o) {
        below += d.drive[o];
    }
    const float own = d.drive[octave];
    // The octaves are stacked outward from the inner radius, and the glint sits in the middle of
    // its own octave's share. With drives 0.2, 0.4 and 0.2 and the glint in octave 1, radial =
    // (0.2 + 0.2) / 0.8 = 0.5.
    const float radial = clampf((below + 0.5f * own) / d.sum, 0.0f, 1.0f);
    const float radius = rim.inner + (r1 - rim.inner) * radial;
    // Adding a quarter turn puts fold position 0 at (0, radius), straight up on the y axis.
    const float theta = kTwoPi * phi + kTwoPi / 4.0f;
    // The weight is scaled by the square root of the octave's share. It is also faded by
    // smootherstep01 of d.sum / 0.003, capped at 1, so glints fade in while the total drive is
    // below 0.003.
    const float weight = weight_in * std::sqrt(own / d.sum) * smootherstep01(std::fmin(1.0f, d.sum / 0.003f));
    return {radius * std::cos(theta), radius * std::sin(theta), weight, b};
}

// Bloom `n`'s entries: envelope from its age, its traits and its profile cells.
void present_bloom(const OnsetBloomEvent& bloom, float age, float lifetime, std::uint32_t n, OnsetBloomOutput& out) {
    // u is the age as a fraction of the lifetime. The attack rises with time constant 0.018. Reach
    // grows from 0.035 to 0.035 + p(0.18 + 0.08a) as u goes from 0 to 1. For p = 1, a = 1 and u =
    // 0.5, reach ≈ 0.26 x (1 - 0.33) + 0.035 ≈ 0.209.
    const float u = clampf(age / lifetime, 0.0f, 1.0f);
    const float a = clampf(bloom.strength, 0.0f, 1.0f);
    const float p = clampf(bloom.projection, 0.25f, 1.5f);
    const float attack = 1.0f - std::exp(-age / 0.018f);
    const float reach = p * (0.18f + 0.08f * a) * (1.0f - std::pow(1.0f - u, 1.6f)) + 0.035f;
    const float opacity = std::pow(1.0f - u, 2.6f) * attack * a;
    out.blooms[n] = {reach, opacity, u, clampf(bloom.caustic_seed, 0.0f, 1.0f)};
    out.traits[n] = {clampf(bloom.flux_brightness, 0.0f, 1.0f), clampf(bloom.participation_density, 0.0f, 1.0f),
                     clampf(bloom.lr_bias, -1.0f, 1.0f), clampf(bloom.coverage, 0.0f, 1.0f)};
    // Bloom n owns kFoldBins consecutive profile entries starting at n x kFoldBins. The cells are
    // copied without clamping.
    for (std::size_t c = 0; c < kFoldBins; ++c) {
        const auto& cell = bloom.profile[c];
        out.profiles[n * kFoldBins + c] = {cell[0], cell[1], cell[2], cell[3]};
    }
}

// Retirement and the envelope both use this clamp, so an entry never outlives its envelope.
float trace_lifetime(const AttackTraceEvent& e) { return clampf(e.lifetime, 0.35f, 1.5f); }

// Retires the traces whose age is outside their lifetime; the slots of the others in birth
// order (stable). Returns their count.
std::size_t living_traces_in_birth_order(MelodicCurrentState& state, double now,
                                         std::array<std::size_t, kAttackTraceSlots>& order) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < kAttackTraceSlots; ++i) {
        AttackTraceEvent& e = state.attack_trace_events[i];
        if (!e.active) {
            continue;
        }
        const float age = static_cast<float>(now - e.birth_time);
        // A birth time later than now (negative age) retires the trace as well.
        if (age < 0.0f || age >= trace_lifetime(e)) {
            e.active = false;
            continue;
        }
        order[count++] = i;
    }
    // order is filled in slot order, so the stable sort leaves traces born at the same time lowest
    // slot first.
    std::stable_sort(order.begin(), order.begin() + count, [&](std::size_t a, std::size_t b) {
        return state.attack_trace_events[a].birth_time < state.attack_trace_events[b].birth_time;
    });
    return count;
}

// A living trace's entry: (opacity, age, link strength or -1, link progress or -1). The
// link shows only when the trace drawn before it is the predecessor it was linked to.
UniformVec4 trace_entry(const AttackTraceEvent& e, const AttackTraceEvent* previous, double now) {
    float s = -1.0f;
    float g = -1.0f;
    // A negative link_gap means the trace is unlinked. Otherwise the link shows only when the
    // measured gap to the previous trace matches link_gap within 0.001, and g takes that measured
    // gap.
    if (previous && e.link_gap >= 0.0f) {
        const float diff = static_cast<float>(e.birth_time - previous->birth_time);
        if (std::fabs(diff - e.link_gap) <= 0.001f) {
            s = e.link_strength;
            g = diff;
        }
    }
    const float age = static_cast<float>(now - e.birth_time);
    const float lifetime = trace_lifetime(e);
    // The traces reaching here were kept by living_traces_in_birth_order with the same now and the
    // same clamped lifetime.
    contract(age >= 0.0f && age < lifetime, "active attack trace must have a live presentation envelope");
    const float u = age / lifetime;
    // The envelope decays as (1 - u)^1.35 and rises with time constant 0.02. It is scaled by the
    // clamped strength, and the opacity is scaled again by the square root of the concentration.
    const float envelope = std::pow(1.0f - clampf(u, 0.0f, 1.0f), 1.35f) * (1.0f - std::exp(-age / 0.02f)) *
                           clampf(e.strength, 0.0f, 1.0f);
    const float opacity = envelope * std::sqrt(clampf(e.concentration, 0.0f, 1.0f));
    // A non-finite link strength is sent as -1, the same as no link.
    const float z = std::isfinite(s) ? clampf(s, -1.0f, 1.0f) : -1.0f;
    // Link progress is the age over 0.7 x gap, with the divisor held to 0.12 to 0.24. For example,
    // a gap of 0.1 gives a divisor of 0.12, so an age of 0.06 gives 0.5.
    const float w = s >= 0.0f && g > 0.0f ? age / clampf(0.7f * g, 0.12f, 0.24f) : -1.0f;
    return {opacity, age, z, w};
}

}  // namespace

void present_blooms(const PerceptFrame& frame, OnsetBloomState& state, OnsetBloomOutput& out) {
    // The arrays are cleared every frame, so the entries past count stay zero.
    out.blooms.fill(UniformVec4{});
    out.traits.fill(UniformVec4{});
    out.profiles.fill(UniformVec4{});
    std::uint32_t n = 0;
    for (OnsetBloomEvent& bloom : state.onset_bloom_events) {
        if (!bloom.active) {
            continue;
        }
        const float age = static_cast<float>(frame.now - bloom.birth_time);
        // Blooms get their own lifetime range, 0.2 to 1.0, which is narrower than the traces'.
        const float lifetime = clampf(bloom.lifetime, 0.2f, 1.0f);
        if (age < 0.0f || age >= lifetime) {
            bloom.active = false;
            continue;
        }
        // n counts only live blooms, so the output is packed densely while the state slots may
        // have gaps.
        present_bloom(bloom, age, lifetime, n, out);
        ++n;
    }
    out.count = n;
}

void present_traces(const Chroma2Params& params, const PerceptFrame& frame, std::span<const float> helix,
                    float effective_gain, MelodicCurrentState& state, AttackTraceOutput& out) {
    // The glint slots a trace does not use stay zero.
    out.traces.fill(UniformVec4{});
    out.glints.fill(UniformVec4{});
    const DiskShape shape = disk_shape(params);
    const RimGeometry rim{shape.inner_radius, shape.base_radius, shape.peak_narrowing, effective_gain};
    std::array<std::size_t, kAttackTraceSlots> order{};
    // Besides ordering, this call deactivates the expired traces in `state`.
    const std::size_t count = living_traces_in_birth_order(state, frame.now, order);
    const auto& events = state.attack_trace_events;
    for (std::size_t j = 0; j < count; ++j) {
        const AttackTraceEvent& e = events[order[j]];
        const AttackTraceEvent* previous = j > 0 ? &events[order[j - 1]] : nullptr;
        out.traces[j] = trace_entry(e, previous, frame.now);
        // glint_count is capped at kGlintsPerTrace. Trace j's glints start at kGlintsPerTrace x j,
        // which follows its packed index, not its slot.
        const std::size_t glints = std::min<std::uint64_t>(e.glint_count, kGlintsPerTrace);
        for (std::size_t k = 0; k < glints; ++k) {
            out.glints[kGlintsPerTrace * j + k] = glint_point(helix, rim, e.glints[k].position, e.glints[k].strength);
        }
    }
    out.count = static_cast<std::uint32_t>(count);
}

void update_percept_layers(const Chroma2Params& params, const PerceptFrame& frame, std::span<const float> helix,
                           const HelixDiagnostics& helix_report, PerceptLayerState& layers, PerceptOutputs& out) {
    // Order matters here. update_exposure writes the effective_gain that present_traces reads.
    // update_noise_air fills out.air before update_air_twinkle reads it. update_interval_braces
    // reads the exposure after it has been eased this frame. The onset layer is handed the bloom
    // and current state before they are presented.
    update_onset_layers(params, frame, layers.onsets, layers.blooms, layers.current, layers.pulse, out.onsets);
    update_exposure(params, frame, helix, layers.exposure, out.exposure);
    update_root_core(params, frame, layers.root, out.root);
    update_noise_air(params, frame, helix_report, layers.air, out.air);
    update_roughness_tremor(params, frame, layers.tremor, out.tremor);
    update_sharpness_temperature(params, frame, layers.temperature, out.temperature);
    update_pulse_breathing(params, frame, layers.pulse, out.pulse);
    update_air_twinkle(params, frame, out.air, layers.twinkle, out.twinkle);
    update_interval_braces(params, frame, helix, layers.exposure.exposure, layers.braces, out.braces);
    update_pitch_rays(params, frame, layers.rays, out.rays);
    present_blooms(frame, layers.blooms, out.blooms);
    present_traces(params, frame, helix, out.exposure.effective_gain, layers.current, out.traces);
}

}  // namespace corvanite
