/*
 * Holds the Vulkan objects that the glTF pipelines draw with. SharedGltfGraphicsPipelineResources
 * owns the scene and default-material uniform buffers, plus per-slot depth and two RGBA32F
 * transparency images; reconstruct_dimensions_dependent_images replaces these images and
 * construct_swapchain_framebuffers binds them, with all slot access going through images_mutex_.
 * GltfPipelineLayoutDependentResources builds, for one pipeline layout, its scene set (set 0),
 * instance pool (set 1), default material set (set 3) and per-slot composite sets (set 4) from
 * those shared objects. DescriptorSetMap maps layout descriptions to one descriptor set each,
 * keeping the first entries inline and the rest on the heap.
 */
#include "brisolet/pipeline/resources.hpp"

#include <algorithm>
#include <string>

#include "fatal/stop.hpp"

namespace brisolet::pipeline {

namespace {

/// Set 0 of `layout` over the device-local scene uniform buffer.
std::shared_ptr<vk::DescriptorSet> scene_set(const std::shared_ptr<vk::PipelineLayout>& layout,
                                             const SharedGltfGraphicsPipelineResources& shared) {
    return vk::DescriptorSet::create(layout->set_layout(0),
                                     {vk::DescriptorWrite::buffer_slice(
                                         0, shared.scene_ubo_buffer.device_buffer.slice())})
        .expect();
}

}  // namespace

// Builds a new value on each call. new_ passes it to the returned upload task rather than writing
// the buffer itself.
MaterialUBO SharedGltfGraphicsPipelineResources::default_material() {
    return MaterialUBO::new_(0.5f, false, false, false, false, false, {1.0f, 1.0f, 1.0f, 1.0f},
                             {1.0f, 1.0f}, 1.0f, 1.0f, brisolet_math::Vec3(0.0f, 0.0f, 0.0f));
}

model::error::Result<model::resource::SimpleUninitializedResource<
    std::shared_ptr<SharedGltfGraphicsPipelineResources>>>
SharedGltfGraphicsPipelineResources::new_(const std::shared_ptr<vk::Device>& device,
                                          model::HelperResources helper_resources,
                                          const std::vector<uint32_t>& queue_families,
                                          std::size_t slot_count) {
    const SceneUBO initial_scene =
        SceneUBO::new_(0.0f, {0.0f, 0.0f}, brisolet_math::Vec3(0, 0, 0),
                       brisolet_math::Mat4::identity(), brisolet_math::Mat4::identity());
    // The scene buffer starts with zeros and identity matrices, so it holds defined data before
    // any scene update.
    auto scene = buffer::StagedBuffer<SceneUBO>::from_data(
        device, queue_families, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, initial_scene);
    // The default material buffer is device-only and a transfer destination. Its contents come
    // from the MaterialUniform task in the result, so it holds no material data until that task
    // has run.
    auto material_buffer = model::error::wrap(vk::Buffer::create(
        device,
        vk::BufferCreateInfo{sizeof(MaterialUBO),
                             VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                             vk::MemoryUse::DeviceOnly,
                             {}}));
    if (!material_buffer)
        return material_buffer.take_error();

    auto resources = std::make_shared<SharedGltfGraphicsPipelineResources>();
    resources->device = device;
    resources->helper_resources = std::move(helper_resources);
    resources->scene_ubo_buffer = std::move(scene);
    resources->default_material_ubo_buffer = *material_buffer;
    // Each slot starts default-constructed until reconstruct_dimensions_dependent_images fills it;
    // slot_count reports this size.
    resources->swapchain_dependent_images_.resize(slot_count);

    model::resource::SimpleUninitializedResource<
        std::shared_ptr<SharedGltfGraphicsPipelineResources>>
        result;
    result.output = std::move(resources);
    result.tasks.emplace_back(
        model::resource::MaterialUniform{default_material(), *material_buffer});
    return result;
}

vk::Result<std::shared_ptr<vk::ImageView>>
SharedGltfGraphicsPipelineResources::construct_attachment_image_view(
    uint32_t width, uint32_t height, VkImageUsageFlags usage) const {
    // The format is RGBA32F to match attachments 2 and 3 of the render pass, which framebuffer
    // creation requires.
    vk::ImageCreateInfo info;
    info.format = VK_FORMAT_R32G32B32A32_SFLOAT;
    info.extent = {width, height, 1};
    info.usage = usage;
    auto image = vk::Image::create(device, info);
    if (!image)
        return image.take_error();
    return vk::ImageView::whole(std::move(image).value());
}

vk::Result<void> SharedGltfGraphicsPipelineResources::reconstruct_dimensions_dependent_images(
    ViewSlot slot, std::array<uint32_t, 2> dimensions) {
    // All three images are created before the lock is taken, so the mutex guards only the swap.
    // Any creation failure returns the error and leaves the slot's previous images in place. For
    // example, dimensions {1920, 1080} give three 1920×1080 images.
    vk::ImageCreateInfo depth_info;
    depth_info.format = VK_FORMAT_D32_SFLOAT;
    depth_info.extent = {dimensions[0], dimensions[1], 1};
    depth_info.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    auto depth_image = vk::Image::create(device, depth_info);
    if (!depth_image)
        return depth_image.take_error();
    auto depth = vk::ImageView::whole(std::move(depth_image).value());
    if (!depth)
        return depth.take_error();
    // The usage is transient because the render pass does not store attachments 2 and 3.
    // Input-attachment usage is needed because the composite subpass reads them.
    constexpr VkImageUsageFlags transparency_usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                                     VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT |
                                                     VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT;
    auto accumulation =
        construct_attachment_image_view(dimensions[0], dimensions[1], transparency_usage);
    if (!accumulation)
        return accumulation.take_error();
    auto revealage =
        construct_attachment_image_view(dimensions[0], dimensions[1], transparency_usage);
    if (!revealage)
        return revealage.take_error();

    // An out-of-range slot stops the program, but only after the images were made.
    std::lock_guard lock(images_mutex_);
    if (slot.index >= swapchain_dependent_images_.size()) {
        fatal::stop("Swapchain slot " + std::to_string(slot.index) + " does not exist.");
    }
    swapchain_dependent_images_[slot.index] =
        SizeDependentImages{*depth, *accumulation, *revealage};
    return {};
}

std::vector<std::shared_ptr<vk::Framebuffer>>
SharedGltfGraphicsPipelineResources::construct_swapchain_framebuffers(
    const std::shared_ptr<vk::RenderPass>& render_pass, ViewSlot slot,
    std::span<const std::shared_ptr<vk::ImageView>> swapchain_images) const {
    // Works from a copy of the slot's images, so a later reconstruction leaves the framebuffers
    // made here unchanged. The slot must have been filled first.
    const auto images = size_dependent_images(slot);
    if (!images) {
        fatal::stop("Framebuffer swapchain dependent images not initialized.");
    }
    std::vector<std::shared_ptr<vk::Framebuffer>> framebuffers;
    // Makes one framebuffer per swapchain image, with attachments in render-pass order 0 to 3. All
    // of them share the slot's depth and transparency images.
    for (const auto& image : swapchain_images) {
        framebuffers.push_back(
            vk::Framebuffer::create(render_pass,
                                    {image, images->depth, images->accumulation, images->revealage})
                .expect());
    }
    return framebuffers;
}

std::optional<SizeDependentImages> SharedGltfGraphicsPipelineResources::size_dependent_images(
    ViewSlot slot) const {
    // Returns a copy taken under the lock, or none for a slot at or past slot_count.
    std::lock_guard lock(images_mutex_);
    if (slot.index >= swapchain_dependent_images_.size()) {
        return std::nullopt;
    }
    return swapchain_dependent_images_[slot.index];
}

std::size_t SharedGltfGraphicsPipelineResources::slot_count() const {
    std::lock_guard lock(images_mutex_);
    return swapchain_dependent_images_.size();
}

GltfPipelineLayoutDependentResources GltfPipelineLayoutDependentResources::from(
    const std::shared_ptr<vk::PipelineLayout>& layout,
    const SharedGltfGraphicsPipelineResources& shared) {
    // Composite sets are left empty here; fill_composite_sets or reconstruct_descriptor_sets adds
    // them slot by slot.
    GltfPipelineLayoutDependentResources resources;
    resources.layout = layout;
    resources.descriptor_set_scene = scene_set(layout, shared);
    resources.descriptor_pool_instance = vk::DescriptorSetPool::create(layout->set_layout(1));
    const auto& helpers = shared.helper_resources;
    std::vector<vk::DescriptorWrite> material{vk::DescriptorWrite::buffer_slice(
        0, vk::BufferSlice::whole(shared.default_material_ubo_buffer))};
    // Each of the five texture slots k has an image at binding 1+2k and a sampler at 2+2k: slot 0
    // uses 1 and 2, and slot 4 uses 9 and 10. All point at the helper empty image and cheapest
    // sampler, after the material buffer at binding 0.
    for (uint32_t texture_slot = 0; texture_slot < 5; ++texture_slot) {
        material.push_back(vk::DescriptorWrite::image(1 + 2 * texture_slot, helpers.empty_image));
        material.push_back(
            vk::DescriptorWrite::sampler_only(2 + 2 * texture_slot, helpers.cheapest_sampler));
    }
    resources.default_material_descriptor_set =
        vk::DescriptorSet::create(layout->set_layout(3), std::move(material)).expect();
    return resources;
}

namespace {

std::shared_ptr<vk::DescriptorSet> build_composite_set(
    const std::shared_ptr<vk::PipelineLayout>& layout, const SizeDependentImages& images) {
    // Set 4 holds the accumulation image at binding 0 and the revealage image at binding 1, the
    // composite subpass's inputs.
    return vk::DescriptorSet::create(layout->set_layout(4),
                                     {vk::DescriptorWrite::image(0, images.accumulation),
                                      vk::DescriptorWrite::image(1, images.revealage)})
        .expect();
}

}  // namespace

void GltfPipelineLayoutDependentResources::reconstruct_descriptor_sets(
    const SharedGltfGraphicsPipelineResources& shared, std::size_t slot_count, ViewSlot slot) {
    // The scene set is rebuilt on every call, whatever the slot.
    descriptor_set_scene = scene_set(layout, shared);
    // The vector is sized to slot_count only once, on first need. A later call with a larger count
    // keeps the old size, and a slot past that size stops the program.
    if (!descriptor_sets_blend_composite) {
        descriptor_sets_blend_composite.emplace(slot_count);
    }
    if (slot.index >= descriptor_sets_blend_composite->size()) {
        fatal::stop("Swapchain slot " + std::to_string(slot.index) + " does not exist.");
    }
    if (has_composite_set_layout()) {
        const auto images = shared.size_dependent_images(slot);
        if (!images) {
            fatal::stop("Swapchain dependent resources not initialized.");
        }
        (*descriptor_sets_blend_composite)[slot.index] = build_composite_set(layout, *images);
    } else {
        (*descriptor_sets_blend_composite)[slot.index] = nullptr;
    }
}

void GltfPipelineLayoutDependentResources::fill_composite_sets(
    const SharedGltfGraphicsPipelineResources& shared, std::size_t slot_count) {
    // A layout without set 4 never gets a composite vector, so composite_set returns null for
    // every slot.
    if (!has_composite_set_layout()) {
        return;
    }
    // Slots whose images are not available are skipped and keep their old set. Slots past a vector
    // sized earlier are also skipped here, rather than stopping the program.
    for (ViewSlot slot; slot.index < slot_count; ++slot.index) {
        if (const auto images = shared.size_dependent_images(slot)) {
            if (!descriptor_sets_blend_composite) {
                descriptor_sets_blend_composite.emplace(slot_count);
            }
            if (slot.index < descriptor_sets_blend_composite->size()) {
                (*descriptor_sets_blend_composite)[slot.index] =
                    build_composite_set(layout, *images);
            }
        }
    }
}

// Returns null both when no composite vector exists and when the slot lies past it.
std::shared_ptr<vk::DescriptorSet> GltfPipelineLayoutDependentResources::composite_set(
    ViewSlot slot) const {
    if (!descriptor_sets_blend_composite || slot.index >= descriptor_sets_blend_composite->size()) {
        return nullptr;
    }
    return (*descriptor_sets_blend_composite)[slot.index];
}

// Makes one instance set per distinct layout description among the entries. Entries with equal
// layouts share the set taken from the first such entry's set-1 pool.
DescriptorSetMap DescriptorSetMap::new_(std::span<const GraphicsPipelineEntry> entries,
                                        const vk::UniformSlot& uniform_slot) {
    DescriptorSetMap map;
    for (const auto& entry : entries) {
        const vk::PipelineLayoutDescription& description = entry.resources.layout->description();
        if (map.find(description) != none) {
            continue;
        }
        map.add(description, entry.resources.descriptor_pool_instance
                                 ->take_uniform_set(*uniform_slot.arena, 0, uniform_slot)
                                 .expect());
    }
    return map;
}

void DescriptorSetMap::add(const vk::PipelineLayoutDescription& description, VkDescriptorSet set) {
    // Only the description's address is stored, so the description must outlive the map; new_
    // takes it from the entry's pipeline layout.
    const Entry entry{&description, set};
    // Positions below inline_entries live in entries_, and later ones in more_entries at position
    // minus inline_entries. If inline_entries were 4, position 5 would be more_entries[1].
    if (size_ < inline_entries) {
        entries_[size_] = entry;
    } else {
        extra().more_entries.push_back(entry);
    }
    ++size_;
}

DescriptorSetMap::Extra& DescriptorSetMap::extra() {
    // The heap part is allocated on first use and kept for the map's lifetime.
    if (!extra_) {
        extra_ = std::make_unique<Extra>();
    }
    return *extra_;
}

std::size_t DescriptorSetMap::find(const vk::PipelineLayoutDescription& description) const {
    const auto matches = [&](const Entry& entry) {
        // Address equality short-circuits lookups of the same description object; otherwise, equal
        // descriptions from different objects still match by value. The result is the first
        // matching insertion position, or none.
        return entry.description == &description || *entry.description == description;
    };
    const std::size_t inline_count = std::min(size_, inline_entries);
    for (std::size_t i = 0; i < inline_count; ++i) {
        if (matches(entries_[i])) {
            return i;
        }
    }
    if (extra_) {
        for (std::size_t i = 0; i < extra_->more_entries.size(); ++i) {
            if (matches(extra_->more_entries[i])) {
                return inline_entries + i;
            }
        }
    }
    return none;
}

VkDescriptorSet DescriptorSetMap::get(const vk::PipelineLayoutDescription& description) const {
    const std::size_t i = find(description);
    if (i == none) {
        return VK_NULL_HANDLE;
    }
    // Converts the position from find back into its storage using the same split as add.
    return i < inline_entries ? entries_[i].set : extra_->more_entries[i - inline_entries].set;
}

std::shared_ptr<vk::DescriptorSet> DescriptorSetMap::shared(
    const vk::PipelineLayoutDescription& description) const {
    const std::size_t i = find(description);
    // Indexes owned by the position that find returns. A map without a heap part, or a position
    // past the end of owned, gives null.
    return extra_ && i < extra_->owned.size() ? extra_->owned[i].first : nullptr;
}

}  // namespace brisolet::pipeline
