// The geometry import makes on the CPU: widened indices, running-mean normals and MikkTSpace
// tangents, the latter against an independent implementation on real meshes.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numeric>

#include "gltf_builder.hpp"
#include "model/import/geometry.hpp"
#include "model/import/import_model.hpp"
#include "model/import/reader.hpp"
#include "model/import/tangents.hpp"

namespace brisolet {
namespace {

using brisolet_math::Vec2;
using brisolet_math::Vec3;
using brisolet_math::Vec4;
using model::AccessorDetails;
using model::import::CornerTangent;
using model::import::TangentCorner;
using nlohmann::json;
using testing::GltfBuilder;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

model::import::ReadDocument read(const std::vector<std::uint8_t>& glb) {
    auto read = model::import::read_gltf_document(glb);
    EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error().to_string());
    return std::move(read).value();
}

/// The normals import computes for the only primitive of `builder`'s document.
std::vector<Vec3> normals_of(const GltfBuilder& builder) {
    const auto document = read(builder.glb());
    const auto& primitive = document.document->primitive(0, 0);
    const AccessorDetails positions = AccessorDetails::from(
        *document.document, document.buffers,
        static_cast<std::size_t>(model::Document::attribute(primitive, "POSITION")));
    return model::import::compute_normals(
        positions, model::import::index_source(*document.document, document.buffers, primitive,
                                               positions.count));
}

void expect_near(const Vec3& actual, const Vec3& expected, float tolerance,
                 const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

TEST(NormalsTest, FacesOfAQuadPointOutOfItsCounterClockwiseSide) {
    GltfBuilder quad;
    quad.add_mesh({{"POSITION", quad.add_floats({0, 0, 0, 2, 0, 0, 2, 1, 0, 0, 1, 0}, "VEC3")}},
                  quad.add_indices(std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(normals_of(quad), std::vector<Vec3>(4, Vec3(0, 0, 1)));
}

TEST(NormalsTest, AVertexTakesTheAreaWeightedMeanOfAllItsFaces) {
    // A fan of 300 triangles of varying size and tilt around vertex 0; the reference is the
    // normalised sum of the cross products of their edges, which points where their mean does.
    GltfBuilder fan;
    std::vector<float> positions{0, 0, 0};
    std::vector<std::uint32_t> indices;
    Vec3 sum;
    for (std::uint32_t i = 0; i < 300; ++i) {
        const float angle = 0.02f * static_cast<float>(i),
                    radius = 1.0f + 0.01f * static_cast<float>(i % 17);
        const Vec3 a(radius * std::cos(angle), radius * std::sin(angle),
                     0.1f * static_cast<float>(i % 5));
        const Vec3 b(radius * std::cos(angle + 0.5f), radius * std::sin(angle + 0.5f), -0.2f);
        positions.insert(positions.end(), {a.x, a.y, a.z, b.x, b.y, b.z});
        indices.insert(indices.end(), {0, 1 + 2 * i, 2 + 2 * i});
        sum += a.cross(b);
    }
    fan.add_mesh({{"POSITION", fan.add_floats(positions, "VEC3")}}, fan.add_indices(indices));
    Vec3 expected = sum;
    expected.normalize_mut();
    expect_near(normals_of(fan).at(0), expected, 2e-6f, "the shared vertex");
}

TEST(NormalsTest, VerticesWithoutAFaceOfAnyAreaGetNotANumber) {
    // Seven vertices without indices: two triangles, vertex 6 reached by none. Vertices 3 to 5 lie
    // on a line.
    GltfBuilder loose;
    loose.add_mesh({{"POSITION", loose.add_floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
                                                   0, 1, 1, 1, 2, 2, 2, 5, 5, 5},
                                                  "VEC3")}});
    const std::vector<Vec3> normals = normals_of(loose);
    ASSERT_EQ(normals.size(), 7u);
    for (std::size_t v = 0; v < 3; ++v) {
        EXPECT_EQ(normals[v], Vec3(0, 0, 1)) << "vertex " << v;
    }
    for (std::size_t v = 3; v < 7; ++v) {
        EXPECT_TRUE(std::isnan(normals[v].x) && std::isnan(normals[v].y) &&
                    std::isnan(normals[v].z))
            << "vertex " << v;
    }
}

TEST(IndicesTest, EightBitIndicesAreWidenedLittleEndian) {
    GltfBuilder b;
    const int indices = b.add_indices(std::vector<std::uint8_t>{0, 1, 2, 255});
    b.add_mesh({{"POSITION", b.add_floats(std::vector<float>(256 * 3), "VEC3")}}, indices);
    const auto document = read(b.glb());
    EXPECT_EQ(model::import::widen_indices(AccessorDetails::from(
                  *document.document, document.buffers, static_cast<std::size_t>(indices))),
              (std::vector<std::uint8_t>{0, 0, 1, 0, 2, 0, 255, 0}));
}

/// The unit tangent of one triangle from the definition: the direction in which u grows on its
/// plane, dP/du = (Δv₂ e₁ − Δv₁ e₂) / (Δu₁ Δv₂ − Δu₂ Δv₁), made orthogonal to the normal.
Vec3 tangent_of_triangle(const std::array<TangentCorner, 3>& t, const Vec3& n) {
    const Vec3 e1 = t[1].position - t[0].position, e2 = t[2].position - t[0].position;
    const Vec2 d1 = t[1].tex_coord - t[0].tex_coord, d2 = t[2].tex_coord - t[0].tex_coord;
    Vec3 dp_du = (e1 * d2.y - e2 * d1.y) * (1.0f / (d1.x * d2.y - d2.x * d1.y));
    dp_du = dp_du - n * dp_du.dot(n);
    dp_du.normalize_mut();
    return dp_du;
}

TEST(TangentsTest, ATriangleTakesTheDirectionOfGrowingUWithTheHandednessOfItsMapping) {
    const Vec3 n(0, 0, 1);
    const struct {
        const char* what;
        std::array<Vec2, 3> uv;
        float sign;
    } cases[] = {
        {"u along x, v along y", {Vec2(0, 0), Vec2(1, 0), Vec2(0, 1)}, 1.0f},
        {"a rotated, stretched mapping",
         {Vec2(0.2f, 0.1f), Vec2(0.3f, 0.5f), Vec2(-0.4f, 0.3f)},
         1.0f},
        {"a mirrored mapping", {Vec2(0, 0), Vec2(1, 0), Vec2(0, -1)}, -1.0f},
        {"u along y", {Vec2(0, 0), Vec2(0, 2), Vec2(-1, 0)}, 1.0f},
    };
    for (const auto& c : cases) {
        const std::array<TangentCorner, 3> triangle{{{Vec3(0, 0, 0), n, c.uv[0]},
                                                     {Vec3(1, 0, 0), n, c.uv[1]},
                                                     {Vec3(0, 1, 0), n, c.uv[2]}}};
        const Vec3 expected = tangent_of_triangle(triangle, n);
        for (const CornerTangent& corner : model::import::generate_tangents(triangle)) {
            expect_near(corner.tangent, expected, 1e-6f, c.what);
            EXPECT_EQ(corner.sign, c.sign) << c.what;
        }
    }
}

TEST(TangentsTest, SharedVerticesAverageOverTheirTrianglesButNotAcrossSeams) {
    // Two triangles in z = 0 sharing the edge p0-p1, both mapped with u = 0.5 + x; v = y on the
    // first and v = y + x / 2 on the second, so that their tangents differ: (1, 0, 0) and the
    // direction of (1, −1/2, 0). Both meet p0 at 90 degrees and p1 at 45.
    const Vec3 n(0, 0, 1);
    const std::vector<Vec3> p{Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3(1, 0, 0)};
    const auto corners = [&](float seam) {
        return std::vector<TangentCorner>{
            {p[0], n, {0.5f, 0}},        {p[1], n, {0.5f, 1}},
            {p[2], n, {-0.5f, 0}},       {p[1], n, {0.5f + seam, 1}},
            {p[0], n, {0.5f + seam, 0}}, {p[3], n, {1.5f + seam, 0.5f}}};
    };
    const Vec3 first(1, 0, 0);
    Vec3 second(1, -0.5f, 0);
    second.normalize_mut();
    // A seam in u (the same on all of a triangle's corners, which leaves its tangent as it is)
    // keeps the corners apart: each keeps its triangle's tangent.
    const auto seam = model::import::generate_tangents(corners(0.25f));
    for (std::size_t c = 0; c < 6; ++c) {
        expect_near(seam[c].tangent, c < 3 ? first : second, 1e-6f,
                    "seam, corner " + std::to_string(c));
    }
    // Equal attributes make one vertex of each shared corner, whose tangent is the mean of both
    // triangles' weighted by their equal angles: their normalised sum.
    const auto welded = model::import::generate_tangents(corners(0.0f));
    Vec3 sum = first + second;
    sum.normalize_mut();
    for (const std::size_t c : {0, 1, 3, 4}) {
        expect_near(welded[c].tangent, sum, 1e-6f, "welded, corner " + std::to_string(c));
    }
    expect_near(welded[2].tangent, first, 1e-6f, "welded, unshared corner 2");
    expect_near(welded[5].tangent, second, 1e-6f, "welded, unshared corner 5");
}

TEST(TangentsTest, AllTrianglesAroundAVertexFormOneGroupWhateverTheirOrder) {
    // Six triangles around the origin, listed out of their order around it, each mapped by the
    // same curved mapping sampled at its corners, so that all their tangents differ. Every corner
    // at the centre must get the normalised sum of the six (their angles there are all 60°).
    const Vec3 n(0, 0, 1);
    const auto mapping = [](const Vec3& q) {
        return Vec2(q.x + 0.3f * q.y * q.y, q.y + 0.2f * q.x * q.x);
    };
    const auto rim = [](std::size_t i) {
        const float angle = 1.0471976f * static_cast<float>(i % 6);
        return Vec3(std::cos(angle), std::sin(angle), 0);
    };
    std::vector<TangentCorner> corners;
    Vec3 sum;
    for (const std::size_t i : {0, 3, 1, 4, 2, 5}) {
        const std::array<TangentCorner, 3> triangle{{{Vec3(0, 0, 0), n, mapping(Vec3(0, 0, 0))},
                                                     {rim(i), n, mapping(rim(i))},
                                                     {rim(i + 1), n, mapping(rim(i + 1))}}};
        corners.insert(corners.end(), triangle.begin(), triangle.end());
        sum += tangent_of_triangle(triangle, n);
    }
    sum.normalize_mut();
    const auto tangents = model::import::generate_tangents(corners);
    for (std::size_t t = 0; t < 6; ++t) {
        expect_near(tangents[3 * t].tangent, sum, 2e-6f,
                    "centre corner of triangle " + std::to_string(t));
    }
}

TEST(TangentsTest, UntrustedValuesEndInDefinedTangents) {
    const Vec3 n(0, 0, 1);
    const std::vector<std::vector<TangentCorner>> inputs{
        // Not-a-number normals (a vertex that no face reached) and infinite positions.
        {{Vec3(0, 0, 0), Vec3(NaN, NaN, NaN), {0, 0}},
         {Vec3(1, 0, 0), n, {1, 0}},
         {Vec3(0, 1, 0), n, {0, 1}}},
        {{Vec3(INF, 0, 0), n, {0, 0}}, {Vec3(1, -INF, 0), n, {1, 0}}, {Vec3(0, 1, INF), n, {0, 1}}},
        {{Vec3(NaN, 0, 0), n, {0, 0}}, {Vec3(1, 0, 0), n, {NaN, 0}}, {Vec3(0, 1, 0), n, {0, INF}}},
        // All texture coordinates (0, 0): no triangle has a tangent of its own.
        {{Vec3(0, 0, 0), n, {0, 0}}, {Vec3(1, 0, 0), n, {0, 0}}, {Vec3(0, 1, 0), n, {0, 0}}},
        // A triangle whose corners share a position.
        {{Vec3(0, 0, 0), n, {0, 0}}, {Vec3(0, 0, 0), n, {1, 0}}, {Vec3(0, 1, 0), n, {0, 1}}},
    };
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const auto first = model::import::generate_tangents(inputs[i]);
        const auto again = model::import::generate_tangents(inputs[i]);
        ASSERT_EQ(first.size(), 3u);
        for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_TRUE(first[c].sign == 1.0f || first[c].sign == -1.0f) << "input " << i;
            EXPECT_EQ(std::memcmp(&first[c], &again[c], sizeof(CornerTangent)), 0) << "input " << i;
        }
    }
    // Without texture coordinates, or with a degenerate triangle alone, nothing has a tangent and
    // every corner keeps the fallback (1, 0, 0) with sign −1.
    for (const std::size_t i : {std::size_t{3}, std::size_t{4}}) {
        for (const CornerTangent& corner : model::import::generate_tangents(inputs[i])) {
            EXPECT_EQ(corner.tangent, Vec3(1, 0, 0)) << "input " << i;
            EXPECT_EQ(corner.sign, -1.0f) << "input " << i;
        }
    }
}

TEST(TangentsTest, AVertexSharedByVeryManyTrianglesStaysLinear) {
    // A closed fan of 200,000 triangles around one vertex, all in one group there: pairwise
    // subgrouping would take 4 × 10¹⁰ comparisons.
    const std::size_t count = 200000;
    const Vec3 n(0, 0, 1);
    std::vector<TangentCorner> corners;
    const auto rim = [&](std::size_t i) {
        const float angle = 6.2831853f * static_cast<float>(i % count) / static_cast<float>(count);
        return TangentCorner{Vec3(std::cos(angle), std::sin(angle), 0), n,
                             Vec2(0.5f + 0.5f * std::cos(angle), 0.5f + 0.5f * std::sin(angle))};
    };
    for (std::size_t i = 0; i < count; ++i) {
        corners.push_back({Vec3(0, 0, 0), n, Vec2(0.5f, 0.5f)});
        corners.push_back(rim(i));
        corners.push_back(rim(i + 1));
    }
    const auto tangents = model::import::generate_tangents(corners);
    // Around the centre the mapping is the plane's own, so its tangent is (1, 0, 0).
    expect_near(tangents[0].tangent, Vec3(1, 0, 0), 1e-4f, "the centre");
}

/// A document made of one mesh of an assimp-testmodels glTF file: its buffers are read from the
/// files beside it and put into a GLB, and everything but the geometry is dropped.
std::vector<std::uint8_t> self_contained(const std::string& file, std::size_t mesh) {
    const std::filesystem::path path =
        std::filesystem::path("/usr/share/assimp/models/glTF2") / file;
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    if (path.extension() == ".glb") {
        const std::size_t length = bytes[12] | bytes[13] << 8 | bytes[14] << 16;
        json document =
            json::parse(bytes.begin() + 20, bytes.begin() + 20 + static_cast<long>(length));
        const std::vector<std::uint8_t> bin(bytes.begin() + 20 + static_cast<long>(length) + 8,
                                            bytes.end());
        document["buffers"] = {{{"byteLength", document["buffers"][0]["byteLength"]}}};
        bytes = {};
        return GltfBuilder::container(
            [&] {
                json kept = {{"asset", document["asset"]},
                             {"accessors", document["accessors"]},
                             {"bufferViews", document["bufferViews"]},
                             {"buffers", document["buffers"]},
                             {"meshes", {document["meshes"][mesh]}}};
                kept["meshes"][0]["primitives"][0].erase("material");
                std::string text = kept.dump();
                text.resize((text.size() + 3) / 4 * 4, ' ');
                return text;
            }(),
            bin);
    }
    json document = json::parse(bytes);
    std::ifstream bin_in(path.parent_path() / document["buffers"][0]["uri"].get<std::string>(),
                         std::ios::binary);
    std::vector<std::uint8_t> bin{std::istreambuf_iterator<char>(bin_in), {}};
    bin.resize((bin.size() + 3) / 4 * 4);
    json kept = {{"asset", document["asset"]},
                 {"accessors", document["accessors"]},
                 {"bufferViews", document["bufferViews"]},
                 {"buffers", {{{"byteLength", document["buffers"][0]["byteLength"]}}}},
                 {"meshes", {document["meshes"][mesh]}}};
    kept["meshes"][0]["primitives"][0].erase("material");
    std::string text = kept.dump();
    text.resize((text.size() + 3) / 4 * 4, ' ');
    return GltfBuilder::container(text, bin);
}

std::vector<float> oracle(const std::string& name) {
    std::ifstream in(std::filesystem::path(TANGENT_ORACLE_DIR) / (name + ".f32"), std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<float> values(bytes.size() / 4);
    std::memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
}

TEST(TangentsTest, RealMeshesMatchAnIndependentImplementation) {
    const struct {
        const char* file;
        std::size_t mesh;
        const char* oracle;
    } meshes[] = {
        {"ClearCoat-glTF/ClearCoatTest.gltf", 0, "clearcoat_sphere"},
        {"ClearCoat-glTF/ClearCoatTest.gltf", 18, "clearcoat_label"},
        {"BoxTexcoords-glTF/boxTexcoords.gltf", 0, "box_texcoords"},
        {"BoxTextured-glTF-Binary/BoxTextured.glb", 0, "box_textured"},
    };
    for (const auto& m : meshes) {
        const auto document = read(self_contained(m.file, m.mesh));
        const auto& primitive = document.document->primitive(0, 0);
        const auto details = [&](const char* name) {
            return AccessorDetails::from(
                *document.document, document.buffers,
                static_cast<std::size_t>(model::Document::attribute(primitive, name)));
        };
        const AccessorDetails positions = details("POSITION"), normals = details("NORMAL"),
                              uvs = details("TEXCOORD_0");
        auto indices = model::import::index_source(*document.document, document.buffers, primitive,
                                                   positions.count);
        std::vector<TangentCorner> corners;
        std::vector<std::size_t> vertex;
        while (const auto v = indices.next()) {
            vertex.push_back(*v);
            corners.push_back({positions.vec3(*v), normals.vec3(*v), uvs.vec2(*v)});
        }
        const std::vector<float> expected = oracle(m.oracle);
        ASSERT_EQ(expected.size(), 4 * corners.size()) << m.oracle;
        const auto actual = model::import::generate_tangents(corners);
        std::size_t mismatches = 0;
        for (std::size_t c = 0; c < corners.size(); ++c) {
            const Vec3 want(expected[4 * c], expected[4 * c + 1], expected[4 * c + 2]);
            const bool close = std::fabs(actual[c].tangent.x - want.x) <= 1e-5f &&
                               std::fabs(actual[c].tangent.y - want.y) <= 1e-5f &&
                               std::fabs(actual[c].tangent.z - want.z) <= 1e-5f &&
                               actual[c].sign == expected[4 * c + 3];
            if (!close && ++mismatches <= 5) {
                ADD_FAILURE() << m.oracle << " corner " << c << ": "
                              << actual[c].tangent.debug_text() << " sign " << actual[c].sign
                              << ", expected " << want.debug_text() << " sign "
                              << expected[4 * c + 3];
            }
        }
        EXPECT_EQ(mismatches, 0u) << m.oracle;

        // Per vertex, import keeps the last corner written, with the sign negated.
        const std::vector<Vec4> per_vertex = model::import::compute_tangents(
            *document.document, document.buffers, primitive, nullptr);
        for (std::size_t c = 0; c < corners.size(); ++c) {
            if (std::find(vertex.begin() + static_cast<long>(c) + 1, vertex.end(), vertex[c]) !=
                vertex.end()) {
                continue;
            }
            const Vec4& t = per_vertex[vertex[c]];
            EXPECT_EQ(t, Vec4(actual[c].tangent.x, actual[c].tangent.y, actual[c].tangent.z,
                              -actual[c].sign))
                << m.oracle << " vertex " << vertex[c];
        }
    }
}

}  // namespace
}  // namespace brisolet

namespace brisolet {
namespace {

using brisolet_math::Mat4;

/// Where node `node`'s world matrix takes point `p`.
Vec3 place(const std::vector<Mat4>& matrices, std::size_t node, const Vec3& p) {
    return (matrices.at(node) * p.into_homogeneous_position()).into_projected();
}

/// `v` rotated by the unit quaternion (x, y, z, w): v + 2w (q × v) + 2 q × (q × v).
Vec3 rotate(const std::array<float, 4>& q, const Vec3& v) {
    const Vec3 axis(q[0], q[1], q[2]);
    const Vec3 t = axis.cross(v) * 2.0f;
    return v + t * q[3] + axis.cross(t);
}

TEST(NodeMatricesTest, ChildrenComposeWithTheirParentsFromTheirFirstVisit) {
    GltfBuilder b;
    const std::array<float, 4> q{0.0f, 0.6f, 0.0f, 0.8f};
    // 0: A, translated by (1, 0, 0), parent of 1: B, translated by (0, 2, 0), parent of 2: a node
    // with translation, rotation and a non-uniform scale; 3: C, reached by no scene; 4: a node
    // with a matrix (column-major) below D = 5.
    b.append("nodes", {{"translation", {1, 0, 0}}, {"children", {1}}});
    b.append("nodes", {{"translation", {0, 2, 0}}, {"children", {2}}});
    b.append("nodes", {{"translation", {3, 0, -1}}, {"rotation", q}, {"scale", {2, 0.5, 4}}});
    b.append("nodes", {{"translation", {5, 5, 5}}});
    b.append("nodes", {{"matrix", {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1}}});
    b.append("nodes", {{"scale", {2, 2, 2}}, {"children", {4}}});
    b.append("scenes", {{"nodes", {0, 5}}});
    const auto document = read(b.glb());
    const auto matrices = model::import::get_node_matrices(*document.document);
    ASSERT_EQ(matrices.size(), 6u);
    const Vec3 p(0.5f, -1.0f, 2.0f);
    expect_near(place(matrices, 1, p), p + Vec3(1, 2, 0), 1e-6f, "B");
    const Vec3 scaled(p.x * 2, p.y * 0.5f, p.z * 4);
    expect_near(place(matrices, 2, p), rotate(q, scaled) + Vec3(3, 0, -1) + Vec3(1, 2, 0), 1e-5f,
                "translation × rotation × scale below B");
    EXPECT_EQ(matrices[3], Mat4::identity()) << "C is in no scene";
    // The matrix maps x to y and y to −x, then translates; D scales by 2 after it.
    expect_near(place(matrices, 4, p), (Vec3(-p.y, p.x, p.z) + Vec3(7, 8, 9)) * 2.0f, 1e-6f,
                "a matrix below D");

    // Scene 0 lists B alone and scene 1 A, B's parent: B keeps what scene 0 gave it.
    b.json["scenes"] = {{{"nodes", {1}}}, {{"nodes", {0}}}};
    const auto again = model::import::get_node_matrices(*read(b.glb()).document);
    EXPECT_EQ(again[1], Mat4::translation(0, 2, 0));
    EXPECT_EQ(again[0], Mat4::translation(1, 0, 0));
}

TEST(NodeMatricesTest, AChainOfAHundredThousandNodesNeedsNoDeepStack) {
    GltfBuilder b;
    json nodes = json::array();
    for (std::size_t i = 0; i + 1 < 100000; ++i) {
        nodes.push_back({{"translation", {0, 0, 1}}, {"children", {i + 1}}});
    }
    nodes.push_back({{"translation", {0, 0, 1}}});
    b.json["nodes"] = std::move(nodes);
    b.append("scenes", {{"nodes", {0}}});
    const auto matrices = model::import::get_node_matrices(*read(b.glb()).document);
    EXPECT_EQ(matrices.back(), Mat4::translation(0, 0, 100000));
}

}  // namespace
}  // namespace brisolet
