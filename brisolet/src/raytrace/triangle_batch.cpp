#include "raytrace/triangle_batch.hpp"

#include <cmath>
#include <cstring>

#if defined(__SSE__)
#include <immintrin.h>
#endif

namespace brisolet::raytrace {

namespace {

// Four lanes of 32-bit floats and the masks their comparisons give (all bits set or clear): the
// width of the vector registers every x86-64 processor has. A batch is two such groups.
constexpr std::size_t LANES = 4;
using Floats = float __attribute__((vector_size(4 * LANES)));
using Masks = std::int32_t __attribute__((vector_size(4 * LANES)));

Floats splat(float value) {
    Floats v;
    for (std::size_t i = 0; i < LANES; ++i) {
        v[i] = value;  // a broadcast, not 0 + value, so that a negative zero stays negative
    }
    return v;
}

Floats load(const std::array<float, BATCH_SIZE>& lanes, std::size_t first) {
    Floats v;
    std::memcpy(&v, lanes.data() + first, sizeof v);
    return v;
}

Floats square_root(Floats v) {
#if defined(__SSE__)
    return _mm_sqrt_ps(v);  // correctly rounded, as std::sqrt
#else
    for (std::size_t i = 0; i < LANES; ++i) {
        v[i] = std::sqrt(v[i]);
    }
    return v;
#endif
}

struct Vec3s {
    Floats x, y, z;

    friend Vec3s operator-(const Vec3s& a, const Vec3s& b) {
        return {a.x - b.x, a.y - b.y, a.z - b.z};
    }
    // As Vec3::dot and Vec3::cross, term by term.
    Floats dot(const Vec3s& o) const {
        Floats sum = splat(0.0f);
        sum += x * o.x;
        sum += y * o.y;
        sum += z * o.z;
        return sum;
    }
    Vec3s cross(const Vec3s& o) const {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
};

Vec3s splat(const brisolet_math::Vec3& v) {
    return {splat(v.x), splat(v.y), splat(v.z)};
}

Vec3s corner(const TriangleBatch& batch, std::size_t c, std::size_t first) {
    return {load(batch.corners[c][0], first), load(batch.corners[c][1], first),
            load(batch.corners[c][2], first)};
}

/// The lanes from `first` on: their hit bits (bit 0 for lane `first`), their parameters in `t`.
std::uint32_t intersect_group(const TriangleBatch& batch, std::size_t first, const Vec3s& o,
                              const Vec3s& d, std::array<float, BATCH_SIZE>& t) {
    const std::array<Vec3s, 3> v{corner(batch, 0, first), corner(batch, 1, first),
                                 corner(batch, 2, first)};

    // Side test: every edge's term that is not zero must agree in sign with the others; a
    // not-a-number term counts as not positive.
    Masks positive{};
    Masks negative{};
    for (std::size_t i = 0; i < 3; ++i) {
        const Vec3s& from = v[i];
        const Vec3s& to = v[(i + 1) % 3];
        const Floats side = (o - from).dot((to - from).cross(d));
        const Masks counts = side != 0.0f;
        const Masks above = side > 0.0f;
        positive |= counts & above;
        negative |= counts & ~above;
    }
    const Masks inside = ~(positive & negative);

    // The plane: its normal made unit length, then the ray parameter where the ray meets it.
    Vec3s normal = (v[1] - v[0]).cross(v[2] - v[1]);
    const Floats length = square_root(normal.dot(normal));
    normal.x /= length;
    normal.y /= length;
    normal.z /= length;
    const Floats approach = normal.dot(d);
    const Floats distance = -normal.dot(o - v[0]) / approach;
    const Masks hit = inside & (approach != 0.0f) & (distance >= 0.0f);

    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < LANES; ++i) {
        t[first + i] = distance[i];
        bits |= hit[i] != 0 ? 1u << i : 0u;
    }
    return bits;
}

}  // namespace

std::uint32_t intersect_triangles(const TriangleBatch& batch, const brisolet_math::Vec3& origin,
                                  const brisolet_math::Vec3& direction,
                                  std::array<float, BATCH_SIZE>& t) {
    const Vec3s o = splat(origin);
    const Vec3s d = splat(direction);
    std::uint32_t bits = 0;
    for (std::size_t first = 0; first < BATCH_SIZE; first += LANES) {
        bits |= intersect_group(batch, first, o, d, t) << first;
    }
    return bits;
}

}  // namespace brisolet::raytrace
