#version 450
#extension GL_GOOGLE_include_directive : require

// Weighted blended order-independent transparency, second step: resolves the accumulated colour
// and hands the revealage on as alpha, which the pipeline's blend state (one minus source alpha,
// source alpha) uses to lay the transparent colour over the opaque image.

#include "interface.glsl"
#include "fragment_inputs.glsl"

layout(input_attachment_index = 0, set = 4, binding = 0) uniform subpassInput attachment_accumulation;
layout(input_attachment_index = 1, set = 4, binding = 1) uniform subpassInput attachment_revealage;

layout(location = 0) out vec4 out_color;

void main() {
    vec4 acc = subpassLoad(attachment_accumulation);
    float r = subpassLoad(attachment_revealage).r;
    // Only fragments of alpha 0 leave the weight at 0. Their revealage is 1, so with a colour of 0
    // the blend keeps the pixel as it was; the bare division would give NaN, which the colour
    // attachment stores as black.
    vec3 color = vec3(0.0, 0.0, 0.0);
    if (acc.a != 0.0) {
        color = acc.rgb / acc.a;
    }
    out_color = vec4(color, r);
}
