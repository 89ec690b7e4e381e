#pragma once

// GPU objects are created empty and handed back with the uploads that fill them: an
// uninitialised resource. Whoever owns a command-buffer builder records the uploads in list order;
// they run when that command buffer is submitted, and the CPU never waits for them.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "brisolet/model/error.hpp"
#include "brisolet/uniforms.hpp"
#include "brisolet/vk/buffer.hpp"
#include "brisolet/vk/command_buffer.hpp"
#include "brisolet/vk/device.hpp"
#include "brisolet/vk/image.hpp"

namespace brisolet::model::resource {

using shaders::gltf_opaque_frag::ty::MaterialUBO;
using shaders::gltf_opaque_frag::ty::NodeUBO;

/// Decoded pixel bytes, shared by every upload of one image.
using Pixels = std::shared_ptr<const std::vector<uint8_t>>;

/// Bytes whose number is known before the first one is produced.
class ExactSizeBytes {
  public:
    virtual ~ExactSizeBytes() = default;
    /// How many bytes the upload takes, whatever `fill` would produce.
    virtual std::size_t len() const = 0;
    /// Writes up to `out.size()` bytes into `out` and returns how many it wrote.
    virtual std::size_t fill(std::span<uint8_t> out) = 0;
};

/// Turns an image's pixel bytes into the bytes to upload (three channels widened to four, ...).
/// The result may refer to `pixels`, which outlive it.
class PixelConverter {
  public:
    virtual ~PixelConverter() = default;
    virtual std::unique_ptr<ExactSizeBytes> convert(std::span<const uint8_t> pixels) const = 0;
};

/// Widens pixels of `channels` bytes (1, 2 or 3) to four: missing colour channels 0, alpha 0xFF.
/// A trailing incomplete pixel is dropped.
std::shared_ptr<const PixelConverter> expand_to_rgba(uint32_t channels);

/// A format that a mip chain can be blitted in, and how pixels must be converted for it.
struct MipmapFormat {
    VkFormat format;
    /// Null when the pixels are uploaded as they are.
    std::shared_ptr<const PixelConverter> converter;
};
/// `format` itself when the device can blit and linearly filter it; otherwise, for one- and
/// two-channel 8-bit formats, the four-channel format of the same colour space with a widening
/// converter (sampling it gives the same values). Other formats are returned unchanged.
MipmapFormat choose_mipmap_format(const vk::Device& device, VkFormat format);

struct BufferFromBytes {
    std::vector<uint8_t> data;
    std::shared_ptr<vk::Buffer> buffer;
};
struct ZeroBuffer {
    std::size_t len = 0;
    std::shared_ptr<vk::Buffer> buffer;
};
struct Image {
    Pixels pixels;
    std::shared_ptr<vk::ImageView> texture;
    /// Null when the pixels are uploaded as they are.
    std::shared_ptr<const PixelConverter> converter;
};
struct ImageWithMipmaps {
    Pixels pixels;
    std::shared_ptr<vk::ImageView> texture;
    /// Null when the pixels are uploaded as they are.
    std::shared_ptr<const PixelConverter> converter;
};
struct NodeUniform {
    NodeUBO ubo;
    std::shared_ptr<vk::Buffer> buffer;
};
struct MaterialUniform {
    MaterialUBO ubo;
    std::shared_ptr<vk::Buffer> buffer;
};

/// One upload, recorded into a command-buffer builder by `initialize`. Each uploading task makes
/// one host-visible staging buffer (TRANSFER_SRC, exclusive sharing), kept alive by the recorded
/// command.
class InitializationTask {
  public:
    using Variant = std::variant<BufferFromBytes, ZeroBuffer, Image, ImageWithMipmaps, NodeUniform,
                                 MaterialUniform>;

    InitializationTask(Variant task) : task_(std::move(task)) {}
    /// 0 BufferFromBytes, 1 ZeroBuffer, 2 Image, 3 ImageWithMipmaps, 4 NodeUniform, 5
    /// MaterialUniform.
    uint32_t tag() const { return static_cast<uint32_t>(task_.index()); }
    const Variant& variant() const { return task_; }

    /// Appends the task's commands to `builder`. On error the builder is dropped with the error.
    /// `queue_family` is passed through; staging buffers are not shared between families.
    error::Result<vk::CommandBufferBuilder> initialize(const std::shared_ptr<vk::Device>& device,
                                                       uint32_t queue_family,
                                                       vk::CommandBufferBuilder builder) &&;

  private:
    Variant task_;
};

/// Anything that becomes a value once its tasks are recorded.
template <typename R>
concept UninitializedResource = requires(R resource, const std::shared_ptr<vk::Device>& device,
                                         uint32_t family, vk::CommandBufferBuilder builder) {
    {std::move(resource).initialize_resource(device, family, std::move(builder))};
};

/// The result of initialising a resource: the value and the builder with the uploads appended.
template <typename T>
using Initialized = error::Result<std::pair<T, vk::CommandBufferBuilder>>;

/// A value whose GPU objects exist already, with the uploads that fill them.
template <typename T>
struct SimpleUninitializedResource {
    using Output = T;
    T output;
    std::vector<InitializationTask> tasks;

    /// Records every task in list order; the first error drops the remaining tasks and the builder.
    Initialized<T> initialize_resource(const std::shared_ptr<vk::Device>& device,
                                       uint32_t queue_family, vk::CommandBufferBuilder builder) && {
        for (auto& task : tasks) {
            auto next = std::move(task).initialize(device, queue_family, std::move(builder));
            if (!next) {
                return next.take_error();
            }
            builder = std::move(next).value();
        }
        return std::pair<T, vk::CommandBufferBuilder>(std::move(output), std::move(builder));
    }
};

/// A resource whose inner resource is initialised first and then turned into the final value.
template <typename URI, typename F>
struct MapUninitializedResource {
    using Inner = typename URI::Output;
    using Output = std::invoke_result_t<F, Inner>;
    URI inner;
    F map;

    Initialized<Output> initialize_resource(const std::shared_ptr<vk::Device>& device,
                                            uint32_t queue_family,
                                            vk::CommandBufferBuilder builder) && {
        auto initialized =
            std::move(inner).initialize_resource(device, queue_family, std::move(builder));
        if (!initialized) {
            return initialized.take_error();
        }
        auto [value, next] = std::move(initialized).value();
        return std::pair<Output, vk::CommandBufferBuilder>(std::move(map)(std::move(value)),
                                                           std::move(next));
    }
};

}  // namespace brisolet::model::resource
