#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "brisolet/model/error.hpp"
#include "brisolet/model/resource.hpp"
#include "brisolet/vk/buffer.hpp"
#include "brisolet/vk/device.hpp"
#include "brisolet/vk/image.hpp"
#include "brisolet/vk/sampler.hpp"

namespace brisolet::model {

/// The renderer's defaults for model drawing, made once at start-up and shared read-only.
struct HelperResources {
    /// 1×1 image whose single texel is 0; stands in for every missing texture. Rests in
    /// SHADER_READ_ONLY_OPTIMAL.
    std::shared_ptr<vk::ImageView> empty_image;
    /// 64 zero bytes, bound with stride 0 in place of a missing TEXCOORD_0 or COLOR_0.
    vk::TypedBuffer<uint8_t> zero_buffer;
    /// Nearest filtering, repeat, level 0 only.
    std::shared_ptr<vk::Sampler> cheapest_sampler;
    /// Linear filtering, repeat, level 0 only.
    std::shared_ptr<vk::Sampler> default_sampler;

    /// The four resources with the uploads of the empty image's texel and the zero buffer.
    /// `queue_families` share the zero buffer.
    static error::Result<resource::SimpleUninitializedResource<HelperResources>> new_(
        const std::shared_ptr<vk::Device>& device, const std::vector<uint32_t>& queue_families);
};

}  // namespace brisolet::model
