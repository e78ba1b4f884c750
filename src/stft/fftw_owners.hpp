#pragma once
// Owners of FFTW plans and SIMD-aligned arrays, in both precisions: every transform of the
// analysis holds its plans and buffers through these, so each is freed exactly once by the
// library of its own precision, and the holders move with the compiler's own members.

#include <algorithm>
#include <complex>
#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

#include <fftw3.h>

namespace corvanite {

struct FftwPlanDeleter {
    void operator()(fftw_plan_s* plan) const { fftw_destroy_plan(plan); }
};
struct FftwfPlanDeleter {
    void operator()(fftwf_plan_s* plan) const { fftwf_destroy_plan(plan); }
};
// An f64 plan and an f32 plan.
using FftwPlan = std::unique_ptr<fftw_plan_s, FftwPlanDeleter>;
using FftwfPlan = std::unique_ptr<fftwf_plan_s, FftwfPlanDeleter>;

// Whether `T` is an element of the f32 library (its buffers come from fftwf_malloc).
template <typename T>
inline constexpr bool kFftwSingle =
    std::is_same_v<T, float> || std::is_same_v<T, fftwf_complex> || std::is_same_v<T, std::complex<float>>;

template <typename T>
struct FftwFreeDeleter {
    void operator()(T* data) const {
        if constexpr (kFftwSingle<T>) {
            fftwf_free(data);
        } else {
            fftw_free(data);
        }
    }
};

// A zero-filled, aligned array of `T` of fixed size: float, fftwf_complex or
// std::complex<float> from the f32 library, double or fftw_complex from the f64 one.
template <typename T>
class FftwArray {
public:
    FftwArray() = default;
    explicit FftwArray(std::size_t size) : data_(allocate(size)), size_(size) {
        std::fill_n(reinterpret_cast<unsigned char*>(data_.get()), sizeof(T) * size, static_cast<unsigned char>(0));
    }
    // A moved-from array is empty (size 0), never a size without its memory.
    FftwArray(FftwArray&& other) noexcept : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}
    FftwArray& operator=(FftwArray&& other) noexcept {
        data_ = std::move(other.data_);
        size_ = std::exchange(other.size_, 0);
        return *this;
    }

    T* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) const { return data_.get()[i]; }
    std::span<T> span() const { return {data_.get(), size_}; }

private:
    static T* allocate(std::size_t size) {
        const std::size_t bytes = sizeof(T) * (size == 0 ? 1 : size);
        void* raw = kFftwSingle<T> ? fftwf_malloc(bytes) : fftw_malloc(bytes);
        if (raw == nullptr) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(raw);
    }

    std::unique_ptr<T, FftwFreeDeleter<T>> data_;
    std::size_t size_ = 0;
};

}  // namespace corvanite
