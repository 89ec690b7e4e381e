#pragma once

// tinygltf as the renderer uses it: every user includes it through this header, so all agree on
// how the library is built. tinygltf neither decodes nor loads images here: the renderer decodes
// images itself, and nothing may reach outside the bytes it was given.

#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>
