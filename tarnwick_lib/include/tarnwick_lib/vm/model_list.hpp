#pragma once

// The models one Vorn created. The list only ever grows, for as long as the host runs, so a model's
// handle is found from the model itself through an index rather than by a walk through the list.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace brisolet::model {
class Model;
}  // namespace brisolet::model

namespace tarnwick_lib::vm {

class ModelList {
  public:
    using ModelHandle = std::shared_ptr<brisolet::model::Model>;

    ModelList() = default;
    ModelList(std::initializer_list<ModelHandle> models);

    /// Appends `model`; returns its handle, its position in creation order.
    std::uint64_t push_back(ModelHandle model);

    std::size_t size() const { return models_.size(); }
    /// The model of `handle`, which must be below `size`.
    const ModelHandle& operator[](std::uint64_t handle) const { return models_[handle]; }
    std::span<const ModelHandle> all() const { return models_; }
    /// The first handle of that very model object, if the list holds it.
    std::optional<std::uint64_t> handle_of(const brisolet::model::Model* model) const;

  private:
    std::vector<ModelHandle> models_;
    std::unordered_map<const brisolet::model::Model*, std::uint64_t> handles_;
};

}  // namespace tarnwick_lib::vm
