// Drawing a model: the draw calls of each (scene, subpass) are built once from the document and the
// model's GPU objects, then replayed into every frame's command buffer.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <span>

#include "brisolet/draw_context.hpp"
#include "brisolet/model/model.hpp"
#include "fatal/stop.hpp"
#include "model/document.hpp"
#include "model/draw_calls.hpp"

namespace brisolet::model {

std::array<AlphaMode, 4> Model::get_subpass_alpha_modes() {
    return {AlphaMode::Opaque, AlphaMode::Mask, AlphaMode::Blend, AlphaMode::Blend};
}

namespace {

[[noreturn]] void stop_on(const vk::Error& error) {
    error::stop_with(error::Error::wrap(error));
}

void expect_recorded(vk::Result<void> result) {
    if (!result) {
        stop_on(result.error());
    }
}

/// The draw calls of (scene, subpass), built under the cell's write lock by the first caller that
/// finds them absent. The returned lock keeps them readable.
std::shared_lock<std::shared_mutex> built_calls(const Model& model, const DrawCallCell& cell,
                                                const DrawContext& context, AlphaMode alpha_mode,
                                                std::uint8_t subpass, std::size_t scene) {
    for (;;) {
        std::shared_lock read(cell.lock);
        if (cell.calls) {
            return read;
        }
        read.unlock();
        std::unique_lock write(cell.lock);
        if (!cell.calls) {
            cell.calls =
                draw_calls::create_scene_draw_calls(model, context, alpha_mode, subpass, scene);
            if (cell.calls->empty()) {
                cell.built_empty.store(true, std::memory_order_release);
            }
        }
    }
}

/// Records one draw call. Its pipeline, buffers and sets 0, 2 and 3 belong to the model, which the
/// command buffer keeps; the instance set belongs to the builder's arena; the composite set is
/// kept by the caller.
void record(vk::CommandBufferBuilder& builder, const DrawCall& call, VkDescriptorSet instance_set,
            VkDescriptorSet composite_set, const DrawContext& context) {
    builder.bind_pipeline(call.pipeline);
    builder.set_viewport(context.viewport);
    const std::array<VkDescriptorSet, 5> sets{
        call.scene_descriptor_set->handle(), instance_set, call.node_descriptor_set->handle(),
        call.material_descriptor_set->handle(), composite_set};
    builder.bind_descriptor_sets(call.pipeline_layout, 0,
                                 std::span(sets.data(), composite_set ? 5 : 4));
    builder.push_constants(call.pipeline_layout, VK_SHADER_STAGE_ALL, 0,
                           std::as_bytes(std::span(&call.vertex_color_provided, 1)));
    expect_recorded(builder.bind_vertex_buffers(0, call.vertex_buffers));
    if (const auto* indexed = std::get_if<DrawCallIndices::Indexed>(&call.indices.value)) {
        expect_recorded(builder.bind_index_buffer(indexed->buffer, indexed->type));
        const VkDeviceSize element = indexed->type == VK_INDEX_TYPE_UINT32 ? 4 : 2;
        expect_recorded(builder.draw_indexed(
            static_cast<std::uint32_t>(indexed->buffer.size / element), 1, 0, 0, 0));
    } else {
        expect_recorded(builder.draw(draw_calls::non_indexed_vertex_count(call), 1, 0, 0));
    }
}

}  // namespace

error::Result<vk::CommandBufferBuilder> Model::draw_scene(
    vk::CommandBufferBuilder builder, const DrawContext& context,
    const pipeline::DescriptorSetMap& instance_sets, AlphaMode alpha_mode, std::uint8_t subpass,
    std::size_t scene) const {
    // Import makes one entry of draw-call cells per scene of the document.
    if (scene >= scene_draw_calls.size()) {
        return error::Error::wrap(
            error::ModelDrawError{error::ModelDrawError::InvalidSceneIndex{scene}});
    }
    if (subpass >= 4) {
        fatal::stop("Invalid alpha_mode/subpass combination.");
    }
    const DrawCallCell& cell = scene_draw_calls[scene][subpass];
    if (cell.built_empty.load(std::memory_order_acquire)) {
        return builder;
    }
    const auto lock = built_calls(*this, cell, context, alpha_mode, subpass, scene);
    if (cell.calls->empty()) {
        return builder;
    }
    // One reference for the whole command buffer, however many instances and draws it records:
    // a model dropped by its owners meanwhile stays alive until the GPU has drawn it.
    builder.keep_shared(*this);

    // Consecutive draw calls mostly share one layout, so the instance set is looked up again only
    // when the layout changes.
    const vk::PipelineLayout* last_layout = nullptr;
    VkDescriptorSet instance_set = VK_NULL_HANDLE;
    for (const DrawCall& call : *cell.calls) {
        if (call.pipeline_layout.get() != last_layout) {
            instance_set = instance_sets.get(call.pipeline_layout->description());
            if (instance_set == VK_NULL_HANDLE) {
                fatal::stop(
                    "A descriptor set has not been generated for one of the required pipelines.");
            }
            last_layout = call.pipeline_layout.get();
        }
        VkDescriptorSet composite_set = VK_NULL_HANDLE;
        if (call.composite_key) {
            // Set 4 is rebuilt with the view's attachments: the command buffer keeps the set it
            // binds, which a later rebuild replaces in the cache.
            const auto shared =
                context.pipeline_cache.composite_set(*call.composite_key, context.slot);
            if (!shared) {
                // The view's transparency attachments cannot be bound: the composite of this
                // primitive is left out of the view rather than recorded against nothing.
                continue;
            }
            builder.keep(shared);
            composite_set = shared->handle();
        }
        record(builder, call, instance_set, composite_set, context);
    }
    return builder;
}

}  // namespace brisolet::model
