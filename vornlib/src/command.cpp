#include "vornlib/command.hpp"

#include "fatal/stop.hpp"
#include "vornlib/base64.hpp"

namespace vornlib {

std::vector<std::uint8_t> Base64ByteSlice::into_bytes() && {
    std::vector<std::uint8_t> bytes;
    const std::optional<base64::DecodeError> error = base64::decode(text, bytes);
    std::string().swap(text);
    if (error) {
        fatal::stop("Invalid base64 byte slice. Was there an error during encoding?: " +
                    error->display());
    }
    return bytes;
}

}  // namespace vornlib
