// glTF 2.0 metallic-roughness shading, shared word for word by the opaque, mask and
// blend-accumulate programs. Include after interface.glsl and fragment_inputs.glsl.

const float PI = 3.1415927;

// Three fixed white point lights in world space, no attenuation with distance.
const vec3 LIGHT_POSITIONS[3] = vec3[3](
    vec3(1.0, 1.5, 2.0),
    vec3(-1.0, -1.5, 2.0),
    vec3(-1.0, 1.5, -2.0));
const vec3 LIGHT_RADIANCE = vec3(1.0, 1.0, 1.0);
const float AMBIENT_FACTOR = 0.03;

struct BRDFParams {
    float NdotL;
    float NdotV;
    float NdotH;
    float LdotH;
    float VdotH;
    vec3 c_diff;   // diffuse colour
    vec3 F_0;      // reflectance at normal incidence
    float alpha;   // roughness squared
    float roughness;  // perceptual roughness
};

vec2 get_normalized_frag_coord(vec2 dimensions) {
    return gl_FragCoord.xy / dimensions;
}

vec4 sample_base_color(bool provided, vec4 factor, texture2D tex, sampler samp, vec2 uv,
                       vec4 vertex_color) {
    vec4 c = vec4(1.0, 1.0, 1.0, 1.0);
    if (provided) {
        c = texture(sampler2D(tex, samp), uv);
    }
    if (push_constants.vertex_color_provided != 0u) {
        c = c * vertex_color;
    }
    return factor * c;
}

// glTF keeps metallic in the blue channel and roughness in the green one. A roughness below 0.04
// would make the distribution term a near-infinite spike; metallic is used as it comes.
vec2 sample_metallic_roughness(bool provided, vec2 factor, texture2D tex, sampler samp, vec2 uv) {
    vec2 m = factor;
    if (provided) {
        vec4 texel = texture(sampler2D(tex, samp), uv);
        m = factor * vec2(texel.b, texel.g);
    }
    return vec2(m.x, clamp(m.y, 0.04, 1.0));
}

float sample_occlusion(bool provided, float strength, texture2D tex, sampler samp, vec2 uv) {
    if (provided) {
        return strength * texture(sampler2D(tex, samp), uv).r;
    }
    return strength;
}

vec3 sample_emissive(bool provided, vec3 factor, texture2D tex, sampler samp, vec2 uv) {
    if (provided) {
        return factor * texture(sampler2D(tex, samp), uv).rgb;
    }
    return factor;
}

// The tangent-space normal; without a normal texture it is the unperturbed +Z.
vec3 sample_normal(bool provided, float scale, texture2D tex, sampler samp, vec2 uv) {
    if (!provided) {
        return vec3(0.0, 0.0, 1.0);
    }
    vec3 texel = texture(sampler2D(tex, samp), uv).rgb;
    return normalize((texel * 2.0 - 1.0) * vec3(scale, scale, 1.0));
}

// Fresnel (Schlick), with the grazing reflectance derived from the strongest channel of F_0.
vec3 surface_reflection_ratio(BRDFParams params) {
    float reflectance = max(max(params.F_0.r, params.F_0.g), params.F_0.b);
    float reflectance90 = clamp(reflectance * 25.0, 0.0, 1.0);
    return params.F_0 + (vec3(1.0, 1.0, 1.0) * reflectance90 - params.F_0)
        * pow(clamp(1.0 - params.VdotH, 0.0, 1.0), 5.0);
}

float geometric_occlusion(BRDFParams params) {
    float k = params.roughness * 0.7978846;
    float G_L = params.LdotH / (params.LdotH * (1.0 - k) + k);
    float G_N = params.NdotH / (params.NdotH * (1.0 - k) + k);
    return G_L * G_N;
}

float microfaced_distribution(BRDFParams params) {
    float a2 = params.alpha * params.alpha;
    float q = params.NdotH * params.NdotH * (a2 - 1.0) + 1.0;
    return a2 / (PI * q * q);
}

vec3 brdf(BRDFParams params) {
    vec3 F = surface_reflection_ratio(params);
    float G = geometric_occlusion(params);
    float D = microfaced_distribution(params);
    vec3 f_diffuse = (vec3(1.0, 1.0, 1.0) - F) * params.c_diff / PI;
    vec3 f_specular = F * G * D / 4.0 * params.NdotL * params.NdotV;
    return f_diffuse + f_specular;
}

vec3 pbr(vec4 base_color, float metallic, float roughness, vec3 radiance, vec3 V, vec3 L, vec3 N) {
    vec3 H = normalize(V + L);
    vec3 c_diff = mix(base_color.rgb * 0.96, vec3(0.0, 0.0, 0.0), metallic);
    vec3 F_0 = mix(vec3(0.04, 0.04, 0.04), base_color.rgb, metallic);
    float alpha = roughness * roughness;

    // NdotL and NdotV stay above zero so that grazing light never divides by zero downstream.
    BRDFParams params = BRDFParams(
        max(dot(N, L), 0.001),
        max(dot(N, V), 0.001),
        max(dot(N, H), 0.0),
        max(dot(L, H), 0.0),
        max(dot(V, H), 0.0),
        c_diff,
        F_0,
        alpha,
        roughness);
    return brdf(params) * radiance * params.NdotL;
}

vec4 get_final_color() {
    vec3 P = f_world_position;
    vec3 N = normalize(f_world_normal);
    vec3 T = normalize(f_world_tangent.xyz);
    float s = f_world_tangent.w;

    // Double-sided materials show their back with the normal turned towards the viewer; the
    // tangent stays, so the bitangent below flips with the normal.
    if (!gl_FrontFacing) {
        N = -N;
    }
    vec3 B = cross(N, T) * s;

    vec4 base = sample_base_color(material.base_color_texture_provided != 0u,
        material.base_color_factor, base_color_texture, base_color_sampler, f_tex_coord,
        f_vertex_color);
    vec2 metallic_roughness = sample_metallic_roughness(
        material.metallic_roughness_texture_provided != 0u, material.metallic_roughness_factor,
        metallic_roughness_texture, metallic_roughness_sampler, f_tex_coord);
    float metallic = metallic_roughness.x;
    float roughness = metallic_roughness.y;
    vec3 n_t = sample_normal(material.normal_texture_provided != 0u, material.normal_texture_scale,
        normal_texture, normal_sampler, f_tex_coord);
    float occlusion = sample_occlusion(material.occlusion_texture_provided != 0u,
        material.occlusion_strength, occlusion_texture, occlusion_sampler, f_tex_coord);
    vec3 emissive = sample_emissive(material.emissive_texture_provided != 0u,
        material.emissive_factor, emissive_texture, emissive_sampler, f_tex_coord);

    N = normalize(mat3(T, B, N) * n_t);
    vec3 V = normalize(scene.camera_position - P);

    vec3 sum = vec3(0.0, 0.0, 0.0);
    for (int i = 0; i < 3; ++i) {
        vec3 L = normalize(LIGHT_POSITIONS[i] - P);
        sum = sum + pbr(base, metallic, roughness, LIGHT_RADIANCE, V, L, N);
    }
    // Occlusion darkens only the ambient term.
    sum = sum + AMBIENT_FACTOR * base.rgb * occlusion;
    sum = sum + emissive;
    return vec4(sum, base.a);
}
