#pragma once

// One view's GPU work as the render routine records it: the scene uniforms uploaded into the
// shared scene buffers, then the render pass over the view's framebuffer, cleared and stepped
// through its four subpasses, each drawing what its alpha mode selects.

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "brisolet/buffer.hpp"
#include "brisolet/model/error.hpp"
#include "brisolet/model/model.hpp"
#include "brisolet/uniforms.hpp"
#include "brisolet/vk/command_buffer.hpp"
#include "brisolet/vk/framebuffer.hpp"

namespace brisolet::frame {

/// Colour (0, 0, 0, 1), depth 1, accumulation (0, 0, 0, 0), revealage (1, 1, 1, 1).
std::array<VkClearValue, 4> clear_values();

/// Records the upload of `scene`: an inline write into the staging buffer, then a copy of it into
/// the device-local buffer that the pipelines read.
vk::Result<void> record_scene_upload(
    vk::CommandBufferBuilder& builder,
    const buffer::StagedBuffer<shaders::gltf_opaque_frag::ty::SceneUBO>& buffers,
    const shaders::gltf_opaque_frag::ty::SceneUBO& scene);

/// Records the draws of one subpass into a builder that is inside the render pass at `subpass`.
using SubpassDraw = std::function<model::error::Result<vk::CommandBufferBuilder>(
    vk::CommandBufferBuilder builder, std::uint8_t subpass, model::AlphaMode alpha_mode)>;

/// Records the render pass over `framebuffer` with `clear_values`, each subpass drawn by `draw` in
/// order with its alpha mode (subpass 0 Opaque, 1 Mask, 2 and 3 Blend).
model::error::Result<vk::CommandBufferBuilder> record_render_pass(
    vk::CommandBufferBuilder builder, const std::shared_ptr<vk::Framebuffer>& framebuffer,
    const SubpassDraw& draw);

}  // namespace brisolet::frame
