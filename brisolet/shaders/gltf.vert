#version 450
#extension GL_GOOGLE_include_directive : require

#include "interface.glsl"

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec4 tangent;  // w is the handedness of the bitangent
layout(location = 3) in vec2 tex_coord;
layout(location = 4) in vec4 vertex_color;

layout(location = 0) out vec3 f_world_position;
layout(location = 1) out vec3 f_world_normal;
layout(location = 2) out vec4 f_world_tangent;
layout(location = 3) out vec2 f_tex_coord;
layout(location = 4) out vec4 f_vertex_color;

// Vulkan's clip space has y pointing down; the projection matrices are made for y up.
const mat4 FLIP_Y = mat4(
    1.0, 0.0, 0.0, 0.0,
    0.0, -1.0, 0.0, 0.0,
    0.0, 0.0, 1.0, 0.0,
    0.0, 0.0, 0.0, 1.0);

void main() {
    vec3 n = normalize(normal);
    vec3 t = normalize(tangent.xyz);
    // Made orthogonal to the normal but not renormalised: the world-space step below normalises.
    vec3 t_c = t - n * dot(t, n);

    mat4 M = instance.model * node.matrix;
    vec4 p = M * vec4(position, 1.0);
    mat3 M3 = mat3(M);

    // Normals transform with the inverse transpose so that non-uniform scales keep them upright.
    vec3 N_w = normalize(transpose(inverse(M3)) * n);
    vec3 T_w = M3 * t_c;
    vec3 T_wc = normalize(T_w - N_w * dot(T_w, N_w));

    // A w of 0 is a point at infinity; its xyz are passed on undivided rather than as infinities.
    if (p.w == 0.0) {
        f_world_position = p.xyz;
    } else {
        f_world_position = p.xyz / p.w;
    }
    f_world_normal = N_w;
    f_world_tangent = vec4(T_wc, tangent.w);
    f_tex_coord = tex_coord;
    f_vertex_color = vertex_color;

    gl_Position = FLIP_Y * scene.projection * scene.view * p;
}
