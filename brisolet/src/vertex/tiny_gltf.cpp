// The one translation unit that compiles tinygltf's implementation. tinygltf neither decodes nor
// loads images here (the target defines TINYGLTF_NO_STB_IMAGE, TINYGLTF_NO_STB_IMAGE_WRITE and
// TINYGLTF_NO_EXTERNAL_IMAGE for every user of the header): the renderer decodes images itself,
// and nothing may reach outside the bytes it was given.
#if !defined(TINYGLTF_NO_STB_IMAGE) || !defined(TINYGLTF_NO_STB_IMAGE_WRITE) || \
    !defined(TINYGLTF_NO_EXTERNAL_IMAGE)
#error "tinygltf must be built without its image loading"
#endif
#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>
