/*
 * Gives FFTW plans and fftw_malloc buffers a single owner each through std::unique_ptr with
 * deleters that call fftw_destroy_plan and fftw_free, so each is released once when its owner is
 * destroyed. Owners can be moved but not copied. FftwArray also records its element count and
 * clears its elements on construction.
 */
#pragma once
// Owners of FFTW f64 plans and SIMD-aligned arrays.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <span>

#include <fftw3.h>

namespace corvanite::tonality {

struct FftwPlanDeleter {
    void operator()(fftw_plan_s* plan) const { fftw_destroy_plan(plan); }
};
using FftwPlan = std::unique_ptr<fftw_plan_s, FftwPlanDeleter>;

struct FftwFreeDeleter {
    void operator()(void* data) const { fftw_free(data); }
};

// A zero-filled, aligned array of `T` (double or fftw_complex) of fixed size.
template <typename T>
class FftwArray {
public:
    FftwArray() = default;
    explicit FftwArray(std::size_t size)
        : data_(static_cast<T*>(fftw_malloc(sizeof(T) * (size == 0 ? 1 : size)))), size_(size) {
        if (!data_) {
            throw std::bad_alloc();
        }
        // Clears only `size` elements' bytes; all-bits-zero reads as 0.0, and as 0 + 0i for
        // fftw_complex.
        std::fill_n(reinterpret_cast<unsigned char*>(data_.get()), sizeof(T) * size, static_cast<unsigned char>(0));
    }
    T* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) const { return data_.get()[i]; }
    std::span<T> span() const { return {data_.get(), size_}; }

private:
    std::unique_ptr<T, FftwFreeDeleter> data_;
    std::size_t size_ = 0;
};

}  // namespace corvanite::tonality
