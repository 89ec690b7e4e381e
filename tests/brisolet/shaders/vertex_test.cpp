// Strides of glTF primitives, the vertex input they become, and the vertex count of a
// non-indexed draw.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "brisolet/vertex.hpp"
#include "model/document.hpp"

namespace {

using brisolet::vertex::GltfVertexBufferDefinition;
using brisolet::vertex::VertexAttributePropertiesSet;

/// A document with one mesh of one primitive. Each attribute gets an accessor; `view_strides`
/// holds the byteStride of each attribute's view (0: the view sets none; none: the accessor has no
/// view).
struct PrimitiveFixture {
    // document must be declared before model, because model binds to document.gltf during member
    // initialisation.
    brisolet::model::Document document;
    tinygltf::Model& model = document.gltf;
    tinygltf::Primitive primitive;

    // Each attribute gets one accessor. A present stride also adds a view on buffer 0 with that
    // byteStride, while a missing stride leaves the accessor without a view. Accessors are
    // appended in std::map key order.
    PrimitiveFixture(const std::map<std::string, std::optional<size_t>>& view_strides) {
        for (const auto& [attribute, stride] : view_strides) {
            tinygltf::Accessor accessor;
            if (stride) {
                tinygltf::BufferView view;
                view.buffer = 0;
                view.byteStride = *stride;
                // The index is taken before push_back, so it names the view about to be appended.
                accessor.bufferView = static_cast<int>(model.bufferViews.size());
                model.bufferViews.push_back(view);
            }
            primitive.attributes[attribute] = static_cast<int>(model.accessors.size());
            model.accessors.push_back(accessor);
        }
    }

    // Working on a copy of the document leaves the fixture unchanged, so tests may still edit
    // primitive or model afterwards. The query is for mesh 0, primitive 0.
    std::optional<VertexAttributePropertiesSet> strides() const {
        brisolet::model::Document copy = document;
        copy.gltf.meshes = {tinygltf::Mesh{}};
        copy.gltf.meshes[0].primitives = {primitive};
        return VertexAttributePropertiesSet::from(copy, 0, 0);
    }
};

// Expected strides come in the order POSITION, NORMAL, TANGENT, TEXCOORD_0, COLOR_0. A byteStride
// of 0, or no view at all, gives the tight size (12, 12, 16, 8, 16). An absent NORMAL or TANGENT
// still gets its tight size, while an absent TEXCOORD_0 or COLOR_0 gets 0.
TEST(VertexAttributePropertiesSetTest, StridesOfPrimitives) {
    struct Case {
        const char* what;
        std::map<std::string, std::optional<size_t>> view_strides;
        VertexAttributePropertiesSet expected;
    };
    const std::vector<Case> cases{
        {"all five interleaved in one 64-byte view",
         {{"POSITION", 64}, {"NORMAL", 64}, {"TANGENT", 64}, {"TEXCOORD_0", 64}, {"COLOR_0", 64}},
         {64, 64, 64, 64, 64}},
        {"all five tightly packed",
         {{"POSITION", 0}, {"NORMAL", 0}, {"TANGENT", 0}, {"TEXCOORD_0", 0}, {"COLOR_0", 0}},
         {12, 12, 16, 8, 16}},
        {"position only, view without byteStride", {{"POSITION", 0}}, {12, 12, 16, 0, 0}},
        {"position only, view with byteStride", {{"POSITION", 20}}, {20, 12, 16, 0, 0}},
        {"accessors without a view",
         {{"POSITION", std::nullopt}, {"COLOR_0", std::nullopt}},
         {12, 12, 16, 0, 16}},
        {"only set 0 of texture coordinates and colours counts",
         {{"POSITION", 0}, {"TEXCOORD_1", 32}, {"COLOR_1", 32}},
         {12, 12, 16, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PrimitiveFixture(c.view_strides).strides(), c.expected) << c.what;
    }
}

TEST(VertexAttributePropertiesSetTest, PrimitivesThatCannotBeDrawnHaveNone) {
    EXPECT_FALSE(PrimitiveFixture({{"NORMAL", 0}, {"TEXCOORD_0", 0}}).strides()) << "no POSITION";

    PrimitiveFixture dangling_accessor({{"POSITION", 0}, {"NORMAL", 0}});
    // Index 7 points past the two accessors the fixture made.
    dangling_accessor.primitive.attributes["NORMAL"] = 7;
    EXPECT_FALSE(dangling_accessor.strides());

    PrimitiveFixture dangling_view({{"POSITION", 0}});
    // View 3 points past the single view the fixture made.
    dangling_view.model.accessors[0].bufferView = 3;
    EXPECT_FALSE(dangling_view.strides());
}

TEST(VertexAttributePropertiesSetTest, ComparesAndHashesOverAllFiveStrides) {
    const VertexAttributePropertiesSet base{64, 64, 64, 64, 64};
    // Using the type as an unordered_set key needs both a std::hash specialisation and operator==.
    std::unordered_set<VertexAttributePropertiesSet> keys{base};
    for (int k = 0; k < 5; ++k) {
        VertexAttributePropertiesSet other = base;
        auto strides = other.strides();
        strides[k] = 0;
        // The array from strides() is rebuilt into a set with one entry zeroed.
        other = {strides[0], strides[1], strides[2], strides[3], strides[4]};
        EXPECT_NE(other, base) << "stride " << k;
        keys.insert(other);
    }
    // Six distinct keys mean that each of the five strides takes part in equality.
    EXPECT_EQ(keys.size(), 6u);
    EXPECT_EQ(keys.count(VertexAttributePropertiesSet{64, 64, 64, 64, 64}), 1u);
}

TEST(GltfVertexBufferDefinitionTest, VertexInputHasOneBindingPerAttribute) {
    // The zero stride for TEXCOORD_0 is passed through to its binding unchanged.
    const GltfVertexBufferDefinition definition{{20, 12, 64, 0, 16}};
    const auto input = definition.vertex_input();
    const std::array<uint32_t, 5> strides{20, 12, 64, 0, 16};
    const std::array<VkFormat, 5> formats{VK_FORMAT_R32G32B32_SFLOAT, VK_FORMAT_R32G32B32_SFLOAT,
                                          VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32G32_SFLOAT,
                                          VK_FORMAT_R32G32B32A32_SFLOAT};
    // Attribute k uses binding k at offset 0 with a per-vertex rate. The formats are vec3, vec3,
    // vec4, vec2, vec4.
    for (uint32_t k = 0; k < 5; ++k) {
        EXPECT_EQ(input.bindings[k].binding, k);
        EXPECT_EQ(input.bindings[k].stride, strides[k]);
        EXPECT_EQ(input.bindings[k].inputRate, VK_VERTEX_INPUT_RATE_VERTEX);
        EXPECT_EQ(input.attributes[k].location, k);
        EXPECT_EQ(input.attributes[k].binding, k);
        EXPECT_EQ(input.attributes[k].offset, 0u);
        EXPECT_EQ(input.attributes[k].format, formats[k]);
    }
}

// Bindings of stride 0 are skipped. Each remaining buffer size is divided, rounding down, by its
// attribute's element size, and the smallest quotient wins. In the interleaved case, 36·12 bytes
// at stride 64 still gives 36. Sizes beyond the fifth are ignored, missing sizes impose no limit,
// and an empty list gives 0.
TEST(GltfVertexBufferDefinitionTest, VertexCountIsTheSmallestQuotientOverStridedBindings) {
    struct Case {
        const char* what;
        VertexAttributePropertiesSet strides;
        std::vector<VkDeviceSize> sizes;
        uint32_t expected;
    };
    const std::vector<Case> cases{
        {"36 vertices, zero buffer for TEXCOORD_0 and COLOR_0",
         {12, 12, 16, 0, 0},
         {36 * 12, 36 * 12, 36 * 16, 64, 64},
         36},
        {"a short normal buffer limits the count",
         {12, 12, 16, 0, 0},
         {36 * 12, 30 * 12, 36 * 16, 64, 64},
         30},
        {"a present COLOR_0 limits the count",
         {12, 12, 16, 8, 16},
         {36 * 12, 36 * 12, 36 * 16, 36 * 8, 10 * 16},
         10},
        {"quotients round down", {12, 12, 16, 0, 0}, {36 * 12 + 11, 40 * 12, 40 * 16, 64, 64}, 36},
        {"interleaved slices of count × element size",
         {64, 64, 64, 64, 64},
         {36 * 12, 36 * 12, 36 * 16, 36 * 8, 36 * 16},
         36},
        {"fewer than five buffers", {12, 12, 16, 0, 0}, {5 * 12, 9 * 12}, 5},
        {"buffers past the fifth are not looked at",
         {12, 12, 16, 0, 0},
         {9 * 12, 9 * 12, 9 * 16, 0, 0, 0},
         9},
        {"nothing limits the count", {12, 12, 16, 0, 0}, {}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GltfVertexBufferDefinition{c.strides}.vertex_count(c.sizes), c.expected)
            << c.what;
    }
}

}  // namespace
