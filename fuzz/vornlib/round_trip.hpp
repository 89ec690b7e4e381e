#pragma once

// The property every protocol fuzzer checks: whatever the reader accepts can be written, and the
// written text reads back to a value that writes the same text.

#include <cstdlib>
#include <string_view>

#include "vornlib/codec.hpp"

namespace fuzz {

template <typename T>
void read_write_read(std::string_view text) {
    auto value = vornlib::codec::from_str<T>(text);
    if (!value) {
        return;
    }
    auto written = vornlib::codec::to_string(*value);
    if (!written) {
        std::abort();  // everything the reader produces can be written
    }
    auto again = vornlib::codec::from_str<T>(*written);
    if (!again) {
        std::abort();
    }
    auto rewritten = vornlib::codec::to_string(*again);
    if (!rewritten || *rewritten != *written) {
        std::abort();
    }
}

}  // namespace fuzz
