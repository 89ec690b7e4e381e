#pragma once

// One loaded Vorn module behind VornExports: its sandbox, its WASI state and the call plans of the
// six exports the host calls. Loading follows the host's order of steps and error texts; calls
// pass texts through the module's allocator and memory, each in one call into the engine through
// the call adapter (call_adapter.hpp), and report what went wrong as text.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fatal/result.hpp"
#include "tarnwick_lib/vm/vorn_exports.hpp"
#include "vm/call_adapter.hpp"
#include "vm/call_error.hpp"
#include "vm/call_plan.hpp"
#include "vm/sandbox.hpp"
#include "vm/wasi.hpp"

namespace tarnwick_lib::vm {

enum class ExportName : uint8_t {
    Initialize,
    Update,
    SendCommand,
    ReceiveCommandResponse,
    FlushIo,
    ReceiveEvent
};

inline constexpr std::array<std::string_view, 6> export_names = {
    "initialize", "update", "send_command", "receive_command_response", "flush_io", "receive_event",
};

/// A value as an export's binding delivers it.
struct InterfaceValue {
    ValueKind kind = ValueKind::I32;
    union {
        int64_t integer = 0;  // I32, U32, I64, U64
        double number;        // F32, F64
    };
    std::string_view text;  // Text: valid until the next call of the instance

    /// The value in its debug form, as in `I32(7)`.
    std::string debug() const;
};

class ModuleInstance {
  public:
    static fatal::Result<std::unique_ptr<ModuleInstance>, LoadError> load(
        std::span<const uint8_t> bytes);

    ModuleInstance(const ModuleInstance&) = delete;
    ModuleInstance& operator=(const ModuleInstance&) = delete;

    /// Calls export `which` with `args` (no text or one). On success the result values are in
    /// results() until the next call. A call that runs longer than the limit (vorn_call_limit, read
    /// at load), its allocator calls included, is ended and fails.
    fatal::Result<void, CallError> call(ExportName which, std::span<const std::string_view> args);
    std::span<const InterfaceValue> results() const { return {results_.data(), result_count_}; }

  private:
    struct Callable {
        std::string error;  // why it cannot be called; empty when it can
        CallPlan plan;
        uint32_t adapter = 0;  // its function in the call adapter, once the checks pass
        std::vector<ValType> result_types;
    };

    ModuleInstance();
    static GuestMemory memory_of(void* self);
    static void interrupt(void* self);
    static bool copy_in(void* self, uint32_t text, uint32_t offset, GuestMemory memory);
    /// Checks the memory export and makes the call plans of the exports the host calls, and the
    /// call adapter of those that can be called.
    CallAdapter plan_calls(const ModuleInfo& module, const bindings::Section* section);
    /// What stops `callable` from being called with `args` before anything runs, if anything.
    fatal::Result<void, CallError> check_args(const Callable& callable,
                                              std::span<const std::string_view> args);
    fatal::Result<void, CallError> take_results(const Callable& callable, GuestMemory memory);
    fatal::Result<void, CallError> take_text(GuestMemory memory, uint32_t offset, uint32_t length,
                                             std::string& text);

    Wasi wasi_;
    std::unique_ptr<Sandbox> sandbox_;
    std::chrono::nanoseconds call_limit_;
    std::array<Callable, export_names.size()> exports_;
    std::string memory_error_;  // why "memory" cannot be used; empty when it can
    // The call under way, for copy_in: its texts and why copying one in failed, if it did.
    const Callable* calling_ = nullptr;
    std::span<const std::string_view> calling_args_;
    std::optional<CallError> copy_error_;
    std::vector<int32_t> lengths_;
    // The last call's results; their texts live in texts_. Both keep their storage between calls.
    std::vector<InterfaceValue> results_;
    size_t result_count_ = 0;
    std::vector<std::string> texts_;
};

}  // namespace tarnwick_lib::vm
