#pragma once

// A model of one square facing the viewer, for tests that look at where instances land: with the
// identity camera, an instance's transform moves the square across the clip volume.

#include <cstdint>
#include <string>
#include <vector>

#include "glb_writer.hpp"

namespace brisolet::testing {

/// A square from -`half` to `half` in x and y at z 0, drawn from both sides, glowing red through
/// its emissive factor on a black base colour, so that it looks the same under any light.
/// `alpha_mode` is the material's: "OPAQUE" or "BLEND" (at half opacity).
inline std::vector<std::uint8_t> red_square_model(float half, const std::string& alpha_mode) {
    GlbWriter glb;
    const std::string alpha = alpha_mode == "BLEND" ? "0.5" : "1";
    glb.add_material(R"({"alphaMode":")" + alpha_mode +
                     R"(","doubleSided":true,"emissiveFactor":[1,0,0],)"
                     R"("pbrMetallicRoughness":{"baseColorFactor":[0,0,0,)" +
                     alpha + "]}}");
    const std::vector<float> positions{-half, -half, 0, half, -half, 0, half,  half, 0,
                                       -half, -half, 0, half, half,  0, -half, half, 0};
    std::vector<float> normals, tangents;
    for (int v = 0; v < 6; ++v) {
        normals.insert(normals.end(), {0, 0, 1});
        tangents.insert(tangents.end(), {1, 0, 0, 1});
    }
    glb.add_mesh(R"({"primitives":[{"attributes":{"POSITION":)" +
                 std::to_string(glb.add_floats(positions, "VEC3", 3)) + R"(,"NORMAL":)" +
                 std::to_string(glb.add_floats(normals, "VEC3", 3)) + R"(,"TANGENT":)" +
                 std::to_string(glb.add_floats(tangents, "VEC4", 4)) + R"(},"material":0}]})");
    glb.add_node(R"({"mesh":0})");
    glb.add_scene(R"({"nodes":[0]})");
    return glb.glb();
}

}  // namespace brisolet::testing
