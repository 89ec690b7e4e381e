#pragma once

// The GLB files make_models.py writes into the build folder.

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace guest_examples {

inline constexpr std::array<const char*, 5> example_model_names = {"cube", "floor", "pyramid",
                                                                   "crystal", "spaceship"};

/// The bytes of the example model `name`; empty when there is no such file.
inline std::vector<std::uint8_t> read_example_model(const std::string& name) {
    std::ifstream file(std::string(EXAMPLE_MODELS_DIR) + "/" + name + ".glb", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace guest_examples
