#pragma once

#include <string>
#include <string_view>

namespace vornlib::codec {

/// Appends `text` (UTF-8) as a double-quoted literal: quotation mark, apostrophe and backslash
/// behind a backslash; `\n`, `\r`, `\t`; `\u{hex}` for every other character that is not printable
/// or that extends the preceding grapheme.
void append_quoted(std::string& out, std::string_view text);

}  // namespace vornlib::codec
