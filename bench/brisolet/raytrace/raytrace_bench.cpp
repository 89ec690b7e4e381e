// A ray cast tests every triangle reachable from the model's scene, so the cost of one triangle
// test sets the cost of a cast.

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "bench/report.hpp"
#include "brisolet/raytrace.hpp"

int main() {
    using brisolet_math::Vec3;
    using brisolet_math::Vec4;

    // Small triangles scattered in front of the ray: most tests miss, as in a real scene.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
    constexpr std::size_t triangle_count = 4096;
    std::vector<std::array<Vec3, 3>> triangles(triangle_count);
    for (auto& triangle : triangles) {
        const Vec3 centre(coordinate(random), coordinate(random), coordinate(random) + 3.0f);
        for (Vec3& vertex : triangle) {
            vertex =
                centre + Vec3(coordinate(random), coordinate(random), coordinate(random)) * 0.2f;
        }
    }
    const Vec4 origin(0, 0, 0, 1), direction(0.05f, -0.02f, 1, 0);

    std::uint32_t hits = 0;
    const double ns = bench::median_ns_per_iteration(
        [&] {
            for (const auto& triangle : triangles) {
                const std::optional<float> t =
                    brisolet::intersect_convex_polygon(triangle, origin, direction);
                hits += t.has_value() ? 1 : 0;
            }
            bench::keep(hits);
        },
        triangle_count);
    bench::report("intersect_convex_polygon_triangle", ns, "ns");
    return 0;
}
