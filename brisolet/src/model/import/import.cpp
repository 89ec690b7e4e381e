// Model import: glTF bytes to a model whose GPU objects are filled by the returned tasks.

#include "brisolet/model/import.hpp"

#include <map>
#include <optional>

#include <tbb/task_group.h>

#include "fatal/stop.hpp"
#include "model/import/geometry.hpp"
#include "model/import/import_model.hpp"
#include "model/import/prefault.hpp"
#include "model/import/reader.hpp"

namespace brisolet::model::import {

namespace {

using brisolet_math::Vec3;

/// Per mesh, per primitive.
template <typename T>
using PerPrimitive = std::vector<std::vector<T>>;

// Builds an empty table indexed [mesh][primitive], one value-initialised element per primitive.
// For example, two meshes with 3 and 1 primitives give inner sizes {3, 1}. Every later
// PerPrimitive loop relies on this shape.
template <typename T>
PerPrimitive<T> per_primitive(const Document& document) {
    PerPrimitive<T> result(document.gltf.meshes.size());
    for (std::size_t m = 0; m < result.size(); ++m) {
        result[m].resize(document.gltf.meshes[m].primitives.size());
    }
    return result;
}

/// The normals and tangents that a primitive lacks, as the bytes of their buffers.
struct PrimitiveGeometry {
    // Set only when the primitive has no NORMAL attribute; otherwise it stays empty and nothing is
    // uploaded for it.
    std::optional<std::vector<std::uint8_t>> normals;
    // Set only when the primitive has no TANGENT attribute.
    std::optional<std::vector<std::uint8_t>> tangents;
};

/// The CPU work of steps 3 and 4, one task per primitive on the TBB pool, while import makes the
/// other GPU objects. Destroying it waits for the tasks, which read the document and its buffers.
class GeometryWork {
  public:
    // results_ is fully sized before any task starts, and its inner vectors are never resized
    // afterwards. Each task can therefore keep a reference to its own element, and the tasks write
    // disjoint slots without locking. The document and buffers are captured by reference, so both
    // must outlive this object.
    GeometryWork(const Document& document, const BufferData& buffers)
        : results_(per_primitive<PrimitiveGeometry>(document)) {
        for (std::size_t m = 0; m < results_.size(); ++m) {
            for (std::size_t p = 0; p < results_[m].size(); ++p) {
                group_.run([&document, &buffers, &result = results_[m][p],
                            &primitive = document.primitive(m, p)] {
                    result = compute(document, buffers, primitive);
                });
            }
        }
    }
    // Waiting here covers early error returns in import_model. Without it, running tasks could
    // write into the destroyed results_ or read a document that is going away.
    ~GeometryWork() { group_.wait(); }
    // Copying is deleted because the running tasks hold references into this object's results_.
    GeometryWork(const GeometryWork&) = delete;
    GeometryWork& operator=(const GeometryWork&) = delete;

    // Blocks until every compute task has finished. The caller may then move bytes out of the
    // returned table.
    PerPrimitive<PrimitiveGeometry>& wait() {
        group_.wait();
        return results_;
    }

  private:
    // Normals are computed from the positions and the primitive's index source. Tangents receive
    // those freshly computed normals, so they match the normals that will be uploaded. When the
    // primitive has its own normals, nullptr is passed instead.
    static PrimitiveGeometry compute(const Document& document, const BufferData& buffers,
                                     const tinygltf::Primitive& primitive) {
        PrimitiveGeometry geometry;
        std::optional<std::vector<Vec3>> normals;
        if (Document::attribute(primitive, "NORMAL") < 0) {
            const AccessorDetails positions = AccessorDetails::from(
                document, buffers,
                static_cast<std::size_t>(Document::attribute(primitive, "POSITION")));
            normals = compute_normals(positions,
                                      index_source(document, buffers, primitive, positions.count));
            // The normals are converted to bytes but kept, because the tangent computation below
            // still reads them.
            geometry.normals = float_bytes(*normals);
        }
        if (Document::attribute(primitive, "TANGENT") < 0) {
            geometry.tangents = float_bytes(
                compute_tangents(document, buffers, primitive, normals ? &*normals : nullptr));
        }
        return geometry;
    }

    PerPrimitive<PrimitiveGeometry> results_;
    tbb::task_group group_;
};

/// The state of one import, filled step by step.
struct Import {
    // Every field is a reference to a local of import_model, so an Import must not outlive that
    // call.
    const std::shared_ptr<vk::Device>& device;
    const std::vector<std::uint32_t>& queue_families;
    const Document& document;
    const BufferData& buffers;
    Tasks& tasks;
    Model& model;

    // Creates an empty device buffer and queues a task that copies `bytes` into it. The bytes are
    // moved into the task and live until it runs. On failure, no task is appended and the error is
    // returned.
    error::Result<std::shared_ptr<vk::Buffer>> upload(std::vector<std::uint8_t> bytes,
                                                      VkBufferUsageFlags usage) {
        auto buffer = device_buffer(device, queue_families, bytes.size(), usage);
        if (buffer) {
            tasks.emplace_back(resource::BufferFromBytes{std::move(bytes), *buffer});
        }
        return buffer;
    }

    /// Step 2.
    error::Result<void> widen_8_bit_indices() {
        // Indexed by accessor, with nullptr for every accessor that is not converted here.
        model.converted_index_buffers.assign(document.gltf.accessors.size(), nullptr);
        for (const tinygltf::Mesh& mesh : document.gltf.meshes) {
            for (const tinygltf::Primitive& primitive : mesh.primitives) {
                // Only unsigned 8-bit index accessors are converted. Step 5 still marks all index
                // accessors, 8-bit ones included, in their document buffers.
                if (primitive.indices < 0 ||
                    document.accessor(static_cast<std::size_t>(primitive.indices)).componentType !=
                        TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) {
                    continue;
                }
                const auto index = static_cast<std::size_t>(primitive.indices);
                auto buffer = upload(widen_indices(AccessorDetails::from(document, buffers, index)),
                                     VK_BUFFER_USAGE_INDEX_BUFFER_BIT);
                if (!buffer) {
                    return buffer.take_error();
                }
                model.converted_index_buffers[index] = std::move(buffer).value();
            }
        }
        return {};
    }

    /// Steps 3 and 4: the buffers of the normals and tangents that `geometry` computed.
    error::Result<void> upload_geometry(PerPrimitive<PrimitiveGeometry>& geometry) {
        // Every entry starts null. Only primitives whose geometry holds bytes get a buffer.
        model.normal_buffers = per_primitive<std::shared_ptr<vk::Buffer>>(document);
        model.tangent_buffers = per_primitive<std::shared_ptr<vk::Buffer>>(document);
        // All normal uploads are appended first, then all tangent uploads, so the tasks come in
        // that order.
        for (const bool tangents : {false, true}) {
            for (std::size_t m = 0; m < geometry.size(); ++m) {
                for (std::size_t p = 0; p < geometry[m].size(); ++p) {
                    PrimitiveGeometry& computed = geometry[m][p];
                    auto& target = tangents ? model.tangent_buffers : model.normal_buffers;
                    // `bytes` is a copy of the chosen optional, so `computed` itself is left as it
                    // was.
                    auto bytes = tangents ? computed.tangents : computed.normals;
                    if (!bytes) {
                        continue;
                    }
                    auto buffer = upload(std::move(*bytes), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
                    if (!buffer) {
                        return buffer.take_error();
                    }
                    target[m][p] = std::move(buffer).value();
                }
            }
        }
        return {};
    }

    /// Step 5.
    error::Result<void> upload_buffers() {
        // One usage mask per document buffer, starting at 0. It collects the OR of the flags of
        // every accessor that reads the buffer.
        std::vector<VkBufferUsageFlags> usage(buffers.size(), 0);
        // Accessors without a buffer view mark nothing. Example: an accessor on bufferView 2,
        // whose buffer is 1, ORs `flag` into usage[1].
        const auto mark = [&](int accessor, VkBufferUsageFlags flag) {
            const int view = document.accessor(static_cast<std::size_t>(accessor)).bufferView;
            if (view >= 0) {
                usage[static_cast<std::size_t>(
                    document.gltf.bufferViews[static_cast<std::size_t>(view)].buffer)] |= flag;
            }
        };
        for (const tinygltf::Mesh& mesh : document.gltf.meshes) {
            for (const tinygltf::Primitive& primitive : mesh.primitives) {
                if (primitive.indices >= 0) {
                    mark(primitive.indices, VK_BUFFER_USAGE_INDEX_BUFFER_BIT);
                }
                for (const char* name : {"POSITION", "NORMAL", "TANGENT"}) {
                    if (const int accessor = Document::attribute(primitive, name); accessor >= 0) {
                        mark(accessor, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
                    }
                }
                // Numbered sets are read from 0 up to the first missing number. A primitive with
                // TEXCOORD_0 and TEXCOORD_2 but no TEXCOORD_1 marks only TEXCOORD_0.
                for (const std::string set : {"COLOR_", "TEXCOORD_"}) {
                    for (int n = 0;; ++n) {
                        const int accessor =
                            Document::attribute(primitive, (set + std::to_string(n)).c_str());
                        if (accessor < 0) {
                            break;
                        }
                        mark(accessor, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
                    }
                }
            }
        }
        // Each document buffer becomes one whole device buffer, in order, so device_buffers[b]
        // matches buffers[b]. A buffer that no accessor above reads has usage 0 and stops the
        // program.
        for (std::size_t b = 0; b < buffers.size(); ++b) {
            if (usage[b] == 0) {
                fatal::stop("Buffers with such usage are not yet implememented.");
            }
            // A copy is uploaded because the geometry tasks may still be reading `buffers` on the
            // pool. The prefaulted vector gets its pages in one request once the buffer reaches 1
            // MiB.
            std::vector<std::uint8_t> copy = prefaulted_vector<std::uint8_t>(buffers[b].size());
            std::copy(buffers[b].begin(), buffers[b].end(), copy.begin());
            auto buffer = upload(std::move(copy), usage[b]);
            if (!buffer) {
                return buffer.take_error();
            }
            model.device_buffers.push_back(std::move(buffer).value());
        }
        return {};
    }
};

}  // namespace

// TRANSFER_DST is always added so the upload task can copy into the buffer. The memory is
// device-only, so the host never writes it directly.
error::Result<std::shared_ptr<vk::Buffer>> device_buffer(
    const std::shared_ptr<vk::Device>& device, const std::vector<std::uint32_t>& queue_families,
    std::size_t size, VkBufferUsageFlags usage) {
    return error::wrap(vk::Buffer::create(
        device, vk::BufferCreateInfo{size, usage | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                     vk::MemoryUse::DeviceOnly, queue_families}));
}

// Import starts its GPU work in a fixed order. The geometry is computed on the pool while the
// other steps run. Their upload tasks are collected in two lists that are joined only at the end.
error::Result<resource::SimpleUninitializedResource<std::shared_ptr<Model>>> import_model(
    const std::shared_ptr<vk::Device>& device, const std::vector<std::uint32_t>& queue_families,
    pipeline::GraphicsPipelineSetCache& cache, const HelperResources& helper_resources,
    ReadDocument read) {
    // The document stays owned by `read` until the end. GeometryWork and both Import views refer
    // to *document and to read.buffers meanwhile.
    std::unique_ptr<Document>& document = read.document;
    const BufferData& buffer_data = read.buffers;
    // Normals, tangents and pipelines all start from the positions.
    for (const tinygltf::Mesh& mesh : document->gltf.meshes) {
        // This check must come before GeometryWork starts, because its tasks cast the POSITION
        // attribute index to an unsigned size.
        for (const tinygltf::Primitive& primitive : mesh.primitives) {
            if (Document::attribute(primitive, "POSITION") < 0) {
                fatal::stop("No positions accessor found.");
            }
        }
    }
    const auto& gltf = document->gltf;
    Tasks tasks;
    // Only a capacity estimate; the vector still grows if more tasks are appended.
    tasks.reserve(gltf.buffers.size() + gltf.images.size() + gltf.accessors.size() +
                  gltf.nodes.size() + gltf.materials.size());
    // Step 1: every pipeline set the model needs exists before anything else is made.
    const std::vector<pipeline::GraphicsPipelineEntry> layouts =
        Model::get_pipelines_layouts(*document, cache);

    // Steps 3 and 4 compute on the pool meanwhile; their tasks go in their place at the end:
    // steps 2 to 4 in `tasks`, steps 5 to 9 in `later`.
    GeometryWork geometry(*document, buffer_data);
    // Model objects are filled step by step below and are only returned once every step has
    // succeeded.
    auto model = std::make_shared<Model>();
    // The tasks of steps 5 to 9 are kept apart. Steps 3 and 4, whose uploads are known only after
    // geometry.wait(), can then still precede them in the final list.
    Tasks later;
    // Both views share the same model and differ only in the task list they append to.
    Import import{device, queue_families, *document, buffer_data, tasks, *model};
    Import import_later{device, queue_families, *document, buffer_data, later, *model};
    if (auto r = import.widen_8_bit_indices(); !r) {
        return r.take_error();
    }
    if (auto r = import_later.upload_buffers(); !r) {
        return r.take_error();
    }

    // Steps 6 to 9; the images were decoding meanwhile.
    auto image_data = read.images.wait();
    if (!image_data) {
        return error::Error::other(GLTF_ERROR, std::move(image_data.take_error().message));
    }
    auto images = import_device_images(device, helper_resources, *document,
                                       std::move(image_data).value(), later);
    if (!images) {
        return images.take_error();
    }
    model->device_images = std::move(images).value();
    // The node matrices must exist before the node sets, which are built from them.
    model->node_transforms = get_node_matrices(*document);
    auto node_sets =
        create_node_sets(device, queue_families, layouts, model->node_transforms, later);
    if (!node_sets) {
        return node_sets.take_error();
    }
    model->node_descriptor_sets = std::move(node_sets).value();
    // The samplers are created before the material sets, which look them up by texture.sampler.
    auto samplers = create_samplers(device, *document);
    if (!samplers) {
        return samplers.take_error();
    }
    auto material_sets = create_material_sets(device, queue_families, helper_resources, layouts,
                                              *document, model->device_images, *samplers, later);
    if (!material_sets) {
        return material_sets.take_error();
    }
    model->material_descriptor_sets = std::move(material_sets).value();

    // After this wait, no pool task reads the document or buffers any more. Their normal and
    // tangent uploads follow step 2's tasks.
    if (auto r = import.upload_geometry(geometry.wait()); !r) {
        return r.take_error();
    }
    // The final order is step 2, then 3 and 4, then 5 to 9.
    tasks.insert(tasks.end(), std::make_move_iterator(later.begin()),
                 std::make_move_iterator(later.end()));

    // Step 10.
    for (std::size_t s = 0; s < gltf.scenes.size(); ++s) {
        model->scene_draw_calls.emplace_back();
    }
    // The document and buffer bytes move into the model only now, after the geometry tasks are
    // done. buffer_data refers to read.buffers and must not be used after the next line.
    model->document = std::move(document);
    model->buffer_data = std::move(read.buffers);
    // The model's GPU objects hold no data until the returned tasks run.
    return resource::SimpleUninitializedResource<std::shared_ptr<Model>>{std::move(model),
                                                                         std::move(tasks)};
}

// Images are read with the device's largest 2D image side as their bound. The caller's bytes back
// the decoding, so they must stay alive throughout.
error::Result<resource::SimpleUninitializedResource<std::shared_ptr<Model>>> import_model_slice(
    const std::shared_ptr<vk::Device>& device, const std::vector<std::uint32_t>& queue_families,
    pipeline::GraphicsPipelineSetCache& cache, const HelperResources& helper_resources,
    std::span<const std::uint8_t> bytes) {
    // The bytes outlive the import, so images may decode straight from them.
    auto read = read_gltf_borrowing(bytes, device->limits().maxImageDimension2D);
    if (!read) {
        return read.take_error();
    }
    return import_model(device, queue_families, cache, helper_resources, std::move(read).value());
}

}  // namespace brisolet::model::import
