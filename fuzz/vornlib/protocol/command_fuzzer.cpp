// Vorn output read as each result the host reads (and events and responses, as a Vorn reads them):
// never a crash, and whatever is read is written and read back to the same text.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vornlib/command.hpp"
#include "vornlib/event.hpp"

namespace {

template <typename T>
void read_write_read(std::string_view text) {
    auto value = vornlib::codec::from_str<T>(text);
    if (!value) {
        return;
    }
    auto written = vornlib::codec::to_string(*value);
    if (!written) {
        std::abort();
    }
    auto again = vornlib::codec::from_str<T>(*written);
    if (!again || vornlib::codec::to_string(*again).value() != *written) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    read_write_read<std::optional<vornlib::Command>>(text);
    read_write_read<vornlib::IO>(text);
    read_write_read<std::monostate>(text);
    read_write_read<vornlib::CommandResponse>(text);
    read_write_read<vornlib::event::Event>(text);
    return 0;
}
