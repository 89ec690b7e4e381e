// The reader on arbitrary bytes: it must never crash, hang or touch memory outside its buffers.
// Whatever it reads must be written and read back to the same text.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "codec/tape.hpp"
#include "sample_types.hpp"
#include "vornlib/codec.hpp"

namespace {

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vornlib::codec::Tape tape;
    if (!vornlib::codec::parse(text, tape)) {
        (void)vornlib::codec::walk(tape, 0);
    }
    read_write_read<sample::Everything>(text);
    read_write_read<std::optional<sample::Command>>(text);
    read_write_read<std::vector<sample::Figure>>(text);
    return 0;
}
