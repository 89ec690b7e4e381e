#version 450
#extension GL_GOOGLE_include_directive : require

// Weighted blended order-independent transparency, first step: every blended fragment adds its
// weighted colour to the accumulation attachment and multiplies the revealage attachment by
// (1 − alpha); the blend states of the pipeline do the adding and multiplying.

#include "interface.glsl"
#include "fragment_inputs.glsl"
#include "shading.glsl"

layout(location = 0) out vec4 out_accumulation_src;
layout(location = 1) out vec4 out_revealage_src;

// Equation 8 of McGuire and Bavoil's weighted blended OIT, applied to the window-space depth
// (0 at the near plane, 1 at the far one).
float weight_function_paper_eq_8(vec4 frag_coord, float a) {
    float z = frag_coord.z;
    float d1 = abs(z) / 10.0;
    float d2 = abs(z) / 200.0;
    float m1 = d1 * d1 * d1;
    float d2_cubed = d2 * d2 * d2;
    float m2 = d2_cubed * d2_cubed;
    return a * max(0.01, min(3000.0, 10.0 / (1e-05 + m1 + m2)));
}

float weight_function(vec4 frag_coord, float a) {
    return weight_function_paper_eq_8(frag_coord, a);
}

void main() {
    vec4 c = get_final_color();
    float a = c.a;
    float w = weight_function(gl_FragCoord, a);
    out_accumulation_src = vec4(c.rgb, 1.0) * w;
    out_revealage_src = vec4(a, a, a, a);
}
