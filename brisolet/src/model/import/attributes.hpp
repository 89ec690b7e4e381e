#pragma once

// Vertex attributes in the form the programs read. glTF also allows texture coordinates as
// normalised unsigned bytes or shorts and colours with three components or as normalised
// integers; real exporters write them. Such accessors are converted here, once each, into new f32
// accessors whose data is appended to the source's own buffer, and the primitives are pointed at
// them. The source accessors stay as they were for anything else that uses them.

#include "brisolet/model/accessor.hpp"
#include "model/document.hpp"

namespace brisolet::model::import {

/// Converts every TEXCOORD_0 that is not f32 VEC2 and every COLOR_0 that is not f32 VEC4 of a
/// validated document.
void convert_vertex_attributes(Document& document, BufferData& buffers);

}  // namespace brisolet::model::import
