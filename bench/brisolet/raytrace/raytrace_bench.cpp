// A ray cast tests every triangle reachable from the model's scene, so the cost of one triangle
// test sets the cost of a cast.

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/report.hpp"
#include "brisolet/model/model.hpp"
#include "brisolet/raytrace.hpp"
#include "glb_writer.hpp"
#include "model/import/reader.hpp"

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
    bench::report("raytrace_triangles_polygon_test", 1e3 / ns, "M/s");

    // A whole cast: every triangle of an imported mesh of 100,000 indexed triangles (the same
    // small scattered triangles) read through its accessors and tested eight at a time.
    constexpr std::size_t mesh_triangles = 100000;
    std::vector<float> positions;
    std::vector<std::uint32_t> indices;
    for (std::size_t i = 0; i < mesh_triangles; ++i) {
        for (const Vec3& vertex : triangles[i % triangle_count]) {
            positions.insert(positions.end(), {vertex.x, vertex.y, vertex.z});
            indices.push_back(static_cast<std::uint32_t>(indices.size()));
        }
    }
    brisolet::testing::GlbWriter glb;
    glb.add_mesh(R"({"primitives":[{"attributes":{"POSITION":)" +
                 std::to_string(glb.add_floats(positions, "VEC3", 3)) + R"(},"indices":)" +
                 std::to_string(glb.add_indices(indices)) + "}]}");
    glb.add_node(R"({"mesh":0})");
    glb.add_scene(R"({"nodes":[0]})");
    auto read = brisolet::model::import::read_gltf_document(glb.glb()).expect();
    brisolet::model::Model model;
    model.buffer_data = std::move(read.buffers);
    model.node_transforms = {brisolet_math::Mat4::identity()};
    model.document = std::move(read.document);
    const Vec3 ray_origin(0, 0, 0), ray_direction(0.05f, -0.02f, 1);
    const double cast_ns = bench::median_ns_per_iteration(
        [&] {
            bench::keep(brisolet::raytrace_distance(model, brisolet_math::Mat4::identity(),
                                                    ray_origin, ray_direction));
        },
        mesh_triangles);
    bench::report("raytrace_triangles", 1e3 / cast_ns, "M/s");
    return 0;
}
