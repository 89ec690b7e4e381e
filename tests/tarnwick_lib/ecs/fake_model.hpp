#pragma once

// Model handles for tests of the scene: the scene shares and compares them but never looks inside
// a model, so a handle with a reference count of its own stands in for an imported one.

#include <memory>

#include "tarnwick_lib/ecs/components.hpp"

namespace tarnwick_lib::testing_models {

inline std::shared_ptr<brisolet::model::Model> fake_model() {
    auto owner = std::make_shared<int>(0);
    return {owner, reinterpret_cast<brisolet::model::Model*>(owner.get())};
}

}  // namespace tarnwick_lib::testing_models
