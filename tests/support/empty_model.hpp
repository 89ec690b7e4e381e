#pragma once

// Models for tests of the scene: the scene shares and compares models but never looks inside one,
// so an empty model (no glTF document, nothing on the GPU) stands in for an imported one.

#include <memory>

#include "brisolet/model/model.hpp"

namespace tarnwick_lib::testing_models {

inline std::shared_ptr<brisolet::model::Model> empty_model() {
    return std::make_shared<brisolet::model::Model>();
}

}  // namespace tarnwick_lib::testing_models
