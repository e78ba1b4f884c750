#pragma once
// The numeric tables of ISO 532-1:2017 (Zwicker loudness), Annex A, under the names the
// standard uses, held as 32-bit floats.

#include <array>

namespace corvanite::iso532 {

// Level ranges for the low-frequency corrections, dB.
inline constexpr std::array<float, 8> RAP{45.0f, 55.0f, 65.0f, 71.0f, 80.0f, 90.0f, 100.0f, 120.0f};

// Reduction of the eleven lowest third-octave band levels (25 Hz ... 250 Hz) within the
// eight ranges of RAP: one row per range, one column per band, dB.
inline constexpr std::array<std::array<float, 11>, 8> DLL{{
    {-32.0f, -24.0f, -16.0f, -10.0f, -5.0f, 0.0f, -7.0f, -3.0f, 0.0f, -2.0f, 0.0f},
    {-29.0f, -22.0f, -15.0f, -10.0f, -4.0f, 0.0f, -7.0f, -2.0f, 0.0f, -2.0f, 0.0f},
    {-27.0f, -19.0f, -14.0f, -9.0f, -4.0f, 0.0f, -6.0f, -2.0f, 0.0f, -2.0f, 0.0f},
    {-25.0f, -17.0f, -12.0f, -9.0f, -3.0f, 0.0f, -5.0f, -2.0f, 0.0f, -2.0f, 0.0f},
    {-23.0f, -16.0f, -11.0f, -7.0f, -3.0f, 0.0f, -4.0f, -1.0f, 0.0f, -1.0f, 0.0f},
    {-20.0f, -14.0f, -10.0f, -6.0f, -3.0f, 0.0f, -4.0f, -1.0f, 0.0f, -1.0f, 0.0f},
    {-18.0f, -12.0f, -9.0f, -6.0f, -2.0f, 0.0f, -3.0f, -1.0f, 0.0f, -1.0f, 0.0f},
    {-15.0f, -10.0f, -8.0f, -4.0f, -2.0f, 0.0f, -3.0f, -1.0f, 0.0f, -1.0f, 0.0f},
}};

// Critical-band level at the threshold in quiet, one per critical band, dB.
inline constexpr std::array<float, 20> LTQ{30.0f, 18.0f, 12.0f, 8.0f, 7.0f, 6.0f, 5.0f, 4.0f, 3.0f, 3.0f,
                                           3.0f,  3.0f,  3.0f,  3.0f, 3.0f, 3.0f, 3.0f, 3.0f, 3.0f, 3.0f};

// Correction for the transmission of the outer ear, dB.
inline constexpr std::array<float, 20> A0{0.0f,  0.0f,  0.0f,  0.0f,  0.0f,  0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                          -0.5f, -1.6f, -3.2f, -5.4f, -5.6f, -4.0f, -1.5f, 2.0f, 5.0f, 12.0f};

// Level difference between free and diffuse field, dB.
inline constexpr std::array<float, 20> DDF{0.0f, 0.0f,  0.5f,  0.9f,  1.2f,  1.6f, 2.3f, 2.8f, 3.0f, 2.0f,
                                           0.0f, -1.4f, -2.0f, -1.9f, -1.0f, 0.5f, 3.0f, 4.0f, 4.3f, 4.0f};

// Adaptation of third-octave band levels to critical-band levels, dB.
inline constexpr std::array<float, 20> DCB{-0.25f, -0.6f, -0.8f, -0.8f, -0.5f, 0.0f, 0.5f, 1.1f, 1.5f, 1.7f,
                                           1.8f,   1.8f,  1.7f,  1.6f,  1.4f,  1.2f, 0.8f, 0.5f, 0.0f, -0.5f};

// Upper limits of the approximated critical bands, Bark.
inline constexpr std::array<float, 21> ZUP{0.9f,  1.8f,  2.8f,  3.5f,  4.4f,  5.4f,  6.6f,
                                           7.9f,  9.2f,  10.6f, 12.3f, 13.8f, 15.2f, 16.7f,
                                           18.1f, 19.3f, 20.6f, 21.8f, 22.7f, 23.6f, 24.0f};

// Ranges of specific loudness for the steepness of the upper slopes, sone/Bark.
inline constexpr std::array<float, 18> RNS{21.5f, 18.0f, 15.1f, 11.5f, 9.0f,  6.1f,  4.4f,   3.1f,  2.13f,
                                           1.36f, 0.82f, 0.42f, 0.30f, 0.22f, 0.15f, 0.10f, 0.035f, 0.0f};

// Steepness of the upper slopes: one row per RNS range, one column per critical-band
// group IG = 0 ... 7, sone/Bark per Bark.
inline constexpr std::array<std::array<float, 8>, 18> USL{{
    {13.0f, 8.2f, 6.3f, 5.5f, 5.5f, 5.5f, 5.5f, 5.5f},
    {9.0f, 7.5f, 6.0f, 5.1f, 4.5f, 4.5f, 4.5f, 4.5f},
    {7.8f, 6.7f, 5.6f, 4.9f, 4.4f, 3.9f, 3.9f, 3.9f},
    {6.2f, 5.4f, 4.6f, 4.0f, 3.5f, 3.2f, 3.2f, 3.2f},
    {4.5f, 3.8f, 3.6f, 3.2f, 2.9f, 2.7f, 2.7f, 2.7f},
    {3.7f, 3.0f, 2.8f, 2.35f, 2.2f, 2.2f, 2.2f, 2.2f},
    {2.9f, 2.3f, 2.1f, 1.9f, 1.8f, 1.7f, 1.7f, 1.7f},
    {2.4f, 1.7f, 1.5f, 1.35f, 1.3f, 1.3f, 1.3f, 1.3f},
    {1.95f, 1.45f, 1.3f, 1.15f, 1.1f, 1.1f, 1.1f, 1.1f},
    {1.5f, 1.2f, 0.94f, 0.86f, 0.82f, 0.82f, 0.82f, 0.82f},
    {0.72f, 0.67f, 0.64f, 0.63f, 0.62f, 0.62f, 0.62f, 0.62f},
    {0.59f, 0.53f, 0.51f, 0.50f, 0.42f, 0.42f, 0.42f, 0.42f},
    {0.40f, 0.33f, 0.26f, 0.24f, 0.24f, 0.22f, 0.22f, 0.22f},
    {0.27f, 0.21f, 0.20f, 0.18f, 0.17f, 0.17f, 0.17f, 0.17f},
    {0.16f, 0.15f, 0.14f, 0.12f, 0.11f, 0.11f, 0.11f, 0.11f},
    {0.12f, 0.11f, 0.10f, 0.08f, 0.08f, 0.08f, 0.08f, 0.08f},
    {0.09f, 0.08f, 0.07f, 0.06f, 0.06f, 0.06f, 0.06f, 0.05f},
    {0.06f, 0.05f, 0.03f, 0.02f, 0.02f, 0.02f, 0.02f, 0.02f},
}};

}  // namespace corvanite::iso532
