#pragma once

// The one seam to V8. A Sandbox is one isolate with one context: the engine, store and memory of
// a single Vorn. Nothing in it is shared with another Sandbox, and only the thread that made it
// uses it. V8's headers stay inside sandbox.cpp.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "fatal/result.hpp"
#include "tarnwick_lib/vm/vorn_exports.hpp"
#include "vm/call_error.hpp"
#include "vm/wasi.hpp"
#include "vm/wasm_module.hpp"

namespace tarnwick_lib::vm {

class Sandbox {
  public:
    /// A new isolate and context; the process-wide engine starts on first use.
    static std::unique_ptr<Sandbox> create();
    ~Sandbox();

    /// Compiles the module (in parallel on V8's workers); fails with the engine's error text.
    fatal::Result<void, LoadError> compile(std::span<const uint8_t> bytes);

    /// Offers `functions` under the import module `module_name`, each bound to `wasi`; fails with
    /// the engine's error in its debug form.
    fatal::Result<void, LoadError> link_wasi(std::string_view module_name,
                                             std::span<const WasiFunction* const> functions,
                                             Wasi& wasi);

    /// Instantiates the compiled module with what link_wasi offered (nothing if it was not called)
    /// and runs its start function; fails with the error in its debug form.
    fatal::Result<void, LoadError> instantiate();

    /// Makes the exported memory `name` the one memory() reports.
    void use_memory(std::string_view name);

    /// The memory as it is now; empty before use_memory.
    GuestMemory memory();

    /// What the adapter's "host" "copy_in" does: puts the text of argument `argument` at `offset`
    /// of `memory` (the guest's memory as it is now); false stops the call.
    using CopyIn = bool (*)(void* context, uint32_t argument, uint32_t offset, GuestMemory memory);

    /// Compiles the call adapter (call_adapter.hpp); fails with the error in its debug form.
    fatal::Result<void, LoadError> compile_adapter(std::span<const uint8_t> bytes);
    /// Instantiates the call adapter beside the module (after instantiate): its "guest" imports
    /// are the exports named in `guest_imports`, its "host" "copy_in" calls `copy_in(context, …)`.
    fatal::Result<void, LoadError> link_adapter(std::span<const std::string> guest_imports,
                                                CopyIn copy_in, void* context);

    /// The adapter's result slots (result_slot_size bytes each, call_adapter.hpp), written by every
    /// call; after link_adapter.
    const uint8_t* results() const;

    /// Calls adapter function `function` with `args` (the text lengths). On success, the guest's
    /// memory as it is after the call; a failure says why ("trapped: …", "terminated").
    fatal::Result<GuestMemory, CallError> call(uint32_t function, std::span<const int32_t> args);

    /// Asks the code running in this sandbox to stop; safe from any thread. The call under way
    /// then fails with "terminated".
    void terminate_execution();
    /// Lets code run again after terminate_execution, whether or not a call was under way.
    void cancel_termination();

    /// V8's objects behind the sandbox; opaque outside sandbox.cpp.
    struct State;

  private:
    explicit Sandbox(std::unique_ptr<State> state);

    std::unique_ptr<State> state_;
};

}  // namespace tarnwick_lib::vm
