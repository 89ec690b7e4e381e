// The example models that make_models.py writes: sound GLB files, each with what it is there to
// show (a texture, a translucent material, several materials).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "example_models.hpp"
#include "glb_check.hpp"

namespace guest_examples {
namespace {

// What one example model must contain. All counts are read from the first mesh of its JSON
// document.
struct Expected {
    const char* name;
    std::size_t primitives;
    std::size_t triangles;
    const char* alpha_mode;  // of the first material
    bool textured;
    double volume;  // what GlbCheck::volume must be; 0 where it only has to be positive
};

// Each file is read and must pass check_glb. Only then are its primitives, triangles, index type,
// texture coordinates, volume and first material compared with the table.
TEST(ExampleModels, AreSoundGlbFilesWithWhatEachShows) {
    // Volumes from the shapes: a unit cube; a 14 by 14 floor seen from one unit below; a pyramid
    // of base 1 and height 1; an octahedron of half-diagonals 0.5, 0.8 and 0.5.
    const Expected models[] = {
        {"cube", 1, 12, "OPAQUE", false, 1.0},
        {"floor", 1, 2, "OPAQUE", true, 14.0 * 14.0 / 3},
        {"pyramid", 1, 6, "OPAQUE", false, 1.0 / 3},
        {"crystal", 1, 8, "BLEND", false, 4.0 / 3 * 0.5 * 0.8 * 0.5},
        {"spaceship", 3, 44, "OPAQUE", false, 0},
    };
    for (const Expected& expected : models) {
        SCOPED_TRACE(expected.name);
        const std::vector<std::uint8_t> bytes = read_example_model(expected.name);
        // An empty result means the file was missing, since read_example_model returns nothing
        // when it cannot open the file.
        ASSERT_FALSE(bytes.empty());
        const GlbCheck check = check_glb(bytes);
        EXPECT_THAT(check.problems, ::testing::IsEmpty());
        // The document is read only when the check found no problem. A failing file is reported
        // once rather than again through every field.
        if (!check.problems.empty()) {
            continue;
        }
        const nlohmann::json& document = check.document;
        // Only the first mesh is inspected, so the spaceship's three primitives must all be in
        // that mesh.
        const nlohmann::json& primitives = document["meshes"][0]["primitives"];
        EXPECT_EQ(primitives.size(), expected.primitives);
        std::size_t triangles = 0;
        for (const nlohmann::json& primitive : primitives) {
            const nlohmann::json& indices =
                document["accessors"][primitive["indices"].get<std::size_t>()];
            // Each primitive is an indexed triangle list, so triangles are the index count divided
            // by 3. For the cube, 36 indices give 12 triangles.
            triangles += indices["count"].get<std::size_t>() / 3;
            // 5123 is glTF's component type for unsigned 16-bit integers.
            EXPECT_EQ(indices["componentType"], 5123);
            EXPECT_EQ(primitive["attributes"].contains("TEXCOORD_0"), expected.textured);
        }
        EXPECT_EQ(triangles, expected.triangles);
        // Faces turned outwards (up, for the floor).
        if (expected.volume == 0) {
            EXPECT_GT(check.volume, 0);
        } else {
            EXPECT_NEAR(check.volume, expected.volume, 1e-5);
        }
        const nlohmann::json& material = document["materials"][0];
        // glTF treats a material without alphaMode as OPAQUE, so a missing field is read as that
        // default.
        EXPECT_EQ(material.value("alphaMode", "OPAQUE"), expected.alpha_mode);
        EXPECT_EQ(material["pbrMetallicRoughness"].contains("baseColorTexture"), expected.textured);
    }
}

// The check itself finds the faults it looks for, in a copy of the cube with one fault each.
TEST(GlbCheck, FindsAFaultInEveryPartOfTheFile) {
    const std::vector<std::uint8_t> cube = read_example_model("cube");
    // The unaltered cube must pass, so that each altered copy below fails only because of its one
    // fault.
    ASSERT_TRUE(check_glb(cube).problems.empty());
    const nlohmann::json document = check_glb(cube).document;
    // The JSON chunk's length is the four bytes right after the 12-byte GLB header. memcpy reads
    // them without an unaligned access.
    const std::uint32_t json_length = [&] {
        std::uint32_t length;
        std::memcpy(&length, cube.data() + 12, 4);
        return length;
    }();
    // The binary chunk's data starts after the header (12), the JSON chunk header (8), the JSON
    // itself and the binary chunk header (8). For example, a JSON length of 500 gives offset 528.
    const std::size_t binary = 12 + 8 + json_length + 8;
    // Finds where an attribute's or the indices' buffer view starts in the file, using the view's
    // byteOffset, or 0 when it has none.
    const auto view_of = [&](const char* attribute_or_indices) {
        const nlohmann::json& primitive = document["meshes"][0]["primitives"][0];
        const std::size_t accessor =
            attribute_or_indices == std::string("indices")
                ? primitive["indices"].get<std::size_t>()
                : primitive["attributes"][attribute_or_indices].get<std::size_t>();
        const std::size_t view = document["accessors"][accessor]["bufferView"];
        return binary + document["bufferViews"][view].value("byteOffset", std::size_t{0});
    };
    // The replacement is written over the found text and has the same length, so chunk lengths
    // stay right and only the intended field changes. The ASSERT returns from this lambda only.
    const auto replace_text = [](std::vector<std::uint8_t>& bytes, std::string from,
                                 std::string to) {
        const auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
        ASSERT_NE(at, bytes.end()) << from;
        std::copy(to.begin(), to.end(), at);
    };

    struct Fault {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> apply;
    };
    // Each fault breaks one thing. Byte 8 starts the total length. Setting an index's high byte
    // makes the first 16-bit index at least 4096. Swapping the low bytes of the first two indices
    // reverses the first triangle. The last two fault lambdas flip exponent bits of the first
    // normal's y and the first position's x.
    const std::vector<Fault> faults = {
        {"magic", [](auto& bytes) { bytes[0] = 'G'; }},
        {"total length", [](auto& bytes) { bytes[8] += 4; }},
        {"truncated", [](auto& bytes) { bytes.resize(bytes.size() - 4); }},
        {"JSON syntax", [&](auto& bytes) { replace_text(bytes, "\"asset\":", "\"asset\" "); }},
        {"accessor past its view",
         [&](auto& bytes) { replace_text(bytes, "\"count\":36", "\"count\":37"); }},
        {"index past the vertices", [&](auto& bytes) { bytes[view_of("indices") + 1] = 0x10; }},
        {"winding against the normals",
         [&](auto& bytes) { std::swap(bytes[view_of("indices")], bytes[view_of("indices") + 2]); }},
        {"normal not of unit length", [&](auto& bytes) { bytes[view_of("NORMAL") + 7] ^= 0x01; }},
        {"position outside its bounds",
         [&](auto& bytes) { bytes[view_of("POSITION") + 3] ^= 0x40; }},
    };
    for (const Fault& fault : faults) {
        // Every fault is applied to a fresh copy of the cube, so exactly one fault is present each
        // time.
        std::vector<std::uint8_t> bytes = cube;
        fault.apply(bytes);
        EXPECT_THAT(check_glb(bytes).problems, ::testing::Not(::testing::IsEmpty())) << fault.name;
    }
}

}  // namespace
}  // namespace guest_examples
