// Step 7 of import: node matrices and node uniforms.

#include <optional>

#include "model/import/import_model.hpp"

namespace brisolet::model::import {

namespace {

using brisolet_math::Mat3;
using brisolet_math::Mat4;

/// The node's transform relative to its parent: its matrix, or translation × rotation × scale.
Mat4 local_matrix(const tinygltf::Node& node) {
    // The 16 values are read column by column: element i goes to column i / 4, row i % 4. So
    // elements 12 to 14 fill the top of column 3.
    if (node.matrix.size() == 16) {
        Mat4::Columns columns;
        for (std::size_t i = 0; i < 16; ++i) {
            columns[i / 4][i % 4] = static_cast<float>(node.matrix[i]);
        }
        return Mat4(columns);
    }
    // Missing or short arrays fall back to `otherwise` element by element.
    const auto value = [](const std::vector<double>& values, std::size_t i, float otherwise) {
        return values.size() > i ? static_cast<float>(values[i]) : otherwise;
    };
    const Mat4 translation =
        Mat4::translation(value(node.translation, 0, 0.0f), value(node.translation, 1, 0.0f),
                          value(node.translation, 2, 0.0f));
    // The fourth component defaults to 1, so an absent rotation gives the identity.
    const Mat4 rotation =
        Mat3::from_quaternion({value(node.rotation, 0, 0.0f), value(node.rotation, 1, 0.0f),
                               value(node.rotation, 2, 0.0f), value(node.rotation, 3, 1.0f)})
            .to_homogeneous();
    const Mat4 scale = Mat4::diagonal(value(node.scale, 0, 1.0f), value(node.scale, 1, 1.0f),
                                      value(node.scale, 2, 1.0f), 1.0f);
    // Applied to a point, this scales first, then rotates, then translates.
    return translation * rotation * scale;
}

}  // namespace

// Computes a world matrix for every node in node order, so result[i] belongs to node i.
std::vector<Mat4> get_node_matrices(const Document& document) {
    const auto& nodes = document.gltf.nodes;
    // Empty until a node is first visited; the empty state also marks nodes as already visited.
    std::vector<std::optional<Mat4>> matrices(nodes.size());
    // Depth first from each scene's roots in order, a node's children in order; a node met again
    // keeps the matrix of its first visit and its subtree is not walked again. The stack holds
    // (node, parent or -1).
    std::vector<std::pair<std::size_t, int>> stack;
    for (const tinygltf::Scene& scene : document.gltf.scenes) {
        for (const int root : scene.nodes) {
            stack.push_back({static_cast<std::size_t>(root), -1});
            while (!stack.empty()) {
                const auto [node, parent] = stack.back();
                stack.pop_back();
                if (matrices[node]) {
                    continue;
                }
                const Mat4 local = local_matrix(nodes[node]);
                // The parent's matrix is always set before its children are pushed, so the
                // dereference finds a value.
                matrices[node] =
                    parent < 0 ? local : *matrices[static_cast<std::size_t>(parent)] * local;
                const auto& children = nodes[node].children;
                // Children are pushed in reverse so that the first child is popped first.
                for (auto child = children.rbegin(); child != children.rend(); ++child) {
                    stack.push_back({static_cast<std::size_t>(*child), static_cast<int>(node)});
                }
            }
        }
    }
    std::vector<Mat4> result;
    result.reserve(matrices.size());
    for (const auto& matrix : matrices) {
        // Nodes that no scene reaches get the identity.
        result.push_back(matrix.value_or(Mat4::identity()));
    }
    return result;
}

// Produces one set map and one NodeUniform task per node transform, in node order.
error::Result<std::vector<pipeline::DescriptorSetMap>> create_node_sets(
    const std::shared_ptr<vk::Device>& device, const std::vector<std::uint32_t>& queue_families,
    std::span<const pipeline::GraphicsPipelineEntry> layouts,
    const std::vector<Mat4>& node_transforms, Tasks& tasks) {
    std::vector<pipeline::DescriptorSetMap> sets;
    sets.reserve(node_transforms.size());
    for (const Mat4& transform : node_transforms) {
        const resource::NodeUBO ubo = resource::NodeUBO::new_(transform);
        auto buffer =
            device_buffer(device, queue_families, sizeof(ubo), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
        if (!buffer) {
            return buffer.take_error();
        }
        // Each layout's set 2 gets the whole uniform buffer at binding 0.
        sets.push_back(pipeline::DescriptorSetMap::custom(
            layouts, [&](const std::shared_ptr<vk::PipelineLayout>& layout) {
                return vk::DescriptorSet::create(
                           layout->set_layout(2),
                           {vk::DescriptorWrite::buffer_slice(0, vk::BufferSlice::whole(*buffer))})
                    .expect();
            }));
        // The buffer moves into the task only after the set map has used it.
        tasks.emplace_back(resource::NodeUniform{ubo, std::move(buffer).value()});
    }
    return sets;
}

}  // namespace brisolet::model::import
