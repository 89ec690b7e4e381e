#include "raytrace/triangle_batch.hpp"

#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define BRISOLET_RAYTRACE_AVX2 1
#endif

namespace brisolet::raytrace {

namespace {

// Lanes of 32-bit floats and the masks their comparisons give (all bits set or clear). Four lanes
// fill the vector registers every x86-64 processor has, eight the wider ones of AVX2. The test is
// written once over either width; every helper is inlined into the entry point of its width, so
// the wide form is compiled only where AVX2 is enabled.
using Floats4 = float __attribute__((vector_size(16)));
using Masks4 = std::int32_t __attribute__((vector_size(16)));
using Floats8 = float __attribute__((vector_size(32)));
using Masks8 = std::int32_t __attribute__((vector_size(32)));

#define BRISOLET_LANES_INLINE [[gnu::always_inline]] inline

// Eight-lane values never cross a call: every helper is inlined, so no calling convention applies.
#pragma GCC diagnostic ignored "-Wpsabi"

template <typename F>
constexpr std::size_t lanes_of = sizeof(F) / sizeof(float);

template <typename F>
BRISOLET_LANES_INLINE F splat(float value) {
    F v;
    for (std::size_t i = 0; i < lanes_of<F>; ++i) {
        v[i] = value;  // a broadcast, not 0 + value, so that a negative zero stays negative
    }
    return v;
}

template <typename F>
BRISOLET_LANES_INLINE F load(const std::array<float, BATCH_SIZE>& lanes, std::size_t first) {
    F v;
    std::memcpy(&v, lanes.data() + first, sizeof v);
    return v;
}

/// Correctly rounded square roots, as std::sqrt, four lanes at a time.
template <typename F>
BRISOLET_LANES_INLINE F square_root(F v) {
#if defined(__SSE__)
    for (std::size_t first = 0; first < lanes_of<F>; first += 4) {
        Floats4 part;
        std::memcpy(&part, reinterpret_cast<const float*>(&v) + first, sizeof part);
        part = _mm_sqrt_ps(part);
        std::memcpy(reinterpret_cast<float*>(&v) + first, &part, sizeof part);
    }
#else
    for (std::size_t i = 0; i < lanes_of<F>; ++i) {
        v[i] = std::sqrt(v[i]);
    }
#endif
    return v;
}

template <typename F>
struct Vec3s {
    F x, y, z;

    BRISOLET_LANES_INLINE friend Vec3s operator-(const Vec3s& a, const Vec3s& b) {
        return {a.x - b.x, a.y - b.y, a.z - b.z};
    }
    // As Vec3::dot and Vec3::cross, term by term.
    BRISOLET_LANES_INLINE F dot(const Vec3s& o) const {
        F sum = splat<F>(0.0f);
        sum += x * o.x;
        sum += y * o.y;
        sum += z * o.z;
        return sum;
    }
    BRISOLET_LANES_INLINE Vec3s cross(const Vec3s& o) const {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
};

template <typename F>
BRISOLET_LANES_INLINE Vec3s<F> splat(const brisolet_math::Vec3& v) {
    return {splat<F>(v.x), splat<F>(v.y), splat<F>(v.z)};
}

template <typename F>
BRISOLET_LANES_INLINE Vec3s<F> corner(const TriangleBatch& batch, std::size_t c,
                                      std::size_t first) {
    return {load<F>(batch.corners[c][0], first), load<F>(batch.corners[c][1], first),
            load<F>(batch.corners[c][2], first)};
}

/// The lanes from `first` on: their hit bits (bit 0 for lane `first`), their parameters in `t`.
template <typename F, typename M>
BRISOLET_LANES_INLINE std::uint32_t intersect_group(const TriangleBatch& batch, std::size_t first,
                                                    const Vec3s<F>& o, const Vec3s<F>& d,
                                                    std::array<float, BATCH_SIZE>& t) {
    const std::array<Vec3s<F>, 3> v{corner<F>(batch, 0, first), corner<F>(batch, 1, first),
                                    corner<F>(batch, 2, first)};

    // Side test: every edge's term that is not zero must agree in sign with the others; a
    // not-a-number term counts as not positive.
    M positive{};
    M negative{};
    for (std::size_t i = 0; i < 3; ++i) {
        const Vec3s<F>& from = v[i];
        const Vec3s<F>& to = v[(i + 1) % 3];
        const F side = (o - from).dot((to - from).cross(d));
        const M counts = side != 0.0f;
        const M above = side > 0.0f;
        positive |= counts & above;
        negative |= counts & ~above;
    }
    const M inside = ~(positive & negative);

    // The plane: its normal made unit length, then the ray parameter where the ray meets it.
    Vec3s<F> normal = (v[1] - v[0]).cross(v[2] - v[1]);
    const F length = square_root(normal.dot(normal));
    normal.x /= length;
    normal.y /= length;
    normal.z /= length;
    const F approach = normal.dot(d);
    const F distance = -normal.dot(o - v[0]) / approach;
    const M hit = inside & (approach != 0.0f) & (distance >= 0.0f);

    std::memcpy(t.data() + first, &distance, sizeof distance);
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < lanes_of<F>; ++i) {
        bits |= hit[i] != 0 ? 1u << i : 0u;
    }
    return bits;
}

template <typename F, typename M>
BRISOLET_LANES_INLINE std::uint32_t intersect_batch(const TriangleBatch& batch,
                                                    const brisolet_math::Vec3& origin,
                                                    const brisolet_math::Vec3& direction,
                                                    std::array<float, BATCH_SIZE>& t) {
    const Vec3s<F> o = splat<F>(origin);
    const Vec3s<F> d = splat<F>(direction);
    std::uint32_t bits = 0;
    for (std::size_t first = 0; first < BATCH_SIZE; first += lanes_of<F>) {
        bits |= intersect_group<F, M>(batch, first, o, d, t) << first;
    }
    return bits;
}

#undef BRISOLET_LANES_INLINE

}  // namespace

std::uint32_t intersect_triangles_sse(const TriangleBatch& batch, const brisolet_math::Vec3& origin,
                                      const brisolet_math::Vec3& direction,
                                      std::array<float, BATCH_SIZE>& t) {
    return intersect_batch<Floats4, Masks4>(batch, origin, direction, t);
}

#if defined(BRISOLET_RAYTRACE_AVX2)
// AVX2 without FMA: a fused multiply-add would round differently from the polygon test.
__attribute__((target("avx2"))) std::uint32_t intersect_triangles_avx2(
    const TriangleBatch& batch, const brisolet_math::Vec3& origin,
    const brisolet_math::Vec3& direction, std::array<float, BATCH_SIZE>& t) {
    return intersect_batch<Floats8, Masks8>(batch, origin, direction, t);
}

bool avx2_supported() {
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
}
#else
std::uint32_t intersect_triangles_avx2(const TriangleBatch& batch,
                                       const brisolet_math::Vec3& origin,
                                       const brisolet_math::Vec3& direction,
                                       std::array<float, BATCH_SIZE>& t) {
    return intersect_triangles_sse(batch, origin, direction, t);
}

bool avx2_supported() {
    return false;
}
#endif

std::uint32_t intersect_triangles(const TriangleBatch& batch, const brisolet_math::Vec3& origin,
                                  const brisolet_math::Vec3& direction,
                                  std::array<float, BATCH_SIZE>& t) {
    return avx2_supported() ? intersect_triangles_avx2(batch, origin, direction, t)
                            : intersect_triangles_sse(batch, origin, direction, t);
}

}  // namespace brisolet::raytrace
