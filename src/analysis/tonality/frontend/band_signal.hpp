#pragma once
// A band signal buffer: a vector of f64 whose growth leaves the new values uninitialised, so
// that the band filters, which overwrite every value they append, do not pay for zeroing them
// first. Values given explicitly (assign, insert, push_back) are stored as usual.

#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvanite::tonality {

template <typename T>
struct DefaultInitAllocator : std::allocator<T> {
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };

    DefaultInitAllocator() noexcept = default;
    template <typename U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

    // Value-initialisation (resize without a value) becomes default-initialisation.
    template <typename U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using BandSignal = std::vector<double, DefaultInitAllocator<double>>;

}  // namespace corvanite::tonality
