// The reference for bench_import: Debian's tinygltf loading the same GLB from memory with its
// own image decoding (stb_image), which does far less than import: no validation of its own, no
// normals or tangents, no GPU objects.
//   bench_tinygltf_reference [model.glb]   (the generated model by default)

#include <cstdio>
#include <fstream>
#include <vector>

#include <tiny_gltf.h>

#include "bench/report.hpp"

int main(int argc, char** argv) {
    std::ifstream in(argc > 1 ? argv[1] : BIG_TEXTURED_MODEL, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::size_t decoded = 0;
    const double ns = bench::median_ns_per_iteration(
        [&] {
            tinygltf::TinyGLTF loader;
            tinygltf::Model model;
            std::string err, warn;
            if (!loader.LoadBinaryFromMemory(&model, &err, &warn, bytes.data(),
                                             static_cast<unsigned int>(bytes.size()))) {
                std::fprintf(stderr, "tinygltf: %s\n", err.c_str());
                std::exit(1);
            }
            decoded = 0;
            for (const auto& image : model.images) {
                decoded += image.image.size();
            }
            bench::keep(model);
        },
        1, 2.0, 7);
    std::fprintf(stderr, "tinygltf_big_textured: %zu bytes of pixels decoded\n", decoded);
    bench::report("tinygltf_big_textured", ns / 1e6, "ms");
    return 0;
}
