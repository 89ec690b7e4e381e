#pragma once

// The ray-triangle test of `intersect_convex_polygon`, done for several triangles at once: the
// same operations in the same order on each lane, so every lane's answer equals, bit for bit, the
// one the polygon test gives for that triangle.

#include <array>
#include <cstddef>
#include <cstdint>

#include "brisolet_math/vector.hpp"

namespace brisolet::raytrace {

inline constexpr std::size_t BATCH_SIZE = 8;

/// Up to eight triangles, lane i holding the i-th: `corners[c][axis][i]` is coordinate `axis`
/// (x, y, z) of corner c. Lanes beyond those filled may hold anything; their answers are ignored.
struct TriangleBatch {
    alignas(32) std::array<std::array<std::array<float, BATCH_SIZE>, 3>, 3> corners{};

    void set(std::size_t lane, const brisolet_math::Vec3& p0, const brisolet_math::Vec3& p1,
             const brisolet_math::Vec3& p2) {
        for (std::size_t c = 0; c < 3; ++c) {
            const brisolet_math::Vec3& p = c == 0 ? p0 : (c == 1 ? p1 : p2);
            corners[c][0][lane] = p.x;
            corners[c][1][lane] = p.y;
            corners[c][2][lane] = p.z;
        }
    }
};

/// Where the ray `origin` + t × `direction` meets each triangle of `batch`: bit i of the result is
/// set when lane i is hit, at `t[i]`. `origin` is the already projected origin. Runs the widest
/// form below that the processor supports.
std::uint32_t intersect_triangles(const TriangleBatch& batch, const brisolet_math::Vec3& origin,
                                  const brisolet_math::Vec3& direction,
                                  std::array<float, BATCH_SIZE>& t);

/// The same test four lanes at a time, on any processor.
std::uint32_t intersect_triangles_sse(const TriangleBatch& batch, const brisolet_math::Vec3& origin,
                                      const brisolet_math::Vec3& direction,
                                      std::array<float, BATCH_SIZE>& t);
/// The same test eight lanes at a time; only where `avx2_supported()`.
std::uint32_t intersect_triangles_avx2(const TriangleBatch& batch,
                                       const brisolet_math::Vec3& origin,
                                       const brisolet_math::Vec3& direction,
                                       std::array<float, BATCH_SIZE>& t);
bool avx2_supported();

}  // namespace brisolet::raytrace
