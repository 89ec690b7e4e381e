#include "brisolet/raytrace.hpp"

#include <array>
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

/// Index `i` of an index accessor of element type T, little-endian.
template <typename T>
std::size_t index_at(const model::AccessorDetails& indices, std::size_t i) {
    const std::uint8_t* p = indices.bytes.data() + i * indices.stride;
    std::size_t value = 0;
    for (std::size_t b = 0; b < sizeof(T); ++b) {
        value |= std::size_t{p[b]} << (8 * b);
    }
    return value;
}

/// Hands the primitive's triangles to `visit` in order: the triangles `primitive_faces_iter`
/// yields, read straight from the accessors' bytes. `AccessorDetails::from` has checked that every
/// element lies inside them, so only the index values are checked here, against the vertex count;
/// a primitive with one beyond it (which validation refuses) yields no more triangles.
template <typename T, typename Visit>
void for_each_face(const model::AccessorDetails& positions, const model::AccessorDetails* indices,
                   Visit&& visit) {
    const auto position = [&](std::size_t v) {
        float f[3];
        std::memcpy(f, positions.bytes.data() + v * positions.stride, sizeof f);
        return Vec3{f[0], f[1], f[2]};
    };
    const std::size_t corners = indices ? indices->count : positions.count;
    for (std::size_t k = 0; corners - k >= 3 && k < corners; k += 3) {
        std::size_t v[3] = {k, k + 1, k + 2};
        if (indices) {
            for (std::size_t c = 0; c < 3; ++c) {
                v[c] = index_at<T>(*indices, k + c);
                if (v[c] >= positions.count) {
                    return;
                }
            }
        }
        visit(position(v[0]), position(v[1]), position(v[2]));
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
    std::optional<model::AccessorDetails> indices;
    if (gltf_primitive.indices >= 0) {
        indices = model::AccessorDetails::from(*model.document, model.buffer_data,
                                               static_cast<std::size_t>(gltf_primitive.indices));
    }

    raytrace::TriangleBatch batch;
    std::array<float, raytrace::BATCH_SIZE> t{};
    std::size_t filled = 0;
    const auto flush = [&] {
        std::uint32_t hits = raytrace::intersect_triangles(batch, origin, direction, t);
        hits &= (1u << filled) - 1u;
        for (std::size_t lane = 0; hits != 0; ++lane, hits >>= 1) {
            if (hits & 1u) {
                closest.offer(node, mesh, primitive, t[lane]);
            }
        }
        filled = 0;
    };
    const auto add = [&](const Vec3& p0, const Vec3& p1, const Vec3& p2) {
        batch.set(filled, p0, p1, p2);
        if (++filled == raytrace::BATCH_SIZE) {
            flush();
        }
    };
    const model::AccessorDetails* index_accessor = indices ? &*indices : nullptr;
    switch (indices ? indices->component_type : model::ComponentType::UnsignedInt) {
        case model::ComponentType::UnsignedByte:
            for_each_face<std::uint8_t>(positions, index_accessor, add);
            break;
        case model::ComponentType::UnsignedShort:
            for_each_face<std::uint16_t>(positions, index_accessor, add);
            break;
        case model::ComponentType::UnsignedInt:
            for_each_face<std::uint32_t>(positions, index_accessor, add);
            break;
        default:
            return;  // not an index type
    }
    if (filled != 0) {
        flush();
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
