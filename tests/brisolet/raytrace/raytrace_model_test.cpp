// Ray casts against imported models placed in the world: which node, mesh and primitive a ray
// meets first, at which ray parameter, over scene 0 breadth-first.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brisolet/model/accessor.hpp"
#include "brisolet/model/model.hpp"
#include "brisolet/raytrace.hpp"
#include "glb_writer.hpp"
#include "model/document.hpp"
#include "model/import/reader.hpp"

namespace brisolet::testing {
namespace {

using brisolet_math::Mat4;
using brisolet_math::Vec3;

/// Triangles of the shape (−1, −1), (1, −1), (0, 1) at the given depths, as one primitive.
std::vector<float> triangles_at(const std::vector<float>& depths) {
    std::vector<float> positions;
    for (float z : depths) {
        positions.insert(positions.end(), {-1, -1, z, 1, -1, z, 0, 1, z});
    }
    return positions;
}

std::string primitive(GlbWriter& glb, const std::vector<float>& depths) {
    return R"({"attributes":{"POSITION":)" +
           std::to_string(glb.add_floats(triangles_at(depths), "VEC3", 3)) + "}}";
}

/// One node whose mesh is one primitive: the triangles of `depths`, stored in reverse order and
/// reached through an index accessor of element type T, so that reading the indices wrongly
/// moves the triangles.
template <typename T>
std::vector<std::uint8_t> indexed_glb(const std::vector<float>& depths) {
    std::vector<float> reversed(depths.rbegin(), depths.rend());
    std::vector<T> indices;
    for (std::size_t triangle = 0; triangle < depths.size(); ++triangle) {
        for (std::size_t corner = 0; corner < 3; ++corner) {
            indices.push_back(static_cast<T>(3 * (depths.size() - 1 - triangle) + corner));
        }
    }
    GlbWriter glb;
    glb.add_mesh(R"({"primitives":[{"attributes":{"POSITION":)" +
                 std::to_string(glb.add_floats(triangles_at(reversed), "VEC3", 3)) +
                 R"(},"indices":)" + std::to_string(glb.add_indices(indices)) + "}]}");
    glb.add_node(R"({"mesh":0})");
    glb.add_scene(R"({"nodes":[0]})");
    return glb.glb();
}

class Raytrace : public ::testing::Test {
  protected:
    /// The model of `glb` as import leaves it for ray casts: its document, its buffer data and the
    /// world matrices of its nodes (`node_matrices`, the identity for the others).
    std::unique_ptr<model::Model> import(const std::vector<std::uint8_t>& glb,
                                         const std::vector<Mat4>& node_matrices = {}) {
        auto read = model::import::read_gltf_document(glb);
        if (!read) {
            ADD_FAILURE() << read.error().to_string();
            return nullptr;
        }
        auto model = std::make_unique<model::Model>();
        model->buffer_data = std::move(read.value().buffers);
        model->node_transforms = node_matrices;
        model->node_transforms.resize(read.value().document->gltf.nodes.size(), Mat4::identity());
        model->document = std::move(read.value().document);
        return model;
    }
    std::optional<RaytraceHit> cast(const std::vector<std::uint8_t>& glb, const Mat4& placement,
                                    Vec3 origin = {0, 0, -10}, Vec3 direction = {0, 0, 1},
                                    const std::vector<Mat4>& node_matrices = {}) {
        const std::unique_ptr<model::Model> model = import(glb, node_matrices);
        return model ? raytrace_distance(*model, placement, origin, direction) : std::nullopt;
    }
};

TEST_F(Raytrace, AScaledModelIsHitAtTheWorldRaysParameter) {
    GlbWriter glb;
    glb.add_mesh(R"({"primitives":[)" + primitive(glb, {5}) + "]}");
    glb.add_mesh(R"({"primitives":[)" + primitive(glb, {5}) + "," + primitive(glb, {0}) + "]}");
    glb.add_node(R"({"mesh":1})");
    glb.add_scene(R"({"nodes":[0]})");
    // Scaled by 2, the triangle at z = 0 stays at z = 0; the ray parameter is in world units of
    // the direction, 10 for (0, 0, 1) and 5 for (0, 0, 2).
    const auto hit = cast(glb.glb(), Mat4::diagonal(2, 2, 2, 1));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->node_index, 0u);
    EXPECT_EQ(hit->mesh_index, 1u);
    EXPECT_EQ(hit->primitive_index, 1u);
    EXPECT_EQ(hit->distance, 10.0f);
    EXPECT_EQ(cast(glb.glb(), Mat4::diagonal(2, 2, 2, 1), {0, 0, -10}, {0, 0, 2})->distance, 5.0f);
    EXPECT_FALSE(cast(glb.glb(), Mat4::diagonal(2, 2, 2, 1), {0, 0, -10}, {0, 0, -1}));
    EXPECT_FALSE(cast(glb.glb(), Mat4::translation(5, 0, 0)));
}

TEST_F(Raytrace, TheClosestOfManyTrianglesWinsAndTiesKeepTheFirstFound) {
    // Nineteen triangles in one primitive, more than two batches: the closest is the 18th, in the
    // last, partly filled one.
    std::vector<float> depths;
    for (int i = 0; i < 19; ++i) {
        depths.push_back(i == 17 ? -6.5f : float((i * 7) % 19) - 5);
    }
    GlbWriter glb;
    glb.add_mesh(R"({"primitives":[)" + primitive(glb, depths) + "," + primitive(glb, {-6.5f}) +
                 "]}");
    glb.add_node(R"({"mesh":0})");
    glb.add_scene(R"({"nodes":[0]})");
    const auto hit = cast(glb.glb(), Mat4::identity());
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->distance, 3.5f);
    EXPECT_EQ(hit->primitive_index, 0u) << "the later primitive at the same distance loses";
}

TEST_F(Raytrace, IndexedTrianglesOfEachIndexWidthAreReadThroughTheirIndices) {
    // Nineteen triangles, the last batch partly filled; the closest (the 18th) is in it.
    std::vector<float> depths;
    for (int i = 0; i < 19; ++i) {
        depths.push_back(i == 17 ? -6.5f : float((i * 7) % 19) - 5);
    }
    const struct {
        const char* width;
        std::vector<std::uint8_t> glb;
    } cases[] = {
        {"u8", indexed_glb<std::uint8_t>(depths)},
        {"u16", indexed_glb<std::uint16_t>(depths)},
        {"u32", indexed_glb<std::uint32_t>(depths)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const auto hit = cast(c.glb, Mat4::identity());
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->distance, 3.5f);
        // Moved off the axis, the ray meets only the triangles that reach x = 0.9: none.
        EXPECT_FALSE(cast(c.glb, Mat4::identity(), {0.9f, 0.9f, -10}));
    }
}

TEST_F(Raytrace, AnIndexBeyondTheVerticesEndsThePrimitiveThere) {
    // Triangle 10 of 19 gets an index past the last vertex (which validation refuses, so the
    // bytes are changed after import): triangles 0 to 9 still count, the rest do not.
    std::vector<float> depths;
    for (int i = 0; i < 19; ++i) {
        depths.push_back(i < 10 ? float(i) : -9.0f);
    }
    const std::unique_ptr<model::Model> model = import(indexed_glb<std::uint16_t>(depths));
    ASSERT_TRUE(model);
    const int index_accessor = model->document->primitive(0, 0).indices;
    const auto indices = model::AccessorDetails::from(*model->document, model->buffer_data,
                                                      static_cast<std::size_t>(index_accessor));
    const std::uint16_t beyond = 0xffff;
    auto& buffer = model->buffer_data[0];
    const std::size_t at = static_cast<std::size_t>(indices.bytes.data() - buffer.data()) +
                           (3 * 10 + 1) * sizeof beyond;
    std::memcpy(buffer.data() + at, &beyond, sizeof beyond);
    const auto hit = raytrace_distance(*model, Mat4::identity(), {0, 0, -10}, {0, 0, 1});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->distance, 10.0f);
}

TEST_F(Raytrace, NodesAreVisitedBreadthFirstOverSceneZeroOnly) {
    // Root 0 (no mesh) has children 1 and 2; 1 has child 3. Nodes 2 and 3 hold triangles at the
    // same distance: breadth-first reaches 2 first. Node 4 is closer but in scene 1 only.
    GlbWriter glb;
    glb.add_mesh(R"({"primitives":[)" + primitive(glb, {-2}) + "]}");
    glb.add_mesh(R"({"primitives":[)" + primitive(glb, {-2}) + "]}");
    glb.add_mesh(R"({"primitives":[)" + primitive(glb, {-8}) + "]}");
    glb.add_node(R"({"children":[1,2]})");
    glb.add_node(R"({"children":[3]})");
    glb.add_node(R"({"mesh":1})");
    glb.add_node(R"({"mesh":0})");
    glb.add_node(R"({"mesh":2})");
    glb.add_scene(R"({"nodes":[0]})");
    glb.add_scene(R"({"nodes":[4]})");
    const auto hit = cast(glb.glb(), Mat4::identity());
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->node_index, 2u);
    EXPECT_EQ(hit->mesh_index, 1u);
    EXPECT_EQ(hit->distance, 8.0f);
}

TEST_F(Raytrace, NodeMatricesPlaceTheirMeshes) {
    // The child is moved 3 towards the ray and turned half way round the y axis.
    GlbWriter glb;
    glb.add_mesh(R"({"primitives":[)" + primitive(glb, {0}) + "]}");
    glb.add_node(R"({"translation":[0,0,-3],"children":[1]})");
    glb.add_node(R"({"mesh":0,"rotation":[0,1,0,0]})");
    glb.add_scene(R"({"nodes":[0]})");
    const Mat4 root = Mat4::translation(0, 0, -3);
    const auto hit = cast(glb.glb(), Mat4::translation(0, 0, 1), {0, 0, -10}, {0, 0, 1},
                          {root, root * Mat4::diagonal(-1, 1, -1, 1)});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->node_index, 1u);
    EXPECT_FLOAT_EQ(hit->distance, 8.0f);
}

TEST_F(Raytrace, SingularPlacementsHitNothingAndDoNotStop) {
    GlbWriter glb;
    glb.add_mesh(R"({"primitives":[)" + primitive(glb, {0}) + "]}");
    glb.add_mesh(R"({"primitives":[)" + primitive(glb, {1}) + "]}");
    glb.add_node(R"({"mesh":0,"scale":[1,0,1]})");
    glb.add_node(R"({"mesh":1})");
    glb.add_scene(R"({"nodes":[0,1]})");
    const auto bytes = glb.glb();
    const std::vector<Mat4> nodes{Mat4::diagonal(1, 0, 1, 1), Mat4::identity()};
    EXPECT_FALSE(cast(bytes, Mat4::diagonal(0, 0, 0, 1), {0, 0, -10}, {0, 0, 1}, nodes));
    // The flattened node is skipped; its sibling behind it is still hit.
    const auto hit = cast(bytes, Mat4::identity(), {0, 0, -10}, {0, 0, 1}, nodes);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->node_index, 1u);
    EXPECT_EQ(hit->distance, 11.0f);
}

TEST_F(Raytrace, ADocumentWithoutScenesHitsNothing) {
    GlbWriter glb;
    glb.add_mesh(R"({"primitives":[)" + primitive(glb, {0}) + "]}");
    glb.add_node(R"({"mesh":0})");
    EXPECT_FALSE(cast(glb.glb(), Mat4::identity()));
}

}  // namespace
}  // namespace brisolet::testing
