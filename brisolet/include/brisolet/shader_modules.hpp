#pragma once

// `Shader::load` of each program: its SPIR-V words turned into a Vulkan shader module.

#include <memory>

#include "brisolet/shaders.hpp"
#include "brisolet/vk/device.hpp"
#include "brisolet/vk/error.hpp"
#include "brisolet/vk/shader_module.hpp"

#define BRISOLET_DECLARE_SHADER_LOAD(program)                                              \
    namespace brisolet::shaders::program {                                                 \
    struct Shader {                                                                        \
        /** The program's module, or the device's error (out of host or device memory). */ \
        static vk::Result<std::shared_ptr<vk::ShaderModule>> load(                         \
            std::shared_ptr<vk::Device> device);                                           \
    };                                                                                     \
    }

BRISOLET_DECLARE_SHADER_LOAD(gltf_vert)
BRISOLET_DECLARE_SHADER_LOAD(gltf_opaque_frag)
BRISOLET_DECLARE_SHADER_LOAD(gltf_mask_frag)
BRISOLET_DECLARE_SHADER_LOAD(gltf_blend_preprocess_frag)
BRISOLET_DECLARE_SHADER_LOAD(gltf_blend_finalize_frag)

#undef BRISOLET_DECLARE_SHADER_LOAD
