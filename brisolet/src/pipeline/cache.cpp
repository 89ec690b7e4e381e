/*
 * Builds and caches the Vulkan pipelines for glTF drawing: one render pass of four subpasses
 * (opaque, mask, transparency accumulation, composite) and, per GraphicsPipelineProperties key, a
 * set of four pipelines, one per subpass. create checks the swapchain formats and returns the
 * shared resources together with a deferred step that makes the render pass, the vertex shader
 * module and the cache. get_or_create_pipeline reads the set map under a shared lock and builds a
 * missing set under an exclusive one. Pipeline layouts are deduplicated in a second map; when both
 * locks are held, its mutex is taken inside the set lock. reconstruct_descriptor_sets refreshes
 * every cached set's per-slot descriptor sets after a slot's images change.
 */
#include "brisolet/pipeline/cache.hpp"

#include <mutex>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "brisolet/shader_modules.hpp"
#include "fatal/stop.hpp"

namespace brisolet::pipeline {

namespace {

// Every access type of Vulkan 1.0 that the graphics stages can perform. Transfer and host accesses
// cannot happen in those stages, and Vulkan rejects a dependency that names them there.
constexpr VkAccessFlags graphics_accesses =
    VK_ACCESS_INDIRECT_COMMAND_READ_BIT | VK_ACCESS_INDEX_READ_BIT |
    VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_UNIFORM_READ_BIT |
    VK_ACCESS_INPUT_ATTACHMENT_READ_BIT | VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT |
    VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
    VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT |
    VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;

// Each attachment built here is single-sampled, cleared on load and starts in UNDEFINED layout, so
// its earlier contents are discarded. The stencil ops copy the color ops, which has no effect on a
// D32_SFLOAT attachment because that format has no stencil aspect.
VkAttachmentDescription attachment(VkFormat format, VkAttachmentStoreOp store,
                                   VkImageLayout final_layout) {
    VkAttachmentDescription a{};
    a.format = format;
    a.samples = VK_SAMPLE_COUNT_1_BIT;
    a.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    a.storeOp = store;
    a.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    a.stencilStoreOp = store;
    a.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    a.finalLayout = final_layout;
    return a;
}

/// Every attachment index from 0 to 3 that the subpass does not reference, in increasing order.
std::vector<uint32_t> preserved(const vk::SubpassDescription& subpass) {
    std::vector<uint32_t> indices;
    // Four is the attachment count of create_render_pass. For example, the opaque subpass uses 0
    // and 1 and gets {2, 3}, while the composite subpass uses all four and gets an empty list.
    for (uint32_t i = 0; i < 4; ++i) {
        bool used = subpass.depth_stencil_attachment.attachment == i;
        for (const auto& r : subpass.color_attachments)
            used = used || r.attachment == i;
        for (const auto& r : subpass.input_attachments)
            used = used || r.attachment == i;
        if (!used)
            indices.push_back(i);
    }
    return indices;
}

using Load = vk::Result<std::shared_ptr<vk::ShaderModule>> (*)(std::shared_ptr<vk::Device>);

// Fragment program of one subpass: the loader that makes its shader module on a device, and the
// descriptor layout it declares, which create_pipeline joins with the vertex program's layout.
struct SubpassProgram {
    Load load;
    const shaders::ProgramLayout* layout;
};

// Indexed by subpass number in create_render_pass order: opaque, mask, accumulation, composite. As
// a function-local static, it is built once on first use, even with concurrent callers.
const std::array<SubpassProgram, 4>& subpass_programs() {
    static const std::array<SubpassProgram, 4> programs{{
        {&shaders::gltf_opaque_frag::Shader::load, &shaders::gltf_opaque_frag::Layout},
        {&shaders::gltf_mask_frag::Shader::load, &shaders::gltf_mask_frag::Layout},
        {&shaders::gltf_blend_preprocess_frag::Shader::load,
         &shaders::gltf_blend_preprocess_frag::Layout},
        {&shaders::gltf_blend_finalize_frag::Shader::load,
         &shaders::gltf_blend_finalize_frag::Layout},
    }};
    return programs;
}

// Color and alpha use the same factors with ADD, so each channel becomes src*srcFactor +
// dst*dstFactor, and all four channels are written. With enable false, the factors are ignored and
// the fragment is written as is.
VkPipelineColorBlendAttachmentState blend(bool enable, VkBlendFactor src, VkBlendFactor dst) {
    VkPipelineColorBlendAttachmentState state{};
    state.blendEnable = enable;
    state.srcColorBlendFactor = src;
    state.dstColorBlendFactor = dst;
    state.colorBlendOp = VK_BLEND_OP_ADD;
    state.srcAlphaBlendFactor = src;
    state.dstAlphaBlendFactor = dst;
    state.alphaBlendOp = VK_BLEND_OP_ADD;
    state.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                           VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    return state;
}

/// Depth and blend state of the pipeline of subpass `subpass`.
void set_subpass_state(vk::GraphicsPipelineDescription& description, uint32_t subpass) {
    // Every subpass tests depth with LESS, but only subpasses 0 and 1 write it. Transparent
    // fragments are therefore hidden by nearer opaque ones but never hide each other.
    description.depth_test = true;
    description.depth_compare = VK_COMPARE_OP_LESS;
    description.depth_write = subpass < 2;
    switch (subpass) {
        case 0:
        case 1:
            description.blend_attachments = {
                blend(false, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO)};
            break;
        // Two targets, in the order of attachments 2 and 3. The first adds each fragment in full
        // (ONE, ONE). The second multiplies the stored value by one minus the fragment's alpha, so
        // a stored 1 becomes 0.25 after two fragments of alpha 0.5, whatever their order.
        case 2:
            description.blend_attachments = {
                blend(true, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE),
                blend(true, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA)};
            break;
        // Subpass 3 writes attachment 0 as src*(1 - srcAlpha) + dst*srcAlpha. For example, a
        // source alpha of 0.25 keeps three quarters of the shader's color and a quarter of the
        // color already there.
        default:
            description.blend_attachments = {
                blend(true, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_SRC_ALPHA)};
            break;
    }
}

}  // namespace

// Attachment indices are shared with preserved, set_subpass_state and
// construct_swapchain_framebuffers. Index 0 is the swapchain image and is stored; 1 is the D32
// depth buffer; 2 and 3 are RGBA32F transparency targets that are not stored. These formats must
// match the images that SharedGltfGraphicsPipelineResources creates.
std::shared_ptr<vk::RenderPass> GraphicsPipelineSetCache::create_render_pass(
    const std::shared_ptr<vk::Device>& device, VkFormat format) {
    constexpr VkImageLayout color = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    constexpr VkImageLayout depth = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    constexpr VkImageLayout read = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    vk::RenderPassDescription description;
    description.attachments = {
        attachment(format, VK_ATTACHMENT_STORE_OP_STORE, color),
        attachment(VK_FORMAT_D32_SFLOAT, VK_ATTACHMENT_STORE_OP_DONT_CARE, depth),
        attachment(VK_FORMAT_R32G32B32A32_SFLOAT, VK_ATTACHMENT_STORE_OP_DONT_CARE, read),
        attachment(VK_FORMAT_R32G32B32A32_SFLOAT, VK_ATTACHMENT_STORE_OP_DONT_CARE, read),
    };
    // Mask draws into the same targets as opaque, so it is a copy. Accumulate keeps depth 1 to
    // test against opaque depth while writing 2 and 3. Composite reads 2 and 3 as input
    // attachments and writes 0.
    vk::SubpassDescription opaque;
    opaque.color_attachments = {{0, color}};
    opaque.depth_stencil_attachment = {1, depth};
    vk::SubpassDescription mask = opaque;
    vk::SubpassDescription accumulate;
    accumulate.color_attachments = {{2, color}, {3, color}};
    accumulate.depth_stencil_attachment = {1, depth};
    vk::SubpassDescription composite;
    composite.color_attachments = {{0, color}};
    composite.input_attachments = {{2, read}, {3, read}};
    composite.depth_stencil_attachment = {1, depth};
    description.subpasses = {opaque, mask, accumulate, composite};
    // For accumulate, the preserve list keeps attachment 0's opaque result alive across a subpass
    // that never touches it.
    for (auto& subpass : description.subpasses)
        subpass.preserve_attachments = preserved(subpass);
    // Three dependencies chain subpasses 0→1→2→3 over all graphics stages and accesses. BY_REGION
    // suffices because input attachments are read only at the same pixel that wrote them.
    for (uint32_t i = 0; i < 3; ++i) {
        description.dependencies.push_back(VkSubpassDependency{
            i, i + 1, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT,
            graphics_accesses, graphics_accesses, VK_DEPENDENCY_BY_REGION_BIT});
    }
    auto render_pass = vk::RenderPass::create(device, std::move(description));
    if (!render_pass) {
        fatal::stop("Could not create a render pass.");
    }
    return std::move(render_pass).value();
}

// Every swapchain must share one format because the single render pass names it for attachment 0.
// The number of formats becomes the slot count, one slot per swapchain.
GraphicsPipelineSetCache::Uninitialized GraphicsPipelineSetCache::create(
    const std::shared_ptr<vk::Device>& device, std::span<const VkFormat> swapchain_formats,
    model::HelperResources helper_resources, const std::vector<uint32_t>& queue_families) {
    if (swapchain_formats.empty()) {
        fatal::stop("No mediums were specified during the creation of the Brisolet instance.");
    }
    const VkFormat format = swapchain_formats.front();
    for (VkFormat other : swapchain_formats) {
        if (other != format) {
            fatal::stop("A swapchain uses the format " + vk::format_name(other) +
                        " while the first uses " + vk::format_name(format) +
                        ". All swapchains must use the same format.");
        }
    }
    auto shared = SharedGltfGraphicsPipelineResources::new_(
        device, std::move(helper_resources), queue_families, swapchain_formats.size());
    if (!shared) {
        model::error::stop_with(shared.error());
    }
    // The render pass, vertex module and cache are made only when the returned callback receives
    // the initialized shared resources. Device and format are captured by value, so the callback
    // stays usable after create returns.
    return Uninitialized{
        std::move(shared).value(),
        [device, format](std::shared_ptr<SharedGltfGraphicsPipelineResources> resources) {
            auto render_pass = create_render_pass(device, format);
            auto vertex_program = shaders::gltf_vert::Shader::load(device);
            if (!vertex_program) {
                fatal::stop("Failed to create shader module.");
            }
            return std::make_shared<GraphicsPipelineSetCache>(device, std::move(resources),
                                                              std::move(render_pass),
                                                              std::move(vertex_program).value());
        }};
}

// Returns a copy of the cached set under a shared lock, so concurrent readers do not block one
// another; returns none when the key has not been built.
std::optional<GraphicsPipelineSet> GraphicsPipelineSetCache::get_pipeline(
    const GraphicsPipelineProperties& key) const {
    std::shared_lock lock(sets_mutex_);
    auto it = sets_.find(key);
    if (it == sets_.end()) {
        return std::nullopt;
    }
    return it->second;
}

// The set lock is held exclusively for the whole build, shader compilation included, so readers of
// every key wait until it ends. Apart from the fragment stage, depth and blend state, subpass and
// layout, all four pipelines take their state from base.
GraphicsPipelineSet GraphicsPipelineSetCache::create_pipeline(
    const GraphicsPipelineProperties& key) {
    std::unique_lock lock(sets_mutex_);
    vk::GraphicsPipelineDescription base;
    const auto input =
        vertex::GltfVertexBufferDefinition(key.vertex_attribute_properties).vertex_input();
    base.vertex_bindings.assign(input.bindings.begin(), input.bindings.end());
    base.vertex_attributes.assign(input.attributes.begin(), input.attributes.end());
    base.stages = {vk::ShaderStage{VK_SHADER_STAGE_VERTEX_BIT, vertex_program_, "main"}};
    base.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    base.cull_mode = key.double_sided ? VK_CULL_MODE_NONE : VK_CULL_MODE_BACK_BIT;
    base.front_face = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    base.render_pass = render_pass_;

    // Descriptions and layouts in subpass order first; then the four pipelines compile at once,
    // since a software device compiles each pipeline's shaders on the calling thread and that
    // compilation is most of a set's cost.
    std::array<vk::GraphicsPipelineDescription, 4> descriptions;
    GraphicsPipelineSet set;
    for (uint32_t subpass = 0; subpass < 4; ++subpass) {
        const SubpassProgram& program = subpass_programs()[subpass];
        vk::GraphicsPipelineDescription& description = descriptions[subpass];
        description = base;
        auto fragment = program.load(device_);
        if (!fragment) {
            fatal::stop("Failed to create shader module.");
        }
        description.stages.push_back(
            vk::ShaderStage{VK_SHADER_STAGE_FRAGMENT_BIT, std::move(fragment).value(), "main"});
        set_subpass_state(description, subpass);
        description.subpass = subpass;
        // The pipeline layout is the union of both programs' declarations; programs that disagree
        // stop the program.
        const auto joined = shaders::union_of(shaders::gltf_vert::Layout.description(),
                                              program.layout->description());
        if (!joined) {
            fatal::stop("The vertex and fragment programs declare different descriptor layouts.");
        }
        const vk::PipelineLayoutDescription& layout_description = *joined;

        GltfPipelineLayoutDependentResources resources;
        {
            // A layout description seen before, whether from an earlier subpass or an earlier key,
            // reuses its layout and record. Equal layouts therefore share one VkPipelineLayout.
            std::unique_lock layouts_lock(layouts_mutex_);
            auto it = layouts_.find(layout_description);
            if (it == layouts_.end()) {
                auto layout = vk::PipelineLayout::create(device_, layout_description).expect();
                auto record = GltfPipelineLayoutDependentResources::from(layout, *shared_);
                it = layouts_.emplace(layout_description, LayoutRecord{layout, std::move(record)})
                         .first;
            }
            // The record is copied, so the entry gets its own composite set vector while sharing
            // the record's layout and its other descriptor sets.
            resources = it->second.resources;
        }
        // The stored record never has composite sets; a set made after some slots' framebuffers
        // were built gets those slots' sets here, since no rebuild will come for them.
        resources.fill_composite_sets(*shared_, shared_->slot_count());
        description.layout = resources.layout;
        set[subpass].resources = std::move(resources);
    }
    // Isolated, so that this thread, which holds the set lock, runs no other task (an import
    // that wants the lock) while it waits. A failure stops the program on this thread, after
    // every compilation has ended.
    std::array<std::optional<vk::Result<std::shared_ptr<vk::GraphicsPipeline>>>, 4> pipelines;
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(std::size_t{0}, descriptions.size(), [&](std::size_t subpass) {
            pipelines[subpass].emplace(
                vk::GraphicsPipeline::create(device_, descriptions[subpass]));
        });
    });
    for (std::size_t subpass = 0; subpass < set.size(); ++subpass) {
        set[subpass].pipeline = std::move(*pipelines[subpass]).expect();
    }
    // Two callers that both miss in get_or_create_pipeline each build a complete set; the later
    // one replaces the earlier in the map.
    sets_.insert_or_assign(key, set);
    return set;
}

// The lookup and the build take the set lock separately, so another thread may build the same key
// between them.
GraphicsPipelineSet GraphicsPipelineSetCache::get_or_create_pipeline(
    const GraphicsPipelineProperties& key) {
    if (auto set = get_pipeline(key)) {
        return *set;
    }
    return create_pipeline(key);
}

// Each entry of every cached set gets a fresh scene set and a new composite set for the given
// slot. That slot's size-dependent images must already exist, or any entry whose layout has set 4
// stops the program.
void GraphicsPipelineSetCache::reconstruct_descriptor_sets(ViewSlot slot) {
    std::unique_lock lock(sets_mutex_);
    const std::size_t slot_count = shared_->slot_count();
    for (auto& [key, set] : sets_) {
        for (auto& entry : set) {
            entry.resources.reconstruct_descriptor_sets(*shared_, slot_count, slot);
        }
    }
}

// Element 3 is the composite subpass. The result is null when the key is not cached or the slot
// has no set.
std::shared_ptr<vk::DescriptorSet> GraphicsPipelineSetCache::composite_set(
    const GraphicsPipelineProperties& key, ViewSlot slot) const {
    std::shared_lock lock(sets_mutex_);
    auto it = sets_.find(key);
    if (it == sets_.end()) {
        return nullptr;
    }
    return it->second[3].resources.composite_set(slot);
}

std::size_t GraphicsPipelineSetCache::layout_count() const {
    std::shared_lock lock(layouts_mutex_);
    return layouts_.size();
}

}  // namespace brisolet::pipeline
