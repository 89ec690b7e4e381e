#include "brisolet/raytrace.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "brisolet/model/accessor.hpp"
#include "brisolet/model/model.hpp"
#include "model/document.hpp"
#include "raytrace/triangle_batch.hpp"

namespace brisolet {

using brisolet_math::Vec3;
using brisolet_math::Vec4;

std::optional<float> intersect_convex_polygon(std::span<const Vec3> vertices, const Vec4& origin,
                                              const Vec4& direction) {
    const std::size_t count = vertices.size();
    if (count < 3) {
        return std::nullopt;
    }
    const Vec3 o = origin.into_projected();
    const Vec3 d{direction.x, direction.y, direction.z};

    // The ray passes inside when it lies on the same side of every edge. An edge that the ray
    // touches gives a zero term and has no say; a not-a-number term counts as "not positive".
    bool have_side = false;
    bool positive_side = false;
    for (std::size_t i = 0; i < count; ++i) {
        const Vec3& from = vertices[i];
        const Vec3& to = vertices[(i + 1) % count];
        const float side = (o - from).dot((to - from).cross(d));
        if (side == 0.0f) {
            continue;
        }
        const bool positive = side > 0.0f;
        if (!have_side) {
            have_side = true;
            positive_side = positive;
        } else if (positive != positive_side) {
            return std::nullopt;
        }
    }

    // A polygon of zero area has a not-a-number normal, which makes t not a number below.
    Vec3 normal = (vertices[1] - vertices[0]).cross(vertices[2] - vertices[1]);
    normal.normalize_mut();
    const float approach = normal.dot(d);
    if (approach == 0.0f) {
        return std::nullopt;  // parallel to the plane
    }
    const float t = -normal.dot(o - vertices[0]) / approach;
    if (t >= 0.0f) {
        return t;
    }
    return std::nullopt;  // behind the origin, or not a number
}

}  // namespace brisolet

namespace brisolet {

namespace {

using brisolet_math::Mat4;

/// The inverse of `m`, or none for a singular matrix, which a Vorn's zero scale or a glTF node's
/// can make: such a placement hits nothing.
std::optional<Mat4> try_inverse(const Mat4& m) {
    if (m.determinant() == 0.0f) {
        return std::nullopt;
    }
    return m.inverse();
}

/// The closest hit so far: a later triangle replaces it only when strictly closer.
struct Closest {
    std::optional<RaytraceHit> hit;

    void offer(std::size_t node, std::size_t mesh, std::size_t primitive, float t) {
        if (!hit || t < hit->distance) {
            hit = RaytraceHit{node, mesh, primitive, t};
        }
    }
};

/// The positions of a primitive, read straight from their accessor's bytes into batch lanes.
struct PositionReader {
    const std::uint8_t* bytes;
    std::size_t stride;
    std::size_t count;

    void load(raytrace::TriangleBatch& batch, std::size_t lane, std::size_t corner,
              std::size_t vertex) const {
        // Each coordinate copied on its own goes from memory to its lane without a detour.
        const std::uint8_t* p = bytes + vertex * stride;
        for (std::size_t axis = 0; axis < 3; ++axis) {
            std::memcpy(&batch.corners[corner][axis][lane], p + axis * sizeof(float),
                        sizeof(float));
        }
    }
};

/// The vertex of the k-th corner: the k-th value of an index accessor of element type T,
/// little-endian.
template <typename T>
struct IndexReader {
    const std::uint8_t* bytes;
    std::size_t stride;

    std::size_t operator()(std::size_t k) const {
        const std::uint8_t* p = bytes + k * stride;
        if constexpr (std::endian::native == std::endian::little) {
            T value;
            std::memcpy(&value, p, sizeof value);
            return value;
        }
        std::size_t value = 0;
        for (std::size_t b = 0; b < sizeof(T); ++b) {
            value |= std::size_t{p[b]} << (8 * b);
        }
        return value;
    }
};

/// The vertex of the k-th corner of a primitive without indices: k itself.
struct CountingReader {
    std::size_t operator()(std::size_t k) const { return k; }
};

/// Hands the primitive's triangles to `test` in order, a batch at a time with the number of lanes
/// filled: the triangles `primitive_faces_iter` yields over `corners` corners.
/// `AccessorDetails::from` has checked that every element lies inside the accessors' bytes, so only
/// the index values are checked here, against the vertex count; a primitive with one beyond it
/// (which validation refuses) yields no more triangles.
template <typename VertexOf, typename Test>
void for_each_batch(const PositionReader& positions, VertexOf vertex_of, std::size_t corners,
                    Test&& test) {
    const std::size_t triangles = corners / 3;
    raytrace::TriangleBatch batch;
    for (std::size_t first = 0; first < triangles; first += raytrace::BATCH_SIZE) {
        const std::size_t lanes = std::min(raytrace::BATCH_SIZE, triangles - first);
        std::size_t filled = 0;
        for (; filled < lanes; ++filled) {
            const std::size_t k = 3 * (first + filled);
            const std::size_t v0 = vertex_of(k), v1 = vertex_of(k + 1), v2 = vertex_of(k + 2);
            if ((v0 >= positions.count) | (v1 >= positions.count) | (v2 >= positions.count)) {
                break;
            }
            positions.load(batch, filled, 0, v0);
            positions.load(batch, filled, 1, v1);
            positions.load(batch, filled, 2, v2);
        }
        if (filled != 0) {
            test(batch, filled);
        }
        if (filled != lanes) {
            return;
        }
    }
}

/// Tests the triangles of one primitive against the node-space ray, eight at a time, and offers
/// the hits in triangle order.
void trace_primitive(const model::Model& model, std::size_t node, std::size_t mesh,
                     std::size_t primitive, const Vec3& origin, const Vec3& direction,
                     Closest& closest) {
    const tinygltf::Primitive& gltf_primitive = model.document->primitive(mesh, primitive);
    const int position_accessor = model::Document::attribute(gltf_primitive, "POSITION");
    if (position_accessor < 0) {
        return;
    }
    const auto positions = model::AccessorDetails::from(
        *model.document, model.buffer_data, static_cast<std::size_t>(position_accessor));
    if (positions.element_size < 3 * sizeof(float)) {
        return;
    }
    const PositionReader position_reader{positions.bytes.data(), positions.stride, positions.count};

    std::array<float, raytrace::BATCH_SIZE> t{};
    const auto test = [&](const raytrace::TriangleBatch& batch, std::size_t filled) {
        std::uint32_t hits = raytrace::intersect_triangles(batch, origin, direction, t);
        hits &= (1u << filled) - 1u;
        for (std::size_t lane = 0; hits != 0; ++lane, hits >>= 1) {
            if (hits & 1u) {
                closest.offer(node, mesh, primitive, t[lane]);
            }
        }
    };
    if (gltf_primitive.indices < 0) {
        for_each_batch(position_reader, CountingReader{}, positions.count, test);
        return;
    }
    const auto indices = model::AccessorDetails::from(
        *model.document, model.buffer_data, static_cast<std::size_t>(gltf_primitive.indices));
    const std::uint8_t* index_bytes = indices.bytes.data();
    switch (indices.component_type) {
        case model::ComponentType::UnsignedByte:
            for_each_batch(position_reader, IndexReader<std::uint8_t>{index_bytes, indices.stride},
                           indices.count, test);
            break;
        case model::ComponentType::UnsignedShort:
            for_each_batch(position_reader, IndexReader<std::uint16_t>{index_bytes, indices.stride},
                           indices.count, test);
            break;
        case model::ComponentType::UnsignedInt:
            for_each_batch(position_reader, IndexReader<std::uint32_t>{index_bytes, indices.stride},
                           indices.count, test);
            break;
        default:
            break;  // not an index type
    }
}

}  // namespace

std::optional<RaytraceHit> raytrace_distance(const model::Model& model, const Mat4& transform,
                                             const Vec3& origin, const Vec3& direction) {
    const tinygltf::Model& gltf = model.document->gltf;
    const std::optional<Mat4> to_model = try_inverse(transform);
    if (!to_model || gltf.scenes.empty()) {
        return std::nullopt;
    }
    const Vec4 model_origin = *to_model * origin.into_homogeneous_position();
    const Vec4 model_direction = *to_model * direction.into_homogeneous_direction();

    // Breadth-first over scene 0, each node once: a node reached again (glTF forbids it, but a
    // document could still list a node twice) is not traced again.
    std::vector<std::size_t> queue;
    std::vector<bool> queued(gltf.nodes.size(), false);
    const auto enqueue = [&](int node) {
        if (node >= 0 && static_cast<std::size_t>(node) < gltf.nodes.size() &&
            !queued[static_cast<std::size_t>(node)]) {
            queued[static_cast<std::size_t>(node)] = true;
            queue.push_back(static_cast<std::size_t>(node));
        }
    };
    for (const int root : gltf.scenes[0].nodes) {
        enqueue(root);
    }
    Closest closest;
    for (std::size_t next = 0; next < queue.size(); ++next) {
        const std::size_t n = queue[next];
        const tinygltf::Node& node = gltf.nodes[n];
        const Mat4 node_matrix =
            n < model.node_transforms.size() ? model.node_transforms[n] : Mat4::identity();
        const std::optional<Mat4> to_node = try_inverse(node_matrix);
        if (to_node && node.mesh >= 0 && static_cast<std::size_t>(node.mesh) < gltf.meshes.size()) {
            const Vec4 o = *to_node * model_origin;
            const Vec4 d = *to_node * model_direction;
            const Vec3 projected = o.into_projected();
            const Vec3 along{d.x, d.y, d.z};
            const auto mesh = static_cast<std::size_t>(node.mesh);
            const auto& primitives = gltf.meshes[mesh].primitives;
            for (std::size_t p = 0; p < primitives.size(); ++p) {
                if (primitives[p].attributes.count("POSITION") != 0) {
                    trace_primitive(model, n, mesh, p, projected, along, closest);
                }
            }
        }
        for (const int child : node.children) {
            enqueue(child);
        }
    }
    return closest.hit;
}

}  // namespace brisolet
