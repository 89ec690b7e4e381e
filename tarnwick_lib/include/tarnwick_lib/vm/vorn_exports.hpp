#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "fatal/result.hpp"

namespace tarnwick_lib::vm {

/// Why a module could not be loaded.
struct LoadError {
    std::string message;
};

/// "Could not load the Example Vorn.: " and the message, as start-up stops over a module that
/// cannot be loaded.
std::string stop_text(const LoadError& error);

class ModuleInstance;

/// One instantiated Vorn module. Each load has its own V8 isolate, linear memory and WASI state,
/// so two loads of the same file share nothing.
///
/// Every export method calls the module's export of the same name; when the call fails it stops
/// the program with "wasm execution failed: …" or "failed to convert return type: …". The text
/// methods pass their argument and result as UTF-8 through the module's allocator and "memory",
/// as its "webidl-bindings" section describes.
class VornExports {
  public:
    /// Reads the module at `path` and instantiates it with WASI.
    static fatal::Result<VornExports, LoadError> load_file(const std::filesystem::path& path);

    VornExports(VornExports&&) noexcept;
    VornExports& operator=(VornExports&&) noexcept;
    ~VornExports();

    /// Calls "initialize", which takes nothing and must return nothing.
    void initialize();
    std::string update(std::string_view text);
    std::string send_command(std::string_view text);
    std::string receive_command_response(std::string_view text);
    std::string flush_io(std::string_view text);
    std::string receive_event(std::string_view text);

    /// Calls the text export `name`, one of the five above, and returns its text, which stays
    /// valid until the next call of this module.
    std::string_view call_text(std::string_view name, std::string_view text);

  private:
    explicit VornExports(std::unique_ptr<ModuleInstance> instance);

    std::unique_ptr<ModuleInstance> instance_;
};

}  // namespace tarnwick_lib::vm
