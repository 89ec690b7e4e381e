// Vorn output read as each result the host reads (and events and responses, as a Vorn reads them):
// never a crash, and whatever is read is written and read back to the same text.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "round_trip.hpp"
#include "vornlib/command.hpp"
#include "vornlib/event.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    fuzz::read_write_read<std::optional<vornlib::Command>>(text);
    fuzz::read_write_read<vornlib::IO>(text);
    fuzz::read_write_read<std::monostate>(text);
    fuzz::read_write_read<vornlib::CommandResponse>(text);
    fuzz::read_write_read<vornlib::event::Event>(text);
    return 0;
}
