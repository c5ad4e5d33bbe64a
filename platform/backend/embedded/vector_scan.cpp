#include "platform/backend/embedded/vector_scan.h"

#include <cstring>

namespace norv::backend::embedded::vector_scan {

namespace {

#if defined(__GNUC__)
#define NORV_VECTOR_KERNELS 1
// The helpers below pass 32-byte vectors between internal inline functions only: no ABI crosses here.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float Floats8 __attribute__((vector_size(32)));

inline Floats8 load8(const float* p) {
    Floats8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline float horizontal(const Floats8& v) {
    float total = 0;
    for (int i = 0; i < 8; ++i) total += v[i];
    return total;
}

// One body, compiled for the baseline and again for AVX2 + FMA.
#define NORV_DOT_BODY                                  \
    Floats8 s0 = {}, s1 = {};                          \
    for (std::size_t i = 0; i < length; i += kLanes) { \
        s0 += load8(a + i) * load8(b + i);             \
        s1 += load8(a + i + 8) * load8(b + i + 8);     \
    }                                                  \
    return horizontal(s0 + s1);

#define NORV_SUM_BODY                          \
    Floats8 s0 = {}, s1 = {};                  \
    std::size_t i = 0;                         \
    for (; i + kLanes <= count; i += kLanes) { \
        s0 += load8(data + i);                 \
        s1 += load8(data + i + 8);             \
    }                                          \
    float total = horizontal(s0 + s1);         \
    for (; i < count; ++i) total += data[i];   \
    return total;

float dotBaseline(const float* a, const float* b, std::size_t length) {
    NORV_DOT_BODY
}

float sumBaseline(const float* data, std::size_t count) {
    NORV_SUM_BODY
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2,fma"))) float dotAvx2(const float* a, const float* b, std::size_t length) {
    NORV_DOT_BODY
}

__attribute__((target("avx2,fma"))) float sumAvx2(const float* data, std::size_t count) {
    NORV_SUM_BODY
}

bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}
#else
bool hasAvx2() {
    return false;
}
float dotAvx2(const float* a, const float* b, std::size_t length) {
    return dotBaseline(a, b, length);
}
float sumAvx2(const float* data, std::size_t count) {
    return sumBaseline(data, count);
}
#endif
#endif

}  // namespace

float dotScalar(const float* a, const float* b, std::size_t length) {
    float total = 0;
    for (std::size_t i = 0; i < length; ++i) total += a[i] * b[i];
    return total;
}

float dot(const float* a, const float* b, std::size_t length) {
#ifdef NORV_VECTOR_KERNELS
    return hasAvx2() ? dotAvx2(a, b, length) : dotBaseline(a, b, length);
#else
    return dotScalar(a, b, length);
#endif
}

float sum(const float* data, std::size_t count) {
#ifdef NORV_VECTOR_KERNELS
    return hasAvx2() ? sumAvx2(data, count) : sumBaseline(data, count);
#else
    float total = 0;
    for (std::size_t i = 0; i < count; ++i) total += data[i];
    return total;
#endif
}

double dotErrorBound(std::size_t length) {
    // Each partial sum adds at most length terms, each rounding by half an ulp of a value no larger than
    // the running sum of |a_i b_i| <= 1; the components themselves carry one rounding each.
    const double unit = 1.0 / (1 << 24);
    return double(length + 16) * unit * 2 + 1e-6;
}

}  // namespace norv::backend::embedded::vector_scan
