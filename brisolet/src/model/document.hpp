#pragma once

// The parsed glTF document of a model, as the glTF reader delivered it once the bytes had passed
// the project's own validation: every index in it names something that exists.

#include <tiny_gltf.h>

namespace brisolet::model {

class Document {
  public:
    tinygltf::Model gltf;
};

}  // namespace brisolet::model
