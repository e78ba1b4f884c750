#pragma once
// Allocators for the transform's large arrays.
//
// `CacheLineAllocator` hands out cache-line aligned storage, so the vector updates load
// whole lines from the structure-of-arrays state. `RingAllocator` places the input ring
// (several MiB at audio rates) on 2 MiB boundaries and asks the kernel to back it with
// huge pages: every sample reads one value from each of about a thousand places spread
// over the whole ring, and with 4 KiB pages nearly every one of those reads misses the
// first-level TLB. The request is only a hint; without huge pages nothing changes.

#include <cstddef>
#include <new>
#include <vector>

namespace corvanite::qdft {

inline constexpr std::size_t kCacheLineBytes = 64;
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

template <typename T>
struct CacheLineAllocator {
    using value_type = T;

    CacheLineAllocator() = default;
    template <typename U>
    CacheLineAllocator(const CacheLineAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{kCacheLineBytes}));
    }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, std::align_val_t{kCacheLineBytes}); }

    template <typename U>
    bool operator==(const CacheLineAllocator<U>&) const noexcept {
        return true;
    }
};

template <typename T>
using AlignedVector = std::vector<T, CacheLineAllocator<T>>;

// Asks for huge pages over [p, p + bytes) when the platform offers them; never fails.
void advise_huge_pages(void* p, std::size_t bytes) noexcept;

template <typename T>
struct RingAllocator {
    using value_type = T;

    RingAllocator() = default;
    template <typename U>
    RingAllocator(const RingAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kHugePageBytes) {
            return static_cast<T*>(::operator new(bytes, std::align_val_t{kCacheLineBytes}));
        }
        // Whole huge pages only, so the tail of the ring is covered as well.
        const std::size_t rounded = (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
        void* p = ::operator new(rounded, std::align_val_t{kHugePageBytes});
        advise_huge_pages(p, rounded);
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        const std::size_t alignment = n * sizeof(T) < kHugePageBytes ? kCacheLineBytes : kHugePageBytes;
        ::operator delete(p, std::align_val_t{alignment});
    }

    template <typename U>
    bool operator==(const RingAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace corvanite::qdft
