// The CPU side of model import on a large textured model: validation, parsing, image decoding,
// normals, tangents and the creation of every GPU object with its upload task. The reference,
// bench_tinygltf_reference, loads the same file with the glTF library alone.
//   bench_import [model.glb]   (the generated model by default)

#include <cstdio>
#include <fstream>
#include <vector>

#include "bench/report.hpp"
#include "brisolet/model/import.hpp"
#include "brisolet/vk/gpu_future.hpp"
#include "brisolet/vk/instance.hpp"
#include "brisolet/vk/queue.hpp"
#include "brisolet/vk/structure.hpp"
#include "lavapipe_device.hpp"

namespace vk = brisolet::vk;

namespace {

// Builds the recorded commands, submits them after no prior work, signals a fence and flushes,
// then blocks on that fence, so cleanup_finished runs only once this submission has finished on
// the queue.
void submit(const std::shared_ptr<vk::Device>& device, const std::shared_ptr<vk::Queue>& queue,
            vk::CommandBufferBuilder builder) {
    auto future = vk::GpuFuture::now(device)
                      .then_execute(queue, std::move(builder).build().expect())
                      .expect()
                      .then_signal_fence_and_flush()
                      .expect();
    future.wait().expect();
    queue->cleanup_finished();
}

}  // namespace

int main(int argc, char** argv) {
    // The whole file is read into memory once, before timing, so every sample measures import from
    // bytes in memory and never file reading.
    std::ifstream in(argc > 1 ? argv[1] : BIG_TEXTURED_MODEL, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};

    auto created = bench::make_lavapipe_device();
    const auto& device = created.device;
    const auto& queue = created.queues.at(0);
    const std::vector<std::uint32_t> families{queue->family()};
    // The builder that helper initialization returns is handed to the pipeline cache's
    // initialization below, so both record into one command buffer and a single submission uploads
    // them before any import is timed.
    auto [helpers, with_helpers] =
        brisolet::model::HelperResources::new_(device, families)
            .expect()
            .initialize_resource(
                device, queue->family(),
                vk::CommandBufferBuilder::primary(device, queue->family()).expect())
            .expect();
    const std::vector<VkFormat> formats{VK_FORMAT_R8G8B8A8_UNORM};
    auto [cache, with_cache] =
        brisolet::pipeline::GraphicsPipelineSetCache::create(device, formats, helpers, families)
            .initialize_resource(device, queue->family(), std::move(with_helpers))
            .expect();
    submit(device, queue, std::move(with_cache));

    std::size_t tasks = 0;
    // Each sample is one import; the upload tasks it returns are only counted here and not
    // submitted, so the time covers the CPU side alone.
    const double ns = bench::median_ns_per_iteration(
        [&] {
            auto imported = brisolet::model::import::import_model_slice(device, families, *cache,
                                                                        helpers, bytes)
                                .expect();
            // Kept outside the lambda so the count from the last sample can be printed after
            // timing.
            tasks = imported.tasks.size();
            bench::keep(imported.output);
        },
        1, 2.0, 7);
    std::fprintf(stderr, "import_big_textured: %zu upload tasks\n", tasks);
    // The median nanoseconds per import are converted to milliseconds.
    bench::report("import_big_textured", ns / 1e6, "ms");
    return 0;
}
