#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarnwick_lib::vm {

/// Whether `bytes` is well-formed UTF-8: shortest forms only, no surrogates, nothing above
/// U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

}  // namespace tarnwick_lib::vm
