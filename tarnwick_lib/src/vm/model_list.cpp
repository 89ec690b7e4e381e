/*
 * Keeps models in insertion order, each model's position being its handle, together with a map
 * from a model's address back to the first handle it was given.
 */
#include "tarnwick_lib/vm/model_list.hpp"

namespace tarnwick_lib::vm {

ModelList::ModelList(std::initializer_list<ModelHandle> models) {
    for (const ModelHandle& model : models) {
        push_back(model);
    }
}

// The handle is the size before the push: pushing A, B, A gives 0, 1, 2, while handle_of(A) stays
// 0.
std::uint64_t ModelList::push_back(ModelHandle model) {
    const std::uint64_t handle = models_.size();
    // A model listed again keeps its first handle.
    handles_.emplace(model.get(), handle);
    models_.push_back(std::move(model));
    return handle;
}

std::optional<std::uint64_t> ModelList::handle_of(const brisolet::model::Model* model) const {
    const auto found = handles_.find(model);
    if (found == handles_.end()) {
        return std::nullopt;
    }
    return found->second;
}

}  // namespace tarnwick_lib::vm
