// Model import on lavapipe: bytes through import_model_slice, the tasks recorded and run, and the
// GPU objects read back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <random>

#include "brisolet/model/import.hpp"
#include "gltf_builder.hpp"
#include "image_encoding.hpp"
#include "model/document.hpp"
#include "model/import/reader.hpp"
#include "pipeline_test.hpp"

namespace brisolet {
namespace {

using brisolet_math::Mat4;
using model::resource::InitializationTask;
using nlohmann::json;
using shaders::gltf_opaque_frag::ty::MaterialUBO;
using shaders::gltf_opaque_frag::ty::NodeUBO;
using testing::GltfBuilder;

// Tag values that InitializationTask::tag() is compared against in these tests. Only the four task
// kinds the tests count are named, and a change in the numbering of task kinds must be mirrored
// here.
constexpr std::uint32_t BUFFER_FROM_BYTES = 0, IMAGE_WITH_MIPMAPS = 3, NODE_UNIFORM = 4,
                        MATERIAL_UNIFORM = 5;

// Copies the vector's storage byte for byte in host order. For example, a vector of two floats
// gives eight bytes. This lets uniform structs and float arrays be compared with the raw bytes a
// task carries.
template <typename T>
std::vector<std::uint8_t> bytes_of(const std::vector<T>& values) {
    std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}
// Turns one value, such as a NodeUBO or MaterialUBO, into exactly the bytes of its object
// representation, padding included, so it can be compared with a filled buffer.
template <typename T>
std::vector<std::uint8_t> bytes_of_one(const T& value) {
    return bytes_of(std::vector<T>{value});
}

/// An imported model with what its tasks uploaded. Import makes its buffers without TRANSFER_SRC,
/// so their contents are read from the tasks that fill them; that tasks fill their destinations
/// is the upload tests' concern.
struct Imported {
    // The model that initialize_resource produced once its recorded commands have run on the
    // queue.
    std::shared_ptr<model::Model> model;
    // One entry per task, in the order import_model_slice listed the tasks; tests count or compare
    // these against the tag constants above.
    std::vector<std::uint32_t> tags;
    /// The destination of every BufferFromBytes task, in task order.
    std::vector<std::shared_ptr<vk::Buffer>> uploaded_buffers;
    /// The bytes each buffer was last filled with.
    std::map<std::shared_ptr<vk::Buffer>, std::vector<std::uint8_t>> contents;

    // Returns the bytes a buffer was filled with. A buffer that no task fills records a test
    // failure and yields an empty vector instead of throwing, so the calling assertion still
    // reports a readable difference.
    const std::vector<std::uint8_t>& operator[](const std::shared_ptr<vk::Buffer>& buffer) const {
        // Static so that the returned reference stays valid after the call returns.
        static const std::vector<std::uint8_t> none;
        const auto found = contents.find(buffer);
        EXPECT_NE(found, contents.end()) << "no task fills the buffer";
        // Both branches return a reference that outlives the call, so callers may hold it across
        // further assertions.
        return found == contents.end() ? none : found->second;
    }
};

// Each test imports GLB bytes through the real pipeline and inspects the resulting model.
// PipelineTest supplies the device, queue family, command builder, submission and download helpers
// used below.
class ImportTest : public testing::PipelineTest {
  protected:
    // Every test gets a fresh pipeline-set cache, so layouts created while importing in one test
    // are not seen by the next.
    void SetUp() override { cache_ = make_cache(1); }

    // The shared empty image and default sampler that import binds into unused texture slots;
    // assertions compare descriptor writes against these exact objects.
    const model::HelperResources& helpers() const {
        return cache_->shared_resources()->helper_resources;
    }

    /// Imports `bytes`, records every task into one command buffer, runs it and waits.
    Imported import(const std::vector<std::uint8_t>& bytes) {
        // Import does its CPU work here and returns the resource together with its list of
        // initialization tasks. The tasks are inspected before initialize_resource consumes the
        // resource.
        auto resource =
            model::import::import_model_slice(device(), {family()}, *cache_, helpers(), bytes);
        EXPECT_TRUE(resource.ok()) << resource.error().to_string();
        Imported imported;
        // The tasks must be read now, because initialize_resource takes the resource by move. A
        // later task that fills the same buffer overwrites the earlier entry, so contents keeps
        // the last fill.
        for (const InitializationTask& task : resource->tasks) {
            imported.tags.push_back(task.tag());
            const auto& variant = task.variant();
            if (const auto* upload = std::get_if<model::resource::BufferFromBytes>(&variant)) {
                imported.uploaded_buffers.push_back(upload->buffer);
                imported.contents[upload->buffer] = upload->data;
            } else if (const auto* node = std::get_if<model::resource::NodeUniform>(&variant)) {
                // Uniform tasks carry a struct rather than bytes. Converting the struct here lets
                // one map answer for buffers of every kind.
                imported.contents[node->buffer] = bytes_of_one(node->ubo);
            } else if (const auto* material =
                           std::get_if<model::resource::MaterialUniform>(&variant)) {
                imported.contents[material->buffer] = bytes_of_one(material->ubo);
            }
        }
        // Records every task into the builder's command buffer. The result is unwrapped with
        // expect(), and the commands are submitted and awaited so that later downloads read
        // finished GPU data.
        auto [model, commands] =
            std::move(resource).value().initialize_resource(device(), family(), builder()).expect();
        submit_and_wait(std::move(commands));
        imported.model = std::move(model);
        return imported;
    }

    std::shared_ptr<pipeline::GraphicsPipelineSetCache> cache_;
};

// Reads the bytes as host-order floats. A trailing partial float, when the size is not a multiple
// of 4, is dropped.
std::vector<float> floats_of(const std::vector<std::uint8_t>& bytes) {
    std::vector<float> values(bytes.size() / 4);
    std::memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
}

/// A unit quad in z = 0, counter-clockwise seen from +z, with u along +x and v along +y, indexed
/// with 8-bit indices, without normals and tangents; its material samples an RGB texture of 2 × 1
/// pixels through a sampler. Node 0 (translated by (1, 0, 0)) holds the mesh and has node 1
/// (translated by (0, 2, 0)) as child; node 2 (translated by (5, 5, 5)) is in no scene.
GltfBuilder textured_quad() {
    // Accessors are numbered in the order they are added: 0 positions, 1 texture coordinates, 2
    // indices. Assertions below rely on this numbering.
    GltfBuilder b;
    // Corners counter-clockwise from the origin: (0,0), (1,0), (1,1), (0,1) in the z = 0 plane.
    const int positions = b.add_floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, "VEC3");
    const int uvs = b.add_floats({0, 0, 1, 0, 1, 1, 0, 1}, "VEC2");
    // Two triangles, 0-1-2 and 0-2-3, sharing the diagonal from corner 0 to corner 2. The indices
    // are 8-bit, so import must widen them.
    const int indices = b.add_indices(std::vector<std::uint8_t>{0, 1, 2, 0, 2, 3});
    // Two RGB pixels, (10,20,30) and (40,50,60); the upload assertion expects them expanded to
    // RGBA with alpha 255.
    const auto png = testing::encode_png({10, 20, 30, 40, 50, 60}, 2, 1, SPNG_COLOR_TYPE_TRUECOLOR);
    b.append("images", {{"bufferView", b.add_view(png)}, {"mimeType", "image/png"}});
    // Four different filter and wrap codes, so that a swapped field shows up. The sampler
    // assertions in the first test state the Vulkan values each one must become.
    b.append("samplers",
             {{"magFilter", 9728}, {"minFilter", 9984}, {"wrapS", 33071}, {"wrapT", 33648}});
    b.append("textures", {{"source", 0}, {"sampler", 0}});
    // Every factor is distinct, so that a field written to the wrong place in MaterialUBO changes
    // the compared bytes.
    b.append("materials", {{"pbrMetallicRoughness",
                            {{"baseColorTexture", {{"index", 0}}},
                             {"baseColorFactor", {0.5, 0.25, 1.0, 0.75}},
                             {"metallicFactor", 0.125},
                             {"roughnessFactor", 0.625}}},
                           {"emissiveFactor", {0.1, 0.2, 0.3}},
                           {"alphaCutoff", 0.25}});
    // The mesh's only primitive uses material 0 and has neither normals nor tangents, so import
    // must generate both.
    b.add_mesh({{"POSITION", positions}, {"TEXCOORD_0", uvs}}, indices, 0);
    b.append("nodes", {{"mesh", 0}, {"translation", {1, 0, 0}}, {"children", {1}}});
    b.append("nodes", {{"translation", {0, 2, 0}}});
    // This node is neither a scene root nor anyone's child.
    b.append("nodes", {{"translation", {5, 5, 5}}});
    b.append("scenes", {{"nodes", {0}}});
    return b;
}

TEST_F(ImportTest, AModelHoldsAndUploadsEverythingItsDocumentDescribes) {
    const GltfBuilder document = textured_quad();
    const Imported imported = import(document.glb());
    const model::Model& model = *imported.model;

    // 8-bit indices, normals, tangents, the glTF buffer; the image; three nodes; the material.
    EXPECT_EQ(imported.tags,
              (std::vector<std::uint32_t>{BUFFER_FROM_BYTES, BUFFER_FROM_BYTES, BUFFER_FROM_BYTES,
                                          BUFFER_FROM_BYTES, IMAGE_WITH_MIPMAPS, NODE_UNIFORM,
                                          NODE_UNIFORM, NODE_UNIFORM, MATERIAL_UNIFORM}));

    // converted_index_buffers is indexed by accessor; accessor 2 holds this quad's 8-bit indices.
    const auto& indices = model.converted_index_buffers.at(2);
    ASSERT_TRUE(indices);
    // Each 8-bit index becomes a little-endian 16-bit one. For example, 0,1,2 becomes the byte
    // pairs (0,0), (1,0), (2,0).
    EXPECT_EQ(imported[indices], (std::vector<std::uint8_t>{0, 0, 1, 0, 2, 0, 0, 0, 2, 0, 3, 0}));
    EXPECT_EQ(indices->usage(),
              VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    // Accessor 0 holds positions, so no converted index buffer exists at its slot.
    EXPECT_FALSE(model.converted_index_buffers[0]) << "only 8-bit index accessors are widened";

    // normal_buffers is indexed by mesh and then by primitive. The quad lies in z = 0 and winds
    // counter-clockwise seen from +z, so each of the four generated normals is (0,0,1).
    ASSERT_TRUE(model.normal_buffers.at(0).at(0));
    EXPECT_EQ(floats_of(imported[model.normal_buffers[0][0]]),
              (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
    ASSERT_TRUE(model.tangent_buffers.at(0).at(0));
    const std::vector<float> tangents = floats_of(imported[model.tangent_buffers[0][0]]);
    ASSERT_EQ(tangents.size(), 16u);
    for (std::size_t v = 0; v < 4; ++v) {
        // The tangent is the direction of growing u, (1, 0, 0). cross(n, t) = (0, 1, 0) is the
        // direction of growing v, so the texture mapping keeps orientation and its sign, stored
        // negated, is −1.
        EXPECT_EQ(std::vector<float>(tangents.begin() + 4 * v, tangents.begin() + 4 * v + 4),
                  (std::vector<float>{1, 0, 0, -1}))
            << "vertex " << v;
    }

    // The single glTF buffer is uploaded unchanged and may be bound as both an index buffer and a
    // vertex buffer.
    ASSERT_EQ(model.device_buffers.size(), 1u);
    EXPECT_EQ(imported[model.device_buffers[0]], document.bin);
    EXPECT_EQ(model.device_buffers[0]->usage(), VK_BUFFER_USAGE_INDEX_BUFFER_BIT |
                                                    VK_BUFFER_USAGE_VERTEX_BUFFER_BIT |
                                                    VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    EXPECT_EQ(model.buffer_data.at(0), document.bin) << "the CPU copy stays with the model";

    // One device image per glTF image. The 2×1 texture has floor(log2(max(2,1))) + 1 = 2 mip
    // levels.
    ASSERT_EQ(model.device_images.size(), 1u);
    const auto& texture = model.device_images[0];
    EXPECT_EQ(texture->format(), VK_FORMAT_R8G8B8A8_SRGB);
    EXPECT_EQ(texture->image()->mip_levels(), 2u);
    // Level 0 holds the two pixels widened to RGBA with opaque alpha.
    EXPECT_EQ(download_level(texture, 0),
              (std::vector<std::uint8_t>{10, 20, 30, 255, 40, 50, 60, 255}));

    // World transforms compose a node's translation with its parent's: node 1 gets (1,0,0) +
    // (0,2,0) = (1,2,0). Node 2 is reached from no scene and is expected to stay at identity
    // despite its own translation of (5,5,5).
    EXPECT_EQ(model.node_transforms,
              (std::vector<Mat4>{Mat4::translation(1, 0, 0), Mat4::translation(1, 2, 0),
                                 Mat4::identity()}));
    // One entry per node. Each entry holds one set per distinct pipeline layout, and this document
    // produces only one layout.
    ASSERT_EQ(model.node_descriptor_sets.size(), 3u);
    for (std::size_t n = 0; n < 3; ++n) {
        ASSERT_EQ(model.node_descriptor_sets[n].size(), 1u);
        // The layout is looked up in the cache with the same key for every node; the set is then
        // found by that layout's description.
        const auto layout =
            cache_->get_pipeline({false, {12, 12, 16, 8, 0}})->at(0).resources.layout;
        // shared() returns the set made for a layout description, or null when none was made for
        // it.
        const auto set = model.node_descriptor_sets[n].shared(layout->description());
        ASSERT_TRUE(set);
        // The set's first write names the node's uniform buffer. Its filled bytes must equal a
        // NodeUBO built from the node's world transform.
        EXPECT_EQ(imported[set->writes().at(0).buffer.buffer],
                  bytes_of_one(NodeUBO::new_(model.node_transforms[n])))
            << "node " << n;
    }

    ASSERT_EQ(model.material_descriptor_sets.size(), 1u);
    ASSERT_EQ(model.material_descriptor_sets[0].size(), 1u);
    const auto layout = cache_->get_pipeline({false, {12, 12, 16, 8, 0}})->at(0).resources.layout;
    const auto material = model.material_descriptor_sets[0].shared(layout->description());
    ASSERT_TRUE(material);
    const auto& writes = material->writes();
    // Eleven writes are expected: binding 0 for the material uniform, then an image and a sampler
    // for each of five texture slots (1 + 2 × 5). Slot s sits at writes 1 + 2s and 2 + 2s.
    ASSERT_EQ(writes.size(), 11u);
    // Argument order follows MaterialUBO::new_. The 0.25 is the document's alphaCutoff, and the
    // colour, metallic-roughness and emissive values are copied from the material.
    const MaterialUBO expected_ubo =
        MaterialUBO::new_(0.25f, true, false, false, false, false, {0.5f, 0.25f, 1.0f, 0.75f},
                          {0.125f, 0.625f}, 1.0f, 1.0f, {0.1f, 0.2f, 0.3f});
    EXPECT_EQ(imported[writes[0].buffer.buffer], bytes_of_one(expected_ubo));
    EXPECT_EQ(writes[1].image_view, texture);
    const VkSamplerCreateInfo& sampler = writes[2].sampler->info();
    EXPECT_EQ(sampler.magFilter, VK_FILTER_NEAREST);
    EXPECT_EQ(sampler.minFilter, VK_FILTER_LINEAR);
    EXPECT_EQ(sampler.mipmapMode, VK_SAMPLER_MIPMAP_MODE_LINEAR);
    EXPECT_EQ(sampler.addressModeU, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
    EXPECT_EQ(sampler.addressModeV, VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT);
    EXPECT_EQ(sampler.addressModeW, VK_SAMPLER_ADDRESS_MODE_REPEAT);
    EXPECT_EQ(sampler.mipLodBias, 0.0f);
    EXPECT_EQ(sampler.anisotropyEnable, VK_FALSE);
    EXPECT_EQ(sampler.maxAnisotropy, 1.0f);
    EXPECT_EQ(sampler.compareEnable, VK_FALSE);
    EXPECT_EQ(sampler.minLod, 0.0f);
    // The largest finite float as maxLod leaves every mip level reachable.
    EXPECT_EQ(sampler.maxLod, 3.4028235e38f);
    // Slots 1 to 4 have no texture in this material, so each binds the helper's empty image and
    // default sampler.
    for (std::uint32_t slot = 1; slot < 5; ++slot) {
        EXPECT_EQ(writes[1 + 2 * slot].binding, 1 + 2 * slot);
        EXPECT_EQ(writes[1 + 2 * slot].image_view, helpers().empty_image) << "slot " << slot;
        EXPECT_EQ(writes[2 + 2 * slot].sampler, helpers().default_sampler) << "slot " << slot;
    }

    // One scene yields one table, and import records no calls in any of its cells.
    EXPECT_EQ(model.scene_draw_calls.size(), 1u);
    for (const auto& cell : model.scene_draw_calls[0]) {
        EXPECT_FALSE(cell.calls);
    }
}

TEST_F(ImportTest, ATextureTakesTheFormatOfTheLastSlotThatUsesItsImage) {
    GltfBuilder b = textured_quad();
    // Appends a constant-valued RGBA PNG of the given size as a new image and returns its index;
    // the index is used directly as a texture source.
    const auto rgba = [&b](std::uint32_t width, std::uint32_t height) {
        const auto png = testing::encode_png(std::vector<std::uint8_t>(width * height * 4, 7),
                                             width, height, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
        return b.append("images", {{"bufferView", b.add_view(png)}, {"mimeType", "image/png"}});
    };
    // Images 1 to 4 of the mip-level table; image 5 is used by no material.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes{
        {256, 64}, {50, 32}, {3, 3}, {1, 1}};
    // textured_quad already holds texture 0 over image 0, so texture k refers to image k for k
    // from 1 to 4.
    for (const auto& [width, height] : sizes) {
        b.append("textures", {{"source", rgba(width, height)}});
    }
    // Image 5 is given no texture, so no material can reach it.
    rgba(2, 2);
    // Material 1: image 1 as base colour (sRGB) and image 2 as base colour and emissive.
    // Material 2: image 1 as occlusion (linear), image 3 in every slot, image 4 as normal.
    b.append("materials", {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 1}}}}},
                           {"emissiveTexture", {{"index", 2}}}});
    b.append("materials", {{"pbrMetallicRoughness", {{"metallicRoughnessTexture", {{"index", 3}}}}},
                           {"occlusionTexture", {{"index", 1}}},
                           {"normalTexture", {{"index", 4}}}});
    const Imported imported = import(b.glb());
    const model::Model& model = *imported.model;

    // Six uploads: one for material 0's slot, two for material 1 (base colour and emissive), and
    // three for material 2 (metallic-roughness, occlusion and normal): 1 + 2 + 3 = 6.
    EXPECT_EQ(std::count(imported.tags.begin(), imported.tags.end(), IMAGE_WITH_MIPMAPS), 6)
        << "one upload per textured slot";
    const auto& images = model.device_images;
    ASSERT_EQ(images.size(), 6u);
    // Image 1 is first used as base colour in material 1 and then as occlusion in material 2; the
    // later, linear use decides its format.
    EXPECT_EQ(images[1]->format(), VK_FORMAT_R8G8B8A8_UNORM) << "its last use is an occlusion";
    EXPECT_EQ(images[2]->format(), VK_FORMAT_R8G8B8A8_SRGB) << "its last use is emissive";
    EXPECT_EQ(images[5], helpers().empty_image) << "used by no material";
    // Mip counts are floor(log2 of the longer side) + 1: 256×64 gives 9, 50×32 gives 6, 3×3 gives
    // 2, and 1×1 gives 1.
    const std::vector<std::uint32_t> levels{9, 6, 2, 1};
    for (std::size_t i = 0; i < levels.size(); ++i) {
        EXPECT_EQ(images[i + 1]->image()->mip_levels(), levels[i])
            << sizes[i].first << "×" << sizes[i].second;
        EXPECT_EQ(images[i + 1]->range().levelCount, levels[i]);
    }
    // Every material binds the view that the list holds at the end.
    const auto layout = model.material_descriptor_sets[1].shared(
        cache_->get_pipeline({false, {12, 12, 16, 8, 0}})->at(0).resources.layout->description());
    ASSERT_TRUE(layout);
    // Write 1 is slot 0 (base colour), and write 9 is slot 4 (1 + 2 × 4), which is where the
    // emissive texture lands.
    EXPECT_EQ(layout->writes()[1].image_view, images[1]);
    EXPECT_EQ(layout->writes()[9].image_view, images[2]);
    const auto second = model.material_descriptor_sets[2].shared(
        cache_->get_pipeline({false, {12, 12, 16, 8, 0}})->at(0).resources.layout->description());
    // In material 2, write 7 is slot 3, where the occlusion texture over image 1 is bound.
    EXPECT_EQ(second->writes()[7].image_view, images[1]);
    // Write 4 is slot 1's sampler. Texture 3 names no sampler, so the helper's default sampler
    // takes its place.
    EXPECT_EQ(second->writes()[4].sampler, helpers().default_sampler)
        << "a texture without a sampler";
}

TEST_F(ImportTest, GeometryIsMadeOncePerPrimitiveThatLacksIt) {
    GltfBuilder b;
    const int positions = b.add_floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    const int normals = b.add_floats({0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
    const int tangents = b.add_floats({1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1}, "VEC4");
    const int indices = b.add_indices(std::vector<std::uint8_t>{0, 1, 2});
    // Primitive 0 has only positions and the 8-bit indices, so import must widen the indices and
    // generate normals and tangents for it.
    b.add_mesh({{"POSITION", positions}}, indices);
    // A second primitive shares the 8-bit indices and has normals and tangents of its own.
    b.json["meshes"][0]["primitives"].push_back(
        {{"attributes", {{"POSITION", positions}, {"NORMAL", normals}, {"TANGENT", tangents}}},
         {"indices", indices}});
    b.append("scenes", json::object());
    b.append("scenes", json::object());
    const Imported imported = import(b.glb());
    const model::Model& model = *imported.model;

    // Indices twice, normals and tangents for the first primitive only, then the glTF buffer.
    ASSERT_EQ(imported.uploaded_buffers.size(), 5u);
    // Both conversions are stored at the slot of the same accessor, so the second one replaces the
    // first.
    EXPECT_EQ(model.converted_index_buffers.at(static_cast<std::size_t>(indices)),
              imported.uploaded_buffers[1])
        << "the second conversion is kept";
    EXPECT_NE(imported.uploaded_buffers[0], imported.uploaded_buffers[1]);
    EXPECT_TRUE(model.normal_buffers[0][0]);
    EXPECT_TRUE(model.tangent_buffers[0][0]);
    EXPECT_FALSE(model.normal_buffers[0][1]);
    EXPECT_FALSE(model.tangent_buffers[0][1]);
    // The two empty scenes each get a draw-call table.
    EXPECT_EQ(model.scene_draw_calls.size(), 2u);
    // The document defines no materials, so no material sets or material uniform tasks are made.
    EXPECT_TRUE(model.material_descriptor_sets.empty());
    EXPECT_EQ(std::count(imported.tags.begin(), imported.tags.end(), MATERIAL_UNIFORM), 0);
}

TEST_F(ImportTest, NodesAndMaterialsGetOneSetPerDistinctPipelineLayout) {
    // Builds one triangle mesh and one node for each given material. It returns the number of sets
    // for node 0 and for material 0, and checks that node 0's set count equals the number of
    // pipeline layouts the model reports.
    const auto material_modes = [this](std::vector<json> materials) {
        GltfBuilder b;
        const int positions = b.add_floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
        for (std::size_t m = 0; m < materials.size(); ++m) {
            b.append("materials", materials[m]);
            b.add_mesh({{"POSITION", positions}}, std::nullopt, static_cast<int>(m));
            b.append("nodes", {{"mesh", m}});
        }
        const Imported imported = import(b.glb());
        // Every node gets one set per layout that get_pipelines_layouts lists for the document.
        EXPECT_EQ(model::Model::get_pipelines_layouts(*imported.model->document, *cache_).size(),
                  imported.model->node_descriptor_sets.at(0).size());
        return std::make_pair(imported.model->node_descriptor_sets.at(0).size(),
                              imported.model->material_descriptor_sets.at(0).size());
    };
    // Opaque and masked materials, single- and double-sided, share one layout description.
    EXPECT_EQ(material_modes({json::object(), {{"alphaMode", "MASK"}}, {{"doubleSided", true}}}),
              std::make_pair(std::size_t{1}, std::size_t{1}));
    // Blending adds the composite layout with its set 4.
    EXPECT_EQ(material_modes({json::object(), {{"alphaMode", "BLEND"}}}),
              std::make_pair(std::size_t{2}, std::size_t{2}));
}

// Each real sample file must import, and every glTF buffer must be matched by one device buffer.
TEST_F(ImportTest, RealFilesImportAndUpload) {
    for (const char* file : {"BoxTextured-glTF-Binary/BoxTextured.glb",
                             "2CylinderEngine-glTF-Binary/2CylinderEngine.glb",
                             "BoxBadNormals-glTF-Binary/BoxBadNormals.glb",
                             "BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb"}) {
        // These files come from the system's assimp test-model package; a missing file fails the
        // test for that file.
        std::ifstream in(std::filesystem::path("/usr/share/assimp/models/glTF2") / file,
                         std::ios::binary);
        ASSERT_TRUE(in) << file;
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        const Imported imported = import(bytes);
        EXPECT_EQ(imported.model->device_buffers.size(), imported.model->buffer_data.size())
            << file;
    }
}

/// One random damage to a GLB: bytes flipped, a 32-bit field overwritten with an extreme value,
/// the data cut short, or its two chunks swapped.
std::vector<std::uint8_t> damaged(std::vector<std::uint8_t> bytes, std::mt19937& random) {
    // Draws uniformly from 0 to n − 1. n must be positive, because n − 1 would wrap for zero.
    const auto below = [&random](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    switch (below(4)) {
        case 0:
            // Flips between one and eight single bits at random positions.
            for (std::size_t flips = 1 + below(8); flips > 0; --flips) {
                bytes[below(bytes.size())] ^= static_cast<std::uint8_t>(1u << below(8));
            }
            break;
        case 1: {
            // Extreme values for length, count and index fields. The last one is random.
            const std::uint32_t extremes[] = {
                0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, static_cast<std::uint32_t>(random())};
            const std::uint32_t value = extremes[below(std::size(extremes))];
            // Writes at a multiple of 4 from the start, so the value lines up with the GLB's
            // 32-bit header and chunk fields.
            std::memcpy(bytes.data() + below(bytes.size() / 4) * 4, &value, 4);
            break;
        }
        case 2:
            // Cuts the data to a length from 0 to size − 1, which may remove the whole header.
            bytes.resize(below(bytes.size()));
            break;
        // Reorders the data as header, BIN chunk, JSON chunk. The JSON chunk starts at byte 12
        // with its length at bytes 12 to 15. For example, a JSON length of 100 puts the chunk at
        // bytes 12 to 119 and the BIN chunk at 120. The total size, and so the header's length
        // field, is unchanged.
        default: {
            std::uint32_t json_length;
            std::memcpy(&json_length, bytes.data() + 12, 4);
            const auto json_end = bytes.begin() + 20 + json_length;
            std::vector<std::uint8_t> swapped(bytes.begin(), bytes.begin() + 12);
            swapped.insert(swapped.end(), json_end, bytes.end());
            swapped.insert(swapped.end(), bytes.begin() + 12, json_end);
            bytes = std::move(swapped);
        }
    }
    return bytes;
}

/// Whether import would end the program on `document` in one of its own stops (a primitive
/// without positions, a buffer that no primitive draws from). Errs towards yes: only buffers of
/// positions and indices count as used.
bool import_stops_on(const model::Document& document) {
    // One flag per glTF buffer; a buffer becomes used when a position or index accessor reads from
    // it.
    std::vector<bool> used(document.gltf.buffers.size());
    const auto use = [&](int accessor) {
        // An accessor without a buffer view (bufferView below 0) marks no buffer.
        const int view = document.accessor(static_cast<std::size_t>(accessor)).bufferView;
        if (view >= 0) {
            used[static_cast<std::size_t>(
                document.gltf.bufferViews[static_cast<std::size_t>(view)].buffer)] = true;
        }
    };
    for (const auto& mesh : document.gltf.meshes) {
        for (const auto& primitive : mesh.primitives) {
            const int positions = model::Document::attribute(primitive, "POSITION");
            if (positions < 0) {
                // A primitive without positions makes import exit with "No positions accessor
                // found.", as the death test shows.
                return true;
            }
            use(positions);
            if (primitive.indices >= 0) {
                use(primitive.indices);
            }
        }
    }
    // Any unused buffer predicts an exit. A document with no buffers gives false.
    return std::find(used.begin(), used.end(), false) != used.end();
}

TEST_F(ImportTest, DamagedModelsImportOrAreRefusedInOrder) {
    std::ifstream in("/usr/share/assimp/models/glTF2/BoxTextured-glTF-Binary/BoxTextured.glb",
                     std::ios::binary);
    const std::vector<std::vector<std::uint8_t>> originals{
        textured_quad().glb(), {std::istreambuf_iterator<char>(in), {}}};
    ASSERT_GT(originals[1].size(), 20u);
    // A fixed seed makes every run try the same 3000 damages, so a failure can be reproduced.
    std::mt19937 random(14);
    std::size_t imported = 0;
    for (int i = 0; i < 3000; ++i) {
        const auto bytes = damaged(originals[static_cast<std::size_t>(i) % 2], random);
        // The reader stage on its own: any refusal must be of the GLTF_ERROR kind rather than
        // anything else.
        auto read = model::import::read_gltf_document(bytes);
        if (!read) {
            EXPECT_EQ(read.error().kind(), model::import::GLTF_ERROR);
            continue;
        }
        // Documents that would end the process are skipped, since an exit would end the whole test
        // binary.
        if (import_stops_on(*read->document)) {
            continue;
        }
        auto resource =
            model::import::import_model_slice(device(), {family()}, *cache_, helpers(), bytes);
        // Import may still refuse what the reader accepted, but only with a GLTF_ERROR.
        if (!resource) {
            EXPECT_EQ(resource.error().kind(), model::import::GLTF_ERROR)
                << resource.error().to_string();
            continue;
        }
        auto [model, commands] =
            std::move(resource).value().initialize_resource(device(), family(), builder()).expect();
        submit_and_wait(std::move(commands));
        // Counts damaged documents that went through to the GPU and completed.
        ++imported;
    }
    EXPECT_GT(imported, 0u) << "no damage is mild enough to import: the mutations miss the point";
}

using ImportDeathTest = ImportTest;

TEST_F(ImportDeathTest, DocumentsTheModelCannotUseStop) {
    // The threadsafe style re-executes the test binary for each death statement instead of forking
    // a process that already holds the fixture's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A document with an image but no mesh. Its only buffer is drawn from by no primitive, so
    // import exits.
    GltfBuilder images_only;
    images_only.append("images", {{"bufferView", images_only.add_view(testing::encode_png(
                                                     {1, 2, 3}, 1, 1, SPNG_COLOR_TYPE_TRUECOLOR))},
                                  {"mimeType", "image/png"}});
    EXPECT_EXIT(import(images_only.glb()), ::testing::ExitedWithCode(1),
                "^Buffers with such usage are not yet implememented.\n$");

    // A primitive that has normals and tangents but no POSITION attribute.
    GltfBuilder no_positions;
    no_positions.add_mesh(
        {{"NORMAL", no_positions.add_floats({0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3")},
         {"TANGENT", no_positions.add_floats(std::vector<float>(12, 1), "VEC4")}});
    EXPECT_EXIT(import(no_positions.glb()), ::testing::ExitedWithCode(1),
                "^No positions accessor found.\n$");
}

}  // namespace
}  // namespace brisolet
