/*
 * Builds a Vulkan shader module from SPIR-V words and destroys it through the device it was made
 * on.
 */
#include "brisolet/vk/shader_module.hpp"
#include "brisolet/vk/structure.hpp"

namespace brisolet::vk {

Result<std::shared_ptr<ShaderModule>> ShaderModule::create(std::shared_ptr<Device> device,
                                                           std::span<const uint32_t> spirv_words) {
    // An empty span is refused before reaching Vulkan, which requires a nonzero code size.
    if (spirv_words.empty()) {
        return refuse("create_shader_module", "no SPIR-V words");
    }
    auto info = structure<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    // codeSize is in bytes, not words: 100 words give 400.
    info.codeSize = spirv_words.size_bytes();
    info.pCode = spirv_words.data();
    VkShaderModule handle = VK_NULL_HANDLE;
    // On failure the error from check is returned, and no wrapper is made for the null handle.
    if (auto r = check(vkCreateShaderModule(device->handle(), &info, nullptr, &handle),
                       "vkCreateShaderModule");
        !r) {
        return r.take_error();
    }
    return std::shared_ptr<ShaderModule>(new ShaderModule(std::move(device), handle));
}

ShaderModule::~ShaderModule() {
    vkDestroyShaderModule(device_->handle(), handle_, nullptr);
}

}  // namespace brisolet::vk
