// The uniform interface shared by all five programs: descriptor sets 0 to 3 and the push-constant
// block. Every program declares all of it, also what it never reads, so that the layouts of the
// vertex and fragment programs join into one pipeline layout. The host records with the same bytes
// are in brisolet/uniforms.hpp; the offsets in the comments are the std140 ones the records copy.

layout(std140, set = 0, binding = 0) uniform SceneUBO {
    float time_elapsed;     //  0
    vec2 dimensions;        //  8
    vec3 camera_position;   // 16
    mat4 view;              // 32
    mat4 projection;        // 96
} scene;

layout(std140, set = 1, binding = 0) uniform InstanceUBO {
    mat4 model;
} instance;

layout(std140, set = 2, binding = 0) uniform NodeUBO {
    mat4 matrix;
} node;

layout(std140, set = 3, binding = 0) uniform MaterialUBO {
    float alpha_cutoff;                     //  0
    uint base_color_texture_provided;       //  4
    vec4 base_color_factor;                 // 16
    uint metallic_roughness_texture_provided; // 32
    vec2 metallic_roughness_factor;         // 40
    uint normal_texture_provided;           // 48
    float normal_texture_scale;             // 52
    uint occlusion_texture_provided;        // 56
    float occlusion_strength;               // 60
    uint emissive_texture_provided;         // 64
    vec3 emissive_factor;                   // 80
} material;

layout(set = 3, binding = 1) uniform texture2D base_color_texture;
layout(set = 3, binding = 2) uniform sampler base_color_sampler;
layout(set = 3, binding = 3) uniform texture2D metallic_roughness_texture;
layout(set = 3, binding = 4) uniform sampler metallic_roughness_sampler;
layout(set = 3, binding = 5) uniform texture2D normal_texture;
layout(set = 3, binding = 6) uniform sampler normal_sampler;
layout(set = 3, binding = 7) uniform texture2D occlusion_texture;
layout(set = 3, binding = 8) uniform sampler occlusion_sampler;
layout(set = 3, binding = 9) uniform texture2D emissive_texture;
layout(set = 3, binding = 10) uniform sampler emissive_sampler;

layout(push_constant) uniform PushConstants {
    uint vertex_color_provided;
} push_constants;
