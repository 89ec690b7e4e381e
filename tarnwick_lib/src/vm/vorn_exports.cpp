/*
 * Loads a compiled module from a file and calls its exports, each of which takes one text argument
 * and returns one text result. load_file reads the whole file and hands the bytes to
 * ModuleInstance::load; a read or load failure comes back as a LoadError. initialize then runs
 * once, and call_text maps a name to an ExportName, calls it and checks its results. An unknown
 * name, or a result other than exactly one text value, stops the program through fatal::stop. The
 * named wrappers copy the returned view into a std::string.
 */
#include "tarnwick_lib/vm/vorn_exports.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "fatal/stop.hpp"
#include "vm/module_instance.hpp"

namespace tarnwick_lib::vm {

namespace {

std::string os_error(int error) {
    return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

fatal::Result<std::vector<uint8_t>, LoadError> read_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return LoadError{os_error(errno)};
    }
    std::vector<uint8_t> bytes;
    struct stat status {};
    // The size from fstat only reserves space, and the loop still reads to end of file, so a size
    // of zero or a failed fstat just means no reservation.
    if (::fstat(fd, &status) == 0 && status.st_size > 0) {
        bytes.reserve(static_cast<size_t>(status.st_size));
    }
    uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            // An interrupted read is retried; any other error closes the descriptor and becomes a
            // LoadError.
            if (errno == EINTR) {
                continue;
            }
            // errno is saved before close, which may change it.
            const int error = errno;
            ::close(fd);
            return LoadError{os_error(error)};
        }
        if (got == 0) {
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    ::close(fd);
    return bytes;
}

[[noreturn]] void conversion_failed(const std::string& reason) {
    fatal::stop("failed to convert return type: " + reason);
}

}  // namespace

std::string stop_text(const LoadError& error) {
    return "Could not load the Example Vorn.: " + error.message;
}

fatal::Result<VornExports, LoadError> VornExports::load_file(const std::filesystem::path& path) {
    auto bytes = read_file(path);
    if (!bytes) {
        return bytes.take_error();
    }
    auto loaded = ModuleInstance::load(*bytes);
    if (!loaded) {
        return loaded.take_error();
    }
    return VornExports(std::move(loaded).value());
}

VornExports::VornExports(std::unique_ptr<ModuleInstance> instance)
    : instance_(std::move(instance)) {}
VornExports::VornExports(VornExports&&) noexcept = default;
VornExports& VornExports::operator=(VornExports&&) noexcept = default;
VornExports::~VornExports() = default;

void VornExports::initialize() {
    // The initialize export takes no arguments and must return nothing; any result counts as a
    // conversion failure.
    instance_->call(ExportName::Initialize, {}).expect();
    if (!instance_->results().empty()) {
        conversion_failed("too many return values");
    }
}

std::string_view VornExports::call_text(std::string_view name, std::string_view text) {
    ExportName which;
    // Only these five names are accepted; any other name stops the program instead of returning an
    // error.
    if (name == "update") {
        which = ExportName::Update;
    } else if (name == "send_command") {
        which = ExportName::SendCommand;
    } else if (name == "receive_command_response") {
        which = ExportName::ReceiveCommandResponse;
    } else if (name == "flush_io") {
        which = ExportName::FlushIo;
    } else if (name == "receive_event") {
        which = ExportName::ReceiveEvent;
    } else {
        fatal::stop("wasm execution failed: failed to find export `" + std::string(name) + "`");
    }
    const std::string_view args[] = {text};
    instance_->call(which, args).expect();
    const std::span<const InterfaceValue> results = instance_->results();
    if (results.empty()) {
        conversion_failed("not enough values");
    }
    if (results.size() > 1) {
        conversion_failed("too many return values");
    }
    if (results[0].kind != ValueKind::Text) {
        conversion_failed("cannot convert " + results[0].debug() + " to String");
    }
    // Returns a view of the first result's text rather than a copy; the named wrappers below copy
    // it before returning.
    return results[0].text;
}

std::string VornExports::update(std::string_view text) {
    return std::string(call_text("update", text));
}

std::string VornExports::send_command(std::string_view text) {
    return std::string(call_text("send_command", text));
}

std::string VornExports::receive_command_response(std::string_view text) {
    return std::string(call_text("receive_command_response", text));
}

std::string VornExports::flush_io(std::string_view text) {
    return std::string(call_text("flush_io", text));
}

std::string VornExports::receive_event(std::string_view text) {
    return std::string(call_text("receive_event", text));
}

}  // namespace tarnwick_lib::vm
