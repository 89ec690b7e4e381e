/*
 * Supplies the clear values for the render pass's four attachments and records the per-frame GPU
 * work: the scene uniform upload, then a render pass that runs one subpass per alpha mode and
 * hands each to a caller-supplied draw callback. Any recording error returns at once and stops the
 * recording.
 */
#include "brisolet/frame.hpp"

namespace brisolet::frame {

std::array<VkClearValue, 4> clear_values() {
    std::array<VkClearValue, 4> clears{};
    clears[0].color = {{0.0f, 0.0f, 0.0f, 1.0f}};
    clears[1].depthStencil = {1.0f, 0};
    clears[2].color = {{0.0f, 0.0f, 0.0f, 0.0f}};
    clears[3].color = {{1.0f, 1.0f, 1.0f, 1.0f}};
    return clears;
}

vk::Result<void> record_scene_upload(
    vk::CommandBufferBuilder& builder,
    const buffer::StagedBuffer<shaders::gltf_opaque_frag::ty::SceneUBO>& buffers,
    const shaders::gltf_opaque_frag::ty::SceneUBO& scene) {
    // Writes the scene into the staging buffer first, because the copy recorded next reads from
    // it; if the write fails, no copy is recorded.
    if (auto r = builder.update_buffer(buffers.staging_buffer.slice(),
                                       std::as_bytes(std::span(&scene, 1)));
        !r) {
        return r;
    }
    return builder.copy_buffer(buffers.staging_buffer.slice(), buffers.device_buffer.slice());
}

model::error::Result<vk::CommandBufferBuilder> record_render_pass(
    vk::CommandBufferBuilder builder, const std::shared_ptr<vk::Framebuffer>& framebuffer,
    const SubpassDraw& draw) {
    const auto clears = clear_values();
    if (auto r = model::error::wrap(builder.begin_render_pass(framebuffer, clears)); !r) {
        return r.take_error();
    }
    const auto alpha_modes = model::Model::get_subpass_alpha_modes();
    // The subpass count comes from the alpha-mode list, and next_subpass is called only between
    // subpasses; three modes, for example, give subpasses 0, 1 and 2 with two advances.
    for (std::uint8_t subpass = 0; subpass < alpha_modes.size(); ++subpass) {
        if (subpass > 0) {
            if (auto r = model::error::wrap(builder.next_subpass()); !r) {
                return r.take_error();
            }
        }
        // The builder is moved into the callback and taken back from its result; on an error it is
        // not returned, so recording ends there.
        auto drawn = draw(std::move(builder), subpass, alpha_modes[subpass]);
        if (!drawn) {
            return drawn.take_error();
        }
        builder = std::move(drawn).value();
    }
    if (auto r = model::error::wrap(builder.end_render_pass()); !r) {
        return r.take_error();
    }
    return builder;
}

}  // namespace brisolet::frame
