#pragma once

// A real module behind the Vorn interface, for driving the container through V8: each operation
// is one framed text call to the export of its name.

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "tarnwick_lib/vm/vorn_exports.hpp"
#include "vornlib/vorn_interface.hpp"

namespace tarnwick_lib::vm::testing_vorns {

class ModuleVorn final : public vornlib::FramedVorn {
public:
    /// Loads and initialises the module at `path`; a load error fails the test that asked.
    explicit ModuleVorn(const std::string& path) : exports_(load(path)) { exports_.initialize(); }

protected:
    std::string call_export(std::string_view method, std::string_view arguments) override {
        if (method == "update") return exports_.update(arguments);
        if (method == "send_command") return exports_.send_command(arguments);
        if (method == "receive_command_response") return exports_.receive_command_response(arguments);
        if (method == "flush_io") return exports_.flush_io(arguments);
        return exports_.receive_event(arguments);
    }

private:
    static VornExports load(const std::string& path) {
        auto loaded = VornExports::load_file(path);
        if (auto* error = std::get_if<LoadError>(&loaded)) {
            throw std::runtime_error(path + " did not load: " + error->message);
        }
        return std::move(std::get<VornExports>(loaded));
    }

    VornExports exports_;
};

}  // namespace tarnwick_lib::vm::testing_vorns
