// The one translation unit that compiles tinygltf's implementation, with the settings of
// model/import/tiny_gltf.hpp.
#define TINYGLTF_IMPLEMENTATION
#include "model/import/tiny_gltf.hpp"
