#pragma once

// Host records of the programs' uniform blocks and push constants. Each has exactly the std140
// bytes of its block (brisolet/shaders/interface.glsl), padding included and zeroed, so a record
// is copied into its uniform buffer as it stands. Matrices are brisolet_math's column arrays and
// vectors their component arrays, taken over unchanged.

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "brisolet_math/matrix.hpp"
#include "brisolet_math/vector.hpp"

namespace brisolet::shaders::gltf_opaque_frag::ty {

using brisolet_math::Mat4;
using brisolet_math::Vec3;

/// Set 0, binding 0: what every draw of one view shares.
struct SceneUBO {
    /// Seconds since the host's clock started. No program reads it.
    float time_elapsed = 0.0f;
    std::array<std::uint8_t, 4> padding0{};
    /// Width and height of the view's swapchain image in pixels.
    std::array<float, 2> dimensions{};
    std::array<float, 3> camera_position{};
    std::array<std::uint8_t, 4> padding1{};
    Mat4::Columns view{};
    Mat4::Columns projection{};

    static constexpr SceneUBO new_(float time_elapsed, std::array<float, 2> dimensions,
                                   const Vec3& camera_position, const Mat4& view,
                                   const Mat4& projection) {
        SceneUBO ubo;
        ubo.time_elapsed = time_elapsed;
        ubo.dimensions = dimensions;
        ubo.camera_position = camera_position.into_inner();
        ubo.view = view.columns;
        ubo.projection = projection.columns;
        return ubo;
    }
    constexpr SceneUBO clone() const { return *this; }
};

/// Set 1, binding 0: the absolute transform of the render-list entry being drawn.
struct InstanceUBO {
    Mat4::Columns model{};

    static constexpr InstanceUBO new_(const Mat4& model) { return InstanceUBO{model.columns}; }
};

/// Set 2, binding 0: the world matrix of a glTF node within its model.
struct NodeUBO {
    Mat4::Columns matrix{};

    static constexpr NodeUBO new_(const Mat4& matrix) { return NodeUBO{matrix.columns}; }
};

/// Set 3, binding 0: one glTF material. The record ends with `emissive_factor`; a material
/// uniform buffer holds exactly these 92 bytes. There is no alpha mode: it picks the subpass.
struct MaterialUBO {
    float alpha_cutoff = 0.0f;
    std::uint32_t base_color_texture_provided = 0;
    std::array<std::uint8_t, 8> padding0{};
    std::array<float, 4> base_color_factor{};
    std::uint32_t metallic_roughness_texture_provided = 0;
    std::array<std::uint8_t, 4> padding1{};
    /// (metallic, roughness).
    std::array<float, 2> metallic_roughness_factor{};
    std::uint32_t normal_texture_provided = 0;
    float normal_texture_scale = 0.0f;
    std::uint32_t occlusion_texture_provided = 0;
    float occlusion_strength = 0.0f;
    std::uint32_t emissive_texture_provided = 0;
    std::array<std::uint8_t, 12> padding2{};
    std::array<float, 3> emissive_factor{};

    static constexpr MaterialUBO new_(float alpha_cutoff, bool base_color_texture_provided,
                                      bool metallic_roughness_texture_provided,
                                      bool normal_texture_provided, bool occlusion_texture_provided,
                                      bool emissive_texture_provided,
                                      std::array<float, 4> base_color_factor,
                                      std::array<float, 2> metallic_roughness_factor,
                                      float normal_texture_scale, float occlusion_strength,
                                      const Vec3& emissive_factor) {
        MaterialUBO ubo;
        ubo.alpha_cutoff = alpha_cutoff;
        ubo.base_color_texture_provided = base_color_texture_provided ? 1 : 0;
        ubo.base_color_factor = base_color_factor;
        ubo.metallic_roughness_texture_provided = metallic_roughness_texture_provided ? 1 : 0;
        ubo.metallic_roughness_factor = metallic_roughness_factor;
        ubo.normal_texture_provided = normal_texture_provided ? 1 : 0;
        ubo.normal_texture_scale = normal_texture_scale;
        ubo.occlusion_texture_provided = occlusion_texture_provided ? 1 : 0;
        ubo.occlusion_strength = occlusion_strength;
        ubo.emissive_texture_provided = emissive_texture_provided ? 1 : 0;
        ubo.emissive_factor = emissive_factor.into_inner();
        return ubo;
    }
};

/// The push-constant block, pushed for every draw.
struct PushConstants {
    /// 1 when the drawn primitive has a COLOR_0 attribute, else 0.
    std::uint32_t vertex_color_provided = 0;
};

// The records must have exactly the bytes of their blocks: any change here must change the GLSL.
#define BRISOLET_ASSERT_MEMBER(record, member, offset, size)                   \
    static_assert(offsetof(record, member) == (offset), #record "::" #member); \
    static_assert(sizeof(record::member) == (size), #record "::" #member)

static_assert(std::is_trivially_copyable_v<SceneUBO> && std::is_standard_layout_v<SceneUBO>);
BRISOLET_ASSERT_MEMBER(SceneUBO, time_elapsed, 0, 4);
BRISOLET_ASSERT_MEMBER(SceneUBO, padding0, 4, 4);
BRISOLET_ASSERT_MEMBER(SceneUBO, dimensions, 8, 8);
BRISOLET_ASSERT_MEMBER(SceneUBO, camera_position, 16, 12);
BRISOLET_ASSERT_MEMBER(SceneUBO, padding1, 28, 4);
BRISOLET_ASSERT_MEMBER(SceneUBO, view, 32, 64);
BRISOLET_ASSERT_MEMBER(SceneUBO, projection, 96, 64);
static_assert(sizeof(SceneUBO) == 160);

static_assert(std::is_trivially_copyable_v<InstanceUBO> && std::is_standard_layout_v<InstanceUBO>);
BRISOLET_ASSERT_MEMBER(InstanceUBO, model, 0, 64);
static_assert(sizeof(InstanceUBO) == 64);

static_assert(std::is_trivially_copyable_v<NodeUBO> && std::is_standard_layout_v<NodeUBO>);
BRISOLET_ASSERT_MEMBER(NodeUBO, matrix, 0, 64);
static_assert(sizeof(NodeUBO) == 64);

static_assert(std::is_trivially_copyable_v<MaterialUBO> && std::is_standard_layout_v<MaterialUBO>);
BRISOLET_ASSERT_MEMBER(MaterialUBO, alpha_cutoff, 0, 4);
BRISOLET_ASSERT_MEMBER(MaterialUBO, base_color_texture_provided, 4, 4);
BRISOLET_ASSERT_MEMBER(MaterialUBO, padding0, 8, 8);
BRISOLET_ASSERT_MEMBER(MaterialUBO, base_color_factor, 16, 16);
BRISOLET_ASSERT_MEMBER(MaterialUBO, metallic_roughness_texture_provided, 32, 4);
BRISOLET_ASSERT_MEMBER(MaterialUBO, padding1, 36, 4);
BRISOLET_ASSERT_MEMBER(MaterialUBO, metallic_roughness_factor, 40, 8);
BRISOLET_ASSERT_MEMBER(MaterialUBO, normal_texture_provided, 48, 4);
BRISOLET_ASSERT_MEMBER(MaterialUBO, normal_texture_scale, 52, 4);
BRISOLET_ASSERT_MEMBER(MaterialUBO, occlusion_texture_provided, 56, 4);
BRISOLET_ASSERT_MEMBER(MaterialUBO, occlusion_strength, 60, 4);
BRISOLET_ASSERT_MEMBER(MaterialUBO, emissive_texture_provided, 64, 4);
BRISOLET_ASSERT_MEMBER(MaterialUBO, padding2, 68, 12);
BRISOLET_ASSERT_MEMBER(MaterialUBO, emissive_factor, 80, 12);
static_assert(sizeof(MaterialUBO) == 92);

static_assert(std::is_trivially_copyable_v<PushConstants>);
BRISOLET_ASSERT_MEMBER(PushConstants, vertex_color_provided, 0, 4);
static_assert(sizeof(PushConstants) == 4);

#undef BRISOLET_ASSERT_MEMBER

}  // namespace brisolet::shaders::gltf_opaque_frag::ty
