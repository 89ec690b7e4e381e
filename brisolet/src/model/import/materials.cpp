// Steps 8 and 9 of import: samplers and materials.

#include <limits>

#include "model/import/import_model.hpp"
#include "model/import/material_slots.hpp"

namespace brisolet::model::import {

namespace {

// Clamp and mirrored repeat map directly. Any other value, REPEAT or unknown, gives REPEAT.
VkSamplerAddressMode address_mode(int wrap) {
    switch (wrap) {
        case TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE:
            return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        case TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT:
            return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
        default:
            return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    }
}

// The i-th element as a float, or `otherwise` when the array is shorter. For example, a
// three-element base colour factor yields alpha 1.0.
float number(const std::vector<double>& values, std::size_t i, float otherwise) {
    return i < values.size() ? static_cast<float>(values[i]) : otherwise;
}

}  // namespace

// The samplers are created in document order, so a texture's sampler index selects the matching
// element. The first failure returns its error and drops the samplers made so far.
error::Result<std::vector<std::shared_ptr<vk::Sampler>>> create_samplers(
    const std::shared_ptr<vk::Device>& device, const Document& document) {
    std::vector<std::shared_ptr<vk::Sampler>> samplers;
    samplers.reserve(document.gltf.samplers.size());
    for (const tinygltf::Sampler& sampler : document.gltf.samplers) {
        VkSamplerCreateInfo info{};
        // NEAREST only when the document says exactly that. An unset or any other filter gives
        // LINEAR.
        info.magFilter = sampler.magFilter == TINYGLTF_TEXTURE_FILTER_NEAREST ? VK_FILTER_NEAREST
                                                                              : VK_FILTER_LINEAR;
        // The minification filter of the document is not read.
        info.minFilter = VK_FILTER_LINEAR;
        // Linear mip blending with no upper LOD clamp lets every mip level of the bound view be
        // sampled.
        info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
        info.addressModeU = address_mode(sampler.wrapS);
        info.addressModeV = address_mode(sampler.wrapT);
        // glTF samplers have no third wrap mode, so W is fixed.
        info.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
        info.mipLodBias = 0.0f;
        // With anisotropy disabled, the maxAnisotropy value is not used.
        info.anisotropyEnable = VK_FALSE;
        info.maxAnisotropy = 1.0f;
        info.compareEnable = VK_FALSE;
        info.minLod = 0.0f;
        info.maxLod = std::numeric_limits<float>::max();
        auto created = error::wrap(vk::Sampler::create(device, info));
        if (!created) {
            return created.take_error();
        }
        samplers.push_back(std::move(created).value());
    }
    return samplers;
}

// Produces one set map and one MaterialUniform task per material, in material order.
error::Result<std::vector<pipeline::DescriptorSetMap>> create_material_sets(
    const std::shared_ptr<vk::Device>& device, const std::vector<std::uint32_t>& queue_families,
    const HelperResources& helper_resources,
    std::span<const pipeline::GraphicsPipelineEntry> layouts, const Document& document,
    const std::vector<std::shared_ptr<vk::ImageView>>& device_images,
    const std::vector<std::shared_ptr<vk::Sampler>>& samplers, Tasks& tasks) {
    std::vector<pipeline::DescriptorSetMap> sets;
    sets.reserve(document.gltf.materials.size());
    for (const tinygltf::Material& material : document.gltf.materials) {
        // Entries stay null for empty slots. They are replaced by the helper image and sampler
        // when the writes are built.
        std::array<std::shared_ptr<vk::ImageView>, 5> views;
        std::array<std::shared_ptr<vk::Sampler>, 5> slot_samplers;
        const auto slots = material_slots(material);
        for (std::size_t s = 0; s < slots.size(); ++s) {
            if (slots[s].texture < 0) {
                continue;
            }
            const tinygltf::Texture& texture =
                document.gltf.textures[static_cast<std::size_t>(slots[s].texture)];
            // The view is chosen by the texture's image source. Slot 0 using texture 3 with source
            // 1 takes device_images[1].
            views[s] = device_images[static_cast<std::size_t>(texture.source)];
            // A texture without a sampler leaves its entry null, so the default sampler is bound
            // below.
            if (texture.sampler >= 0) {
                slot_samplers[s] = samplers[static_cast<std::size_t>(texture.sampler)];
            }
        }
        const auto& pbr = material.pbrMetallicRoughness;
        // Indices 2 and 3 are the normal and occlusion slots, in material_slots order.
        const bool has_normal = views[2] != nullptr, has_occlusion = views[3] != nullptr;
        // Each has-texture flag comes from whether the slot received a view. The base colour
        // factor defaults to 1 and the emissive factor to 0. Normal scale and occlusion strength
        // are read only when their textures exist; otherwise they are 1.
        const resource::MaterialUBO ubo = resource::MaterialUBO::new_(
            static_cast<float>(material.alphaCutoff), views[0] != nullptr, views[1] != nullptr,
            has_normal, has_occlusion, views[4] != nullptr,
            {number(pbr.baseColorFactor, 0, 1.0f), number(pbr.baseColorFactor, 1, 1.0f),
             number(pbr.baseColorFactor, 2, 1.0f), number(pbr.baseColorFactor, 3, 1.0f)},
            {static_cast<float>(pbr.metallicFactor), static_cast<float>(pbr.roughnessFactor)},
            has_normal ? static_cast<float>(material.normalTexture.scale) : 1.0f,
            has_occlusion ? static_cast<float>(material.occlusionTexture.strength) : 1.0f,
            {number(material.emissiveFactor, 0, 0.0f), number(material.emissiveFactor, 1, 0.0f),
             number(material.emissiveFactor, 2, 0.0f)});
        auto buffer =
            device_buffer(device, queue_families, sizeof(ubo), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
        if (!buffer) {
            return buffer.take_error();
        }
        // Binding 0 is the uniform buffer. Slot s puts its image at binding 1 + 2s and its sampler
        // at 2 + 2s; occlusion, s = 3, uses bindings 7 and 8.
        std::vector<vk::DescriptorWrite> writes{
            vk::DescriptorWrite::buffer_slice(0, vk::BufferSlice::whole(*buffer))};
        // All five slots are written, empty ones with helper resources, so each of the eleven
        // bindings is filled.
        for (std::uint32_t s = 0; s < 5; ++s) {
            writes.push_back(vk::DescriptorWrite::image(
                1 + 2 * s, views[s] ? views[s] : helper_resources.empty_image));
            writes.push_back(vk::DescriptorWrite::sampler_only(
                2 + 2 * s, slot_samplers[s] ? slot_samplers[s] : helper_resources.default_sampler));
        }
        // Each layout's set 3 is built from the same writes.
        sets.push_back(pipeline::DescriptorSetMap::custom(
            layouts, [&](const std::shared_ptr<vk::PipelineLayout>& layout) {
                return vk::DescriptorSet::create(layout->set_layout(3), writes).expect();
            }));
        // The buffer moves into the task only after the writes and the set map have used it.
        tasks.emplace_back(resource::MaterialUniform{ubo, std::move(buffer).value()});
    }
    return sets;
}

}  // namespace brisolet::model::import
