#pragma once
// Shared immutable arrays: a stage publishes by making a new array and replacing the
// reference, never by writing into one already published, so frames, histories and
// renderers may keep them as long as they like.

#include <complex>
#include <memory>
#include <vector>

namespace corvanite {

template <typename T>
using SharedArray = std::shared_ptr<const std::vector<T>>;

using SharedF32 = SharedArray<float>;
using SharedC32 = SharedArray<std::complex<float>>;

// A left and a right array.
template <typename T>
struct StereoArray {
    SharedArray<T> left;
    SharedArray<T> right;
};

using StereoF32 = StereoArray<float>;
using StereoC32 = StereoArray<std::complex<float>>;

// A fresh shared copy of `values`.
template <typename T>
SharedArray<T> share_copy(const std::vector<T>& values) {
    return std::make_shared<const std::vector<T>>(values);
}

template <typename T>
SharedArray<T> share_copy(const T* data, std::size_t count) {
    return std::make_shared<const std::vector<T>>(data, data + count);
}

}  // namespace corvanite
