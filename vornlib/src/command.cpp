/*
 * Decodes the slice's Base64 text into bytes, frees the text's storage, then calls expect on the
 * decode result.
 */
#include "vornlib/command.hpp"

#include "vornlib/base64.hpp"

namespace vornlib {

std::vector<std::uint8_t> Base64ByteSlice::into_bytes() && {
    std::vector<std::uint8_t> bytes;
    fatal::Result<void, base64::DecodeError> decoded = base64::decode(text, bytes);
    std::string().swap(text);
    std::move(decoded).expect();
    return bytes;
}

}  // namespace vornlib
