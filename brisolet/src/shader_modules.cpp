/*
 * Defines the load function of each listed program's Shader type. Each one builds a shader module
 * on the given device from that program's SPIR-V, and the macro gives all five the same body.
 */
#include "brisolet/shader_modules.hpp"

#define BRISOLET_DEFINE_SHADER_LOAD(program)                                                 \
    brisolet::vk::Result<std::shared_ptr<brisolet::vk::ShaderModule>>                        \
    brisolet::shaders::program::Shader::load(std::shared_ptr<brisolet::vk::Device> device) { \
        return brisolet::vk::ShaderModule::create(std::move(device), spirv());               \
    }

BRISOLET_DEFINE_SHADER_LOAD(gltf_vert)
BRISOLET_DEFINE_SHADER_LOAD(gltf_opaque_frag)
BRISOLET_DEFINE_SHADER_LOAD(gltf_mask_frag)
BRISOLET_DEFINE_SHADER_LOAD(gltf_blend_preprocess_frag)
BRISOLET_DEFINE_SHADER_LOAD(gltf_blend_finalize_frag)
