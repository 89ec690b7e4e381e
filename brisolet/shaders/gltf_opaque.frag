#version 450
#extension GL_GOOGLE_include_directive : require

#include "interface.glsl"
#include "fragment_inputs.glsl"
#include "shading.glsl"

layout(location = 0) out vec4 out_color;

void main() {
    vec4 c = get_final_color();
    out_color = vec4(c.rgb, 1.0);
}
