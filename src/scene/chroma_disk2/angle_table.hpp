#pragma once
// The Chroma 2 shader's per-frame tables: what depends on the angle alone, and which events
// can reach which pixels. Filled on the CPU from the helix and the packed scene uniforms at
// upload, so the shader reads per pixel a handful of values where it would otherwise sum
// nine octaves, and visits only the braces, blooms and currents that can touch the pixel.
//
// `AngleTable` is the std140 uniform block `table` of the shader (binding 0 of the scene's
// table group, uniform block 2 in GLSL): every member one vec4 or an array of vec4. Its
// values are those the shader would compute from `helix` and `u`; the picture is the same.

#include <array>
#include <cstddef>
#include <span>

#include "scene/chroma_disk2/scene_uniforms.hpp"

namespace corvanite {

// Per fold bin: four vec4 of the octaves' drive terms and one of the halo's angular support
// (see `octave_terms`).
inline constexpr std::size_t kOctaveTermVecs = 5;
// Per brace: route, shape and the two endpoint colours.
inline constexpr std::size_t kBraceVecs = 4;
// Per onset bloom: what its plume's shape and colours take from the bloom alone.
inline constexpr std::size_t kBloomVecs = 5;
// Per melodic-current slot: its step's route, envelope and colours.
inline constexpr std::size_t kCurrentVecs = 6;
// The melodic current's widths, offsets and colour shares of the frame.
inline constexpr std::size_t kCurrentStyleVecs = 9;

struct AngleTable {
    // Fold bin b: the octave-summed fold energy inside the bin as a cubic in the position
    // t (0 to 1) in the bin, energy = x + t (y + t (z + t w)), the Catmull-Rom curve through
    // bins b - 1 to b + 2.
    std::array<UniformVec4, kFoldBins> fold_curve;
    // Fold bin b, vecs 5 b to 5 b + 4: octave o's drive (o below 8) at position t in the
    // bin is 1 - exp2(min(lead_o + slope_o t, 0)); vec 0 holds the leads of octaves 0-3,
    // vec 1 of 4-7, vec 2 the slopes of 0-3, vec 3 of 4-7, vec 4 (support below, support
    // above, 0, 0), the mean drives of bins b - 1..b + 1 and b..b + 2. The shader reads the
    // top octave from the helix.
    std::array<UniformVec4, kFoldBins * kOctaveTermVecs> octave_terms;
    // Fold bin b in lane b % 4 of vec b / 4: bit i set when brace i can reach an angle of
    // the bin (its route or its anchors' footprint), as a whole number.
    std::array<UniformVec4, kFoldBins / 4> brace_bits;
    // Brace i, vecs 4 i to 4 i + 3: (a0, a1, 1 / delta, 0.45 thickness), (1 / thickness,
    // bulge, weight, 1 / the arch's peak lift), (colour at a0, 1 / anchor width), (colour at
    // a1, 1 / matte width). The shader multiplies by these inverses where it would divide.
    std::array<UniformVec4, kDyadTrackSlots * kBraceVecs> braces;
    // Bloom i: x how far inside the rim it can reach, y how far outside (negative: the
    // bloom draws nothing), z, w 0.
    std::array<UniformVec4, kOnsetBloomSlots> bloom_reach;
    // Bloom i with a reach, vecs 5 i to 5 i + 4: (character reach, rim width, 1 / rim width,
    // 0.28 stereo bias), (f, the caustic's carrier share, the wisp's centre before the slow
    // wave, 1 / the wisp's width), (pearl tint, plume floor), (strength, spectrum memory,
    // the slow and the carrier wave's phase offsets), (the pearl mix at the rim and its
    // growth outward, the plume's cubic share, the wisp's light). f is the bloom's
    // smoothed focus.
    std::array<UniformVec4, kOnsetBloomSlots * kBloomVecs> blooms;
    // Current slot i: (first turn, turn length, least radius, greatest radius) of the
    // polar box outside which it draws nothing; turn length negative: it draws nothing.
    std::array<UniformVec4, kAttackTraceSlots> current_bounds;
    // Current slot i with a box, vecs 6 i to 6 i + 5: (start turn, turn delta, start
    // radius, end radius), (tau times the mean radius, route x, route y, 1 / route length),
    // (tail start, 1 / tail fraction, the weave phase's constant part in radians, weight
    // before the disk mask), (the event's colour saturated as the strands are, its helix
    // position), (the colour swept from the predecessor saturated as the strands are, the
    // predecessor's helix position), (the head's share of the event's colour, saturated as
    // the head is, 0).
    std::array<UniformVec4, kAttackTraceSlots * kCurrentVecs> currents;
    // The frame's current style: (1 / squared widths of strand, body, ribbon aura, ribbon
    // shadow), (ribbon shadow offset, weave amplitude, weave frequency in radians, leaf
    // width), (leaf offset, 1 / leaf length, spine offset, 1 / spine length), (head glow
    // offset, 1 / head aura length, 1 / head shadow length, 1 / spine width), (1 / head aura
    // width, head shadow offset, 1 / head shadow width, aura strength), then the colour
    // shares: the route's (disk, own, white, shadow strength), the strands' (disk, own,
    // white, the head's disk share), the saturations (route, strands, head, sweep) and the
    // head's (leaf, spine, leaf white, spine white).
    std::array<UniformVec4, kCurrentStyleVecs> current_style;
    // x how far inside the rim any brace can reach a pixel, y how far outside; z the number
    // of live braces, w of current slots that can draw (0: the layer is skipped as a whole).
    UniformVec4 event_reach;
};

inline constexpr std::size_t kAngleTableBytes =
    16 * (kFoldBins * (1 + kOctaveTermVecs) + kFoldBins / 4 + kDyadTrackSlots * kBraceVecs +
          kOnsetBloomSlots * (1 + kBloomVecs) +
          kAttackTraceSlots * (1 + kCurrentVecs) + kCurrentStyleVecs + 1);
static_assert(sizeof(AngleTable) == kAngleTableBytes);

// Fills every member from the 1296 helix values and the frame's packed uniforms.
void fill_angle_table(std::span<const float> helix, const SceneUniforms& u, AngleTable& table);

}  // namespace corvanite
