// The reader on arbitrary bytes: it must never crash, hang or touch memory outside its buffers.
// Whatever it reads must be written and read back to the same text.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "codec/tape.hpp"
#include "round_trip.hpp"
#include "sample_types.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vornlib::codec::Tape tape;
    if (!vornlib::codec::parse(text, tape)) {
        (void)vornlib::codec::walk(tape, 0);
    }
    fuzz::read_write_read<sample::Everything>(text);
    fuzz::read_write_read<std::optional<sample::Command>>(text);
    fuzz::read_write_read<std::vector<sample::Figure>>(text);
    return 0;
}
