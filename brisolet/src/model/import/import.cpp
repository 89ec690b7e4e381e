// Model import: glTF bytes to a model whose GPU objects are filled by the returned tasks.

#include "brisolet/model/import.hpp"

#include <map>

#include "fatal/stop.hpp"
#include "model/import/geometry.hpp"
#include "model/import/import_model.hpp"
#include "model/import/reader.hpp"

namespace brisolet::model::import {

namespace {

using brisolet_math::Vec3;

/// Per mesh, per primitive.
template <typename T>
using PerPrimitive = std::vector<std::vector<T>>;

template <typename T>
PerPrimitive<T> per_primitive(const Document& document) {
    PerPrimitive<T> result(document.gltf.meshes.size());
    for (std::size_t m = 0; m < result.size(); ++m) {
        result[m].resize(document.gltf.meshes[m].primitives.size());
    }
    return result;
}

/// The state of one import, filled step by step.
struct Import {
    const std::shared_ptr<vk::Device>& device;
    const std::vector<std::uint32_t>& queue_families;
    const Document& document;
    const BufferData& buffers;
    Tasks& tasks;
    Model& model;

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
        model.converted_index_buffers.assign(document.gltf.accessors.size(), nullptr);
        for (const tinygltf::Mesh& mesh : document.gltf.meshes) {
            for (const tinygltf::Primitive& primitive : mesh.primitives) {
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

    /// Step 3; the normals stay in `normals` for step 4.
    error::Result<void> compute_missing_normals(
        PerPrimitive<std::optional<std::vector<Vec3>>>& normals) {
        model.normal_buffers = per_primitive<std::shared_ptr<vk::Buffer>>(document);
        for (std::size_t m = 0; m < document.gltf.meshes.size(); ++m) {
            const auto& primitives = document.gltf.meshes[m].primitives;
            for (std::size_t p = 0; p < primitives.size(); ++p) {
                if (Document::attribute(primitives[p], "NORMAL") >= 0) {
                    continue;
                }
                const AccessorDetails positions = AccessorDetails::from(
                    document, buffers,
                    static_cast<std::size_t>(Document::attribute(primitives[p], "POSITION")));
                std::vector<Vec3> computed = compute_normals(
                    positions, index_source(document, buffers, primitives[p], positions.count));
                auto buffer = upload(float_bytes(computed), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
                if (!buffer) {
                    return buffer.take_error();
                }
                model.normal_buffers[m][p] = std::move(buffer).value();
                normals[m][p] = std::move(computed);
            }
        }
        return {};
    }

    /// Step 4.
    error::Result<void> generate_missing_tangents(
        const PerPrimitive<std::optional<std::vector<Vec3>>>& normals) {
        model.tangent_buffers = per_primitive<std::shared_ptr<vk::Buffer>>(document);
        for (std::size_t m = 0; m < document.gltf.meshes.size(); ++m) {
            const auto& primitives = document.gltf.meshes[m].primitives;
            for (std::size_t p = 0; p < primitives.size(); ++p) {
                if (Document::attribute(primitives[p], "TANGENT") >= 0) {
                    continue;
                }
                const auto& computed = normals[m][p];
                auto buffer = upload(float_bytes(compute_tangents(document, buffers, primitives[p],
                                                                  computed ? &*computed : nullptr)),
                                     VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
                if (!buffer) {
                    return buffer.take_error();
                }
                model.tangent_buffers[m][p] = std::move(buffer).value();
            }
        }
        return {};
    }

    /// Step 5.
    error::Result<void> upload_buffers() {
        std::vector<VkBufferUsageFlags> usage(buffers.size(), 0);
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
        for (std::size_t b = 0; b < buffers.size(); ++b) {
            if (usage[b] == 0) {
                fatal::stop("Buffers with such usage are not yet implememented.");
            }
            auto buffer = upload(buffers[b], usage[b]);
            if (!buffer) {
                return buffer.take_error();
            }
            model.device_buffers.push_back(std::move(buffer).value());
        }
        return {};
    }
};

}  // namespace

error::Result<std::shared_ptr<vk::Buffer>> device_buffer(
    const std::shared_ptr<vk::Device>& device, const std::vector<std::uint32_t>& queue_families,
    std::size_t size, VkBufferUsageFlags usage) {
    return error::wrap(vk::Buffer::create(
        device, vk::BufferCreateInfo{size, usage | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                     vk::MemoryUse::DeviceOnly, queue_families}));
}

error::Result<resource::SimpleUninitializedResource<std::shared_ptr<Model>>> import_model(
    const std::shared_ptr<vk::Device>& device, const std::vector<std::uint32_t>& queue_families,
    pipeline::GraphicsPipelineSetCache& cache, const HelperResources& helper_resources,
    std::unique_ptr<Document> document, BufferData buffer_data, std::vector<ImageData> image_data) {
    // Normals, tangents and pipelines all start from the positions.
    for (const tinygltf::Mesh& mesh : document->gltf.meshes) {
        for (const tinygltf::Primitive& primitive : mesh.primitives) {
            if (Document::attribute(primitive, "POSITION") < 0) {
                fatal::stop("No positions accessor found.");
            }
        }
    }
    const auto& gltf = document->gltf;
    Tasks tasks;
    tasks.reserve(gltf.buffers.size() + gltf.images.size() + gltf.accessors.size() +
                  gltf.nodes.size() + gltf.materials.size());
    // Step 1: every pipeline set the model needs exists before anything else is made.
    const std::vector<pipeline::GraphicsPipelineEntry> layouts =
        Model::get_pipelines_layouts(*document, cache);

    auto model = std::make_shared<Model>();
    Import import{device, queue_families, *document, buffer_data, tasks, *model};
    auto normals = per_primitive<std::optional<std::vector<brisolet_math::Vec3>>>(*document);
    if (auto r = import.widen_8_bit_indices(); !r) {
        return r.take_error();
    }
    if (auto r = import.compute_missing_normals(normals); !r) {
        return r.take_error();
    }
    if (auto r = import.generate_missing_tangents(normals); !r) {
        return r.take_error();
    }
    if (auto r = import.upload_buffers(); !r) {
        return r.take_error();
    }

    // Steps 6 to 9.
    auto images =
        import_device_images(device, helper_resources, *document, std::move(image_data), tasks);
    if (!images) {
        return images.take_error();
    }
    model->device_images = std::move(images).value();
    model->node_transforms = get_node_matrices(*document);
    auto node_sets =
        create_node_sets(device, queue_families, layouts, model->node_transforms, tasks);
    if (!node_sets) {
        return node_sets.take_error();
    }
    model->node_descriptor_sets = std::move(node_sets).value();
    auto samplers = create_samplers(device, *document);
    if (!samplers) {
        return samplers.take_error();
    }
    auto material_sets = create_material_sets(device, queue_families, helper_resources, layouts,
                                              *document, model->device_images, *samplers, tasks);
    if (!material_sets) {
        return material_sets.take_error();
    }
    model->material_descriptor_sets = std::move(material_sets).value();

    // Step 10.
    for (std::size_t s = 0; s < gltf.scenes.size(); ++s) {
        model->scene_draw_calls.emplace_back();
    }
    model->document = std::move(document);
    model->buffer_data = std::move(buffer_data);
    return resource::SimpleUninitializedResource<std::shared_ptr<Model>>{std::move(model),
                                                                         std::move(tasks)};
}

error::Result<resource::SimpleUninitializedResource<std::shared_ptr<Model>>> import_model_slice(
    const std::shared_ptr<vk::Device>& device, const std::vector<std::uint32_t>& queue_families,
    pipeline::GraphicsPipelineSetCache& cache, const HelperResources& helper_resources,
    std::span<const std::uint8_t> bytes) {
    auto read = read_gltf(bytes, device->limits().maxImageDimension2D);
    if (!read) {
        return read.take_error();
    }
    return import_model(device, queue_families, cache, helper_resources, std::move(read->document),
                        std::move(read->buffers), std::move(read->images));
}

}  // namespace brisolet::model::import
