#pragma once

// An imported glTF model on the GPU, shared by reference count between the Vorn that created it,
// the scene's model components and the render list. Import fills every field once; afterwards only
// the draw-call caches change, each under its own lock.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "brisolet/model/accessor.hpp"
#include "brisolet/model/draw_call.hpp"
#include "brisolet/model/error.hpp"
#include "brisolet/pipeline/cache.hpp"
#include "brisolet/pipeline/resources.hpp"
#include "brisolet/vk/buffer.hpp"
#include "brisolet/vk/command_buffer.hpp"
#include "brisolet/vk/image.hpp"
#include "brisolet_math/matrix.hpp"

namespace brisolet {
struct DrawContext;
}  // namespace brisolet

namespace brisolet::model {

/// The parsed glTF document with the reader's view of it; its definition stays inside the
/// renderer, so that no user of a model depends on the glTF reader.
class Document;

/// A glTF material's alpha mode; it chooses the subpasses that draw a primitive.
enum class AlphaMode : std::uint8_t { Opaque, Mask, Blend };

/// The draw calls of one scene and subpass, built on first use and then only replayed. `calls`
/// changes under the lock, also through a model that is otherwise read only. A cell built empty
/// also says so in `built_empty`, set after the list was stored (release) and read without the
/// lock (acquire): most models draw nothing in most subpasses, and a drawing thread then need not
/// touch the lock at all.
struct DrawCallCell {
    mutable std::shared_mutex lock;
    mutable std::optional<std::vector<DrawCall>> calls;
    mutable std::atomic<bool> built_empty{false};
};

/// Models are owned through shared handles: a command buffer that draws one keeps the model, and
/// with it every object its draw calls use, until the GPU has finished with it.
class Model : public std::enable_shared_from_this<Model> {
  public:
    Model();
    ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    /// The alpha mode drawn in subpass k, at position k: Opaque, Mask, Blend, Blend.
    static std::array<AlphaMode, 4> get_subpass_alpha_modes();
    /// One entry per distinct pipeline-layout description among the pipelines that `document`'s
    /// primitives use; missing pipeline sets are created in `cache` first.
    static std::vector<pipeline::GraphicsPipelineEntry> get_pipelines_layouts(
        const Document& document, pipeline::GraphicsPipelineSetCache& cache);
    /// `get_pipelines_layouts` over this model's document.
    std::vector<pipeline::GraphicsPipelineEntry> get_used_pipelines_layouts(
        pipeline::GraphicsPipelineSetCache& cache) const;
    /// Records the draws of `scene`'s primitives of `alpha_mode` into `builder`, which is inside
    /// the render pass at `subpass`. `instance_sets` hold the instance's set 1 per layout.
    error::Result<vk::CommandBufferBuilder> draw_scene(
        vk::CommandBufferBuilder builder, const DrawContext& context,
        const pipeline::DescriptorSetMap& instance_sets, AlphaMode alpha_mode, std::uint8_t subpass,
        std::size_t scene) const;

    /// The positions of primitive `primitive` of mesh `mesh`, in draw order: through its indices
    /// when it has them. Stops the program with "No positions accessor found." when the primitive
    /// has no POSITION.
    PositionsIterator primitive_positions_iter(std::size_t mesh, std::size_t primitive) const;
    /// The triangles of that primitive: its positions taken three at a time (a triangle list).
    FacesIterator primitive_faces_iter(std::size_t mesh, std::size_t primitive) const;

    std::unique_ptr<const Document> document;
    /// The glTF buffers as the reader delivered them, in buffer index order; ray casts read them.
    BufferData buffer_data;
    /// A device-local copy of each glTF buffer, in buffer index order.
    std::vector<std::shared_ptr<vk::Buffer>> device_buffers;
    /// The sampled texture of each glTF image, in image index order.
    std::vector<std::shared_ptr<vk::ImageView>> device_images;
    /// Per accessor: a 16-bit copy of 8-bit index data, else absent.
    std::vector<std::shared_ptr<vk::Buffer>> converted_index_buffers;
    /// Per mesh, per primitive: computed normals where the primitive has none, else absent.
    std::vector<std::vector<std::shared_ptr<vk::Buffer>>> normal_buffers;
    /// Per mesh, per primitive: generated tangents where the primitive has none, else absent.
    std::vector<std::vector<std::shared_ptr<vk::Buffer>>> tangent_buffers;
    /// The world matrix of each node within the model, in node index order.
    std::vector<brisolet_math::Mat4> node_transforms;
    /// Set 2 of each node, per pipeline layout.
    std::vector<pipeline::DescriptorSetMap> node_descriptor_sets;
    /// Set 3 of each material, per pipeline layout.
    std::vector<pipeline::DescriptorSetMap> material_descriptor_sets;
    /// Per scene of the document, the draw calls of subpasses 0 to 3.
    std::deque<std::array<DrawCallCell, 4>> scene_draw_calls;
};

}  // namespace brisolet::model
