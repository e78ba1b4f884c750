#pragma once
// The third-order low-pass (triple pole) that smooths the tonality model's band values once
// per frame. The new input enters only the next output: the filter delays by one frame.

#include <cstdint>

namespace corvanite::tonality {

struct LowPassCoefficients {
    double b0 = 0.003234345947192479;
    double b1 = 0.0026504133692878285;
    double a1 = -2.4583765118772867;
    double a2 = 2.0145383580499785;
    double a3 = -0.5502770868562115;
};

struct LowPassState {
    std::uint64_t count = 0;
    double x1 = 0.0;
    double x2 = 0.0;
    double y1 = 0.0;
    double y2 = 0.0;
    double y3 = 0.0;

    // Returns the output of this frame, then takes `x` in.
    double step(double x, const LowPassCoefficients& c) {
        const double y = (c.b0 * x1 - c.a1 * y1) + (c.b1 * x2 - c.a2 * y2) - c.a3 * y3;
        y3 = y2;
        y2 = y1;
        y1 = y;
        x2 = x1;
        x1 = x;
        ++count;
        return y;
    }
};

}  // namespace corvanite::tonality
