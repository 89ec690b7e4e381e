#pragma once

// The one check of UTF-8 in the tree: the JSON5 codec checks every text it reads and writes with
// it, and the host every text a Vorn hands back. Protocol texts are nearly all ASCII, which it
// skips sixteen or more bytes at a time.

#include <cstddef>
#include <string_view>

namespace vornlib {

/// Byte offset of the first byte that does not belong to a well-formed UTF-8 sequence (overlong
/// forms, surrogates and values above U+10FFFF are ill-formed), or std::string_view::npos when
/// there is none.
std::size_t find_invalid_utf8(std::string_view text);

/// Whether `text` is well-formed UTF-8.
inline bool is_valid_utf8(std::string_view text) {
    return find_invalid_utf8(text) == std::string_view::npos;
}

}  // namespace vornlib
