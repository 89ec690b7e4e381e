// The compiled programs against what the host expects of them: module version and entry point,
// the descriptor interface of their layout descriptions, the uniform block offsets of the host
// records, and the interpolated values between the stages.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "brisolet/shaders.hpp"
#include "brisolet/uniforms.hpp"
#include "brisolet/vertex.hpp"
#include "spirv_reflection.hpp"

namespace {

using namespace brisolet::shaders;
namespace vk = brisolet::vk;
using namespace brisolet::shaders::gltf_opaque_frag::ty;
namespace sv = brisolet::test_support::spirv;

// One compiled program and what the tests hold it to: its entry model and, for fragment programs,
// the expected output names by location.
struct Program {
    const char* name;
    std::span<const uint32_t> (*words)();
    ProgramLayout layout;
    uint32_t execution_model;
    /// Output locations of a fragment program, with their names.
    std::vector<std::pair<uint32_t, std::string>> outputs;
};

// Lets googletest print a test parameter as its program name.
void PrintTo(const Program& program, std::ostream* os) {
    *os << program.name;
}

const std::vector<Program>& programs() {
    // Built once on first use; these five programs are the parameters of every SpirvTest.
    static const std::vector<Program> all{
        {"gltf_vert", gltf_vert::spirv, gltf_vert::Layout, sv::model::Vertex, {}},
        {"gltf_opaque_frag",
         gltf_opaque_frag::spirv,
         gltf_opaque_frag::Layout,
         sv::model::Fragment,
         {{0, "out_color"}}},
        {"gltf_mask_frag",
         gltf_mask_frag::spirv,
         gltf_mask_frag::Layout,
         sv::model::Fragment,
         {{0, "out_color"}}},
        {"gltf_blend_preprocess_frag",
         gltf_blend_preprocess_frag::spirv,
         gltf_blend_preprocess_frag::Layout,
         sv::model::Fragment,
         {{0, "out_accumulation_src"}, {1, "out_revealage_src"}}},
        {"gltf_blend_finalize_frag",
         gltf_blend_finalize_frag::spirv,
         gltf_blend_finalize_frag::Layout,
         sv::model::Fragment,
         {{0, "out_color"}}},
    };
    return all;
}

class SpirvTest : public testing::TestWithParam<Program> {
  protected:
    const Program& program() const { return GetParam(); }
    // Parsed again for each test when the fixture is built, so a malformed module throws before
    // any check runs.
    sv::Module module{GetParam().words()};

    /// Module-scope variables of one storage class decorated with `which`, keyed by its value.
    std::map<uint32_t, sv::Variable> decorated(uint32_t storage_class, uint32_t which) const {
        // Keyed by decoration value, so two variables at one location collapse into one entry, and
        // the size check in the location test then fails.
        std::map<uint32_t, sv::Variable> found;
        for (const sv::Variable& v : module.variables) {
            if (v.storage_class == storage_class) {
                if (auto value = module.decoration(v.id, which)) {
                    found[*value] = v;
                }
            }
        }
        return found;
    }
};

TEST_P(SpirvTest, IsVersion10WithOneMainEntryPointOfItsStage) {
    // Version 1.0: the major version sits in bits 16–23 and the minor version in bits 8–15.
    EXPECT_EQ(module.version, 0x00010000u);
    ASSERT_EQ(module.entry_points.size(), 1u);
    const sv::EntryPoint& entry = module.entry_points[0];
    EXPECT_EQ(entry.name, "main");
    EXPECT_EQ(entry.execution_model, program().execution_model);
    EXPECT_EQ(program().layout.stage(), program().execution_model == sv::model::Vertex
                                            ? VK_SHADER_STAGE_VERTEX_BIT
                                            : VK_SHADER_STAGE_FRAGMENT_BIT);
    if (program().execution_model == sv::model::Fragment) {
        // Fragment programs must request an upper-left fragment origin.
        const auto& modes = module.execution_modes[entry.function];
        EXPECT_NE(std::find(modes.begin(), modes.end(), sv::EXECUTION_MODE_ORIGIN_UPPER_LEFT),
                  modes.end());
    }
    // Only five-set layouts include the attachment set 4, and exactly those programs must declare
    // the input-attachment capability; a four-set program that declares it fails.
    const bool reads_attachments = program().layout.num_sets() == 5;
    const auto& caps = module.capabilities;
    EXPECT_EQ(std::find(caps.begin(), caps.end(), sv::CAPABILITY_INPUT_ATTACHMENT) != caps.end(),
              reads_attachments);
}

TEST_P(SpirvTest, ComputesInFullPrecision32BitFloats) {
    // No RelaxedPrecision on any id or struct member, and every float type must be 32 bits wide.
    for (const auto& [id, decorations] : module.decorations) {
        EXPECT_FALSE(decorations.count(sv::decoration::RelaxedPrecision)) << module.name(id);
    }
    for (const auto& [key, decorations] : module.member_decorations) {
        EXPECT_FALSE(decorations.count(sv::decoration::RelaxedPrecision));
    }
    for (const auto& [id, declaration] : module.types) {
        if (declaration[0] == sv::op::TypeFloat) {
            EXPECT_EQ(declaration[1], 32u);
        }
    }
}

// Every binding the program declares is the one its layout description reports, and the
// description reports nothing the program does not declare.
TEST_P(SpirvTest, DeclaresExactlyTheBindingsOfItsLayout) {
    // Each binding as the layout describes it, with what an image binding expects of its view.
    using Declared =
        std::pair<vk::DescriptorBindingDescription, std::optional<DescriptorImageDesc>>;
    // Declared descriptors keyed by (set, binding), rebuilt from the module in the form the layout
    // reports, so the two compare with ==.
    std::map<std::pair<uint32_t, uint32_t>, Declared> declared;
    std::map<std::pair<uint32_t, uint32_t>, std::string> declared_names;
    for (const sv::Variable& v : module.variables) {
        const auto set = module.decoration(v.id, sv::decoration::DescriptorSet);
        const auto binding = module.decoration(v.id, sv::decoration::Binding);
        // Inputs, outputs and push constants have no set and binding, and are skipped.
        if (!set || !binding) {
            continue;
        }
        const std::vector<uint32_t>& type = module.type(v.type);
        vk::DescriptorBindingDescription desc;
        std::optional<DescriptorImageDesc> expected_image;
        desc.stages = program().layout.stage();
        // A uniform buffer needs Uniform storage and a Block-decorated struct; a uniform struct
        // without Block falls to the failure branch.
        if (v.storage_class == sv::storage::Uniform && type[0] == sv::op::TypeStruct &&
            module.has_decoration(v.type, sv::decoration::Block)) {
            desc.type = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        } else if (v.storage_class == sv::storage::UniformConstant &&
                   type[0] == sv::op::TypeSampler) {
            desc.type = VK_DESCRIPTOR_TYPE_SAMPLER;
        } else if (v.storage_class == sv::storage::UniformConstant &&
                   type[0] == sv::op::TypeImage) {
            desc.type = type[2] == sv::DIM_SUBPASS_DATA ? VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT
                                                        : VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
            DescriptorImageDesc image;
            // Both 2D and subpass images expect a 2D view; any other dim gets
            // VK_IMAGE_VIEW_TYPE_MAX_ENUM, a value that neither listed dim maps to.
            image.view_type = (type[2] == sv::DIM_2D || type[2] == sv::DIM_SUBPASS_DATA)
                                  ? VK_IMAGE_VIEW_TYPE_2D
                                  : VK_IMAGE_VIEW_TYPE_MAX_ENUM;
            // Image operands 4 and 5 are arrayed and multisampled, and operand 1 is the sampled
            // type.
            image.arrayed = type[4] != 0;
            image.multisampled = type[5] != 0;
            image.float_sampled = module.type(type[1])[0] == sv::op::TypeFloat;
            expected_image = image;
            if (desc.type == VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT) {
                // Input attachment index k of the subpass is binding k of set 4.
                EXPECT_EQ(module.decoration(v.id, sv::decoration::InputAttachmentIndex), *binding);
            }
        } else {
            // Any storage class or type outside the three kinds above fails the test and is not
            // compared.
            ADD_FAILURE() << "unexpected descriptor " << module.name(v.id);
            continue;
        }
        // emplace returns false and keeps the first entry when the key already exists, so a
        // duplicate fails here.
        EXPECT_TRUE(
            declared.emplace(std::pair{*set, *binding}, Declared{desc, expected_image}).second)
            << "set " << *set << " binding " << *binding << " declared twice";
        declared_names[{*set, *binding}] = module.name(v.id);
    }

    const auto& program_layout = program().layout;
    const vk::PipelineLayoutDescription layout = program_layout.description();
    std::size_t described = 0;
    // Bindings are visited by index from 0, so each set's descriptions are taken as dense; every
    // one must be declared and must match, image details included.
    for (uint32_t set = 0; set < layout.sets.size(); ++set) {
        for (uint32_t binding = 0; binding < layout.sets[set].bindings.size(); ++binding) {
            const auto expected = program_layout.descriptor(set, binding);
            ASSERT_TRUE(expected.has_value());
            ++described;
            const auto found = declared.find({set, binding});
            ASSERT_NE(found, declared.end()) << "set " << set << " binding " << binding;
            EXPECT_EQ(found->second.first, *expected) << declared_names[{set, binding}];
            EXPECT_EQ(found->second.second, program_layout.image(set, binding))
                << declared_names[{set, binding}];
        }
    }
    // Every described binding was found in declared under a distinct key, so equal sizes mean the
    // module declares nothing beyond the layout.
    EXPECT_EQ(declared.size(), described);

    // Expected names at fixed places, checked for every program; operator[] inserts an empty name
    // at a place the program lacks, and the comparison then fails.
    const std::map<std::pair<uint32_t, uint32_t>, std::string> names_of_table{
        {{0, 0}, "scene"},
        {{3, 1}, "base_color_texture"},
        {{3, 2}, "base_color_sampler"},
        {{3, 3}, "metallic_roughness_texture"},
        {{3, 4}, "metallic_roughness_sampler"},
        {{3, 5}, "normal_texture"},
        {{3, 6}, "normal_sampler"},
        {{3, 7}, "occlusion_texture"},
        {{3, 8}, "occlusion_sampler"},
        {{3, 9}, "emissive_texture"},
        {{3, 10}, "emissive_sampler"},
    };
    for (const auto& [where, name] : names_of_table) {
        EXPECT_EQ(declared_names[where], name);
    }
    // Only five-set layouts are checked for attachment names in set 4.
    if (layout.sets.size() == 5) {
        EXPECT_EQ((declared_names[{4, 0}]), "attachment_accumulation");
        EXPECT_EQ((declared_names[{4, 1}]), "attachment_revealage");
    }
}

// One expected block member: its name, its byte offset in the host record, and its type as
// type_name spells it.
struct Member {
    std::string name;
    std::size_t offset;
    std::string type;
};

// The std140 offsets the programs use are the offsets of the host records, member by member.
TEST_P(SpirvTest, UniformBlocksHaveTheOffsetsOfTheHostRecords) {
    // The expected offsets are taken with offsetof from the host records, so a host field placed
    // differently from the program's std140 offset fails here.
    const std::map<std::string, std::vector<Member>> blocks{
        {"SceneUBO",
         {{"time_elapsed", offsetof(SceneUBO, time_elapsed), "float"},
          {"dimensions", offsetof(SceneUBO, dimensions), "vec2"},
          {"camera_position", offsetof(SceneUBO, camera_position), "vec3"},
          {"view", offsetof(SceneUBO, view), "mat4"},
          {"projection", offsetof(SceneUBO, projection), "mat4"}}},
        {"InstanceUBO", {{"model", offsetof(InstanceUBO, model), "mat4"}}},
        {"NodeUBO", {{"matrix", offsetof(NodeUBO, matrix), "mat4"}}},
        {"MaterialUBO",
         {{"alpha_cutoff", offsetof(MaterialUBO, alpha_cutoff), "float"},
          {"base_color_texture_provided", offsetof(MaterialUBO, base_color_texture_provided),
           "uint"},
          {"base_color_factor", offsetof(MaterialUBO, base_color_factor), "vec4"},
          {"metallic_roughness_texture_provided",
           offsetof(MaterialUBO, metallic_roughness_texture_provided), "uint"},
          {"metallic_roughness_factor", offsetof(MaterialUBO, metallic_roughness_factor), "vec2"},
          {"normal_texture_provided", offsetof(MaterialUBO, normal_texture_provided), "uint"},
          {"normal_texture_scale", offsetof(MaterialUBO, normal_texture_scale), "float"},
          {"occlusion_texture_provided", offsetof(MaterialUBO, occlusion_texture_provided), "uint"},
          {"occlusion_strength", offsetof(MaterialUBO, occlusion_strength), "float"},
          {"emissive_texture_provided", offsetof(MaterialUBO, emissive_texture_provided), "uint"},
          {"emissive_factor", offsetof(MaterialUBO, emissive_factor), "vec3"}}},
        {"PushConstants",
         {{"vertex_color_provided", offsetof(PushConstants, vertex_color_provided), "uint"}}},
    };
    // The set and binding of each uniform block; push constants have neither and are left out.
    const std::map<std::string, std::pair<uint32_t, uint32_t>> places{{"SceneUBO", {0, 0}},
                                                                      {"InstanceUBO", {1, 0}},
                                                                      {"NodeUBO", {2, 0}},
                                                                      {"MaterialUBO", {3, 0}}};

    // Blocks are found by the name of the struct their variable points to; a second variable of
    // the same struct type would replace the first.
    std::map<std::string, const sv::Variable*> by_block;
    for (const sv::Variable& v : module.variables) {
        if (v.storage_class == sv::storage::Uniform ||
            v.storage_class == sv::storage::PushConstant) {
            by_block[module.type_name(v.type)] = &v;
        }
    }
    for (const auto& [block, members] : blocks) {
        SCOPED_TRACE(block);
        ASSERT_TRUE(by_block.count(block));
        const sv::Variable& v = *by_block[block];
        // PushConstants must live in push-constant storage, and every other block in Uniform
        // storage at its fixed place.
        if (block == "PushConstants") {
            EXPECT_EQ(v.storage_class, sv::storage::PushConstant);
        } else {
            EXPECT_EQ(v.storage_class, sv::storage::Uniform);
            EXPECT_EQ(module.decoration(v.id, sv::decoration::DescriptorSet),
                      places.at(block).first);
            EXPECT_EQ(module.decoration(v.id, sv::decoration::Binding), places.at(block).second);
        }
        const std::vector<uint32_t>& type = module.type(v.type);
        // Index 0 of a type declaration is the opcode, so size − 1 is the member count;
        // InstanceUBO's struct is {TypeStruct, mat4 id}, size 2, one member.
        ASSERT_EQ(type.size() - 1, members.size());
        for (uint32_t m = 0; m < members.size(); ++m) {
            SCOPED_TRACE(members[m].name);
            // operator[] inserts an empty name for an unnamed member, which then fails the
            // comparison.
            EXPECT_EQ((module.member_names[{v.type, m}]), members[m].name);
            EXPECT_EQ(module.type_name(type[1 + m]), members[m].type);
            // An optional compared with size_t: an absent Offset compares unequal, so it fails.
            EXPECT_EQ(module.member_decoration(v.type, m, sv::decoration::Offset),
                      members[m].offset);
            if (members[m].type == "mat4") {
                EXPECT_EQ(module.member_decoration(v.type, m, sv::decoration::MatrixStride), 16u);
                // ColMajor has no literal, so its presence shows as an optional holding 0, which
                // EXPECT_TRUE accepts.
                EXPECT_TRUE(module.member_decoration(v.type, m, sv::decoration::ColMajor));
            }
        }
    }
}

/// Format of a vertex attribute as the GLSL type that reads it.
std::string glsl_type_of(VkFormat format) {
    // Formats other than the three float vectors map to other, which matches no GLSL type name
    // that type_name gives for these variables.
    switch (format) {
        case VK_FORMAT_R32G32_SFLOAT:
            return "vec2";
        case VK_FORMAT_R32G32B32_SFLOAT:
            return "vec3";
        case VK_FORMAT_R32G32B32A32_SFLOAT:
            return "vec4";
        default:
            return "other";
    }
}

// Vertex inputs follow the vertex-input description; the values between the stages agree by
// location, name and type and are interpolated perspective-correctly; fragment outputs are vec4.
TEST_P(SpirvTest, LocationsMatchTheVertexLayoutAndTheOtherStage) {
    // Values passed from the vertex stage to the fragment stage, listed in location order 0 to 4.
    const std::vector<std::pair<std::string, std::string>> interpolated{
        {"f_world_position", "vec3"},
        {"f_world_normal", "vec3"},
        {"f_world_tangent", "vec4"},
        {"f_tex_coord", "vec2"},
        {"f_vertex_color", "vec4"}};
    const auto inputs = decorated(sv::storage::Input, sv::decoration::Location);
    const auto outputs = decorated(sv::storage::Output, sv::decoration::Location);
    // Equal sizes, with each location from 0 to n − 1 present, mean the locations are dense from
    // 0. Each must have the expected name and type and no Flat, NoPerspective, Centroid or Sample
    // decoration, so the value is interpolated smoothly and perspective-correctly.
    const auto check = [&](const std::map<uint32_t, sv::Variable>& found,
                           const std::vector<std::pair<std::string, std::string>>& expected) {
        ASSERT_EQ(found.size(), expected.size());
        for (uint32_t location = 0; location < expected.size(); ++location) {
            ASSERT_TRUE(found.count(location)) << "location " << location;
            const sv::Variable& v = found.at(location);
            EXPECT_EQ(module.name(v.id), expected[location].first);
            EXPECT_EQ(module.type_name(v.type), expected[location].second);
            for (uint32_t qualifier : {sv::decoration::Flat, sv::decoration::NoPerspective,
                                       sv::decoration::Centroid, sv::decoration::Sample}) {
                EXPECT_FALSE(module.has_decoration(v.id, qualifier)) << module.name(v.id);
            }
        }
    };

    if (program().execution_model == sv::model::Vertex) {
        const brisolet::vertex::GltfVertexBufferDefinition definition{{12, 12, 16, 8, 16}};
        // The expected vertex inputs come from the host's own vertex-input description, so
        // attribute locations and formats must agree on both sides.
        const auto input = definition.vertex_input();
        const std::vector<std::string> names{"position", "normal", "tangent", "tex_coord",
                                             "vertex_color"};
        std::vector<std::pair<std::string, std::string>> expected;
        for (const VkVertexInputAttributeDescription& attribute : input.attributes) {
            // Names are indexed by attribute location, so location 2 must be the variable named
            // tangent, read as vec4 when the attribute's format is R32G32B32A32_SFLOAT.
            expected.emplace_back(names[attribute.location], glsl_type_of(attribute.format));
        }
        check(inputs, expected);
        check(outputs, interpolated);
    } else {
        check(inputs, interpolated);
        std::vector<std::pair<std::string, std::string>> expected;
        for (const auto& [location, name] : program().outputs) {
            // Fragment outputs must be listed from location 0 upward without gaps, and each must
            // be a vec4.
            ASSERT_EQ(location, expected.size());
            expected.emplace_back(name, "vec4");
        }
        check(outputs, expected);
    }
}

// Each test instance is named after its program, as in
// Programs/SpirvTest.IsVersion10WithOneMainEntryPointOfItsStage/gltf_vert.
INSTANTIATE_TEST_SUITE_P(Programs, SpirvTest, testing::ValuesIn(programs()),
                         [](const testing::TestParamInfo<Program>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
