#pragma once

#include <cstddef>

namespace norv::backend::embedded::vector_scan {

// Rows are padded to a multiple of kLanes floats (zeros past the last dimension) and start on
// kAlignment-byte boundaries, so the kernels read whole vectors without tails.
constexpr std::size_t kLanes = 16;
constexpr std::size_t kAlignment = 64;

constexpr std::size_t paddedLength(std::size_t dimensions) {
    return (dimensions + kLanes - 1) / kLanes * kLanes;
}

// Dot product of two padded float32 vectors of `length` floats (a multiple of kLanes), in float32 with
// kLanes partial sums: the widest instructions the processor offers (AVX2 with FMA when present).
float dot(const float* a, const float* b, std::size_t length);
// The same in one plain scalar loop, for comparison.
float dotScalar(const float* a, const float* b, std::size_t length);
// Sum of `count` floats read once, front to back: what a scan can at best cost on this machine.
float sum(const float* data, std::size_t count);

// Largest error of dot() against the exact product of unit vectors of `length` floats, with margin.
double dotErrorBound(std::size_t length);

}  // namespace norv::backend::embedded::vector_scan
