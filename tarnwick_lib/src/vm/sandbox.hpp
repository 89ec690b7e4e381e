#pragma once

// The one seam to V8. A Sandbox is one isolate with one context: the engine, store and memory of
// a single Vorn. Nothing in it is shared with another Sandbox, and only the thread that made it
// uses it. V8's headers stay inside sandbox.cpp.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "fatal/result.hpp"
#include "tarnwick_lib/vm/vorn_exports.hpp"
#include "vm/call_error.hpp"
#include "vm/wasi.hpp"
#include "vm/wasm_module.hpp"

namespace tarnwick_lib::vm {

struct WasmValue {
    ValType type = ValType::I32;
    union {
        int32_t i32 = 0;
        int64_t i64;
        float f32;
        double f64;
    };
};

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

    /// A handle for the exported function `name`, which must exist (after instantiate).
    uint32_t function_export(std::string_view name);

    /// Makes the exported memory `name` the one memory() reports.
    void use_memory(std::string_view name);

    /// The memory as it is now; empty before use_memory.
    GuestMemory memory();

    /// Calls function `handle`. On success each result, of `result_types`, is in `results`; a
    /// failure says why ("trapped: …").
    fatal::Result<void, CallError> call(uint32_t handle, std::span<const WasmValue> args,
                                        std::span<const ValType> result_types,
                                        std::span<WasmValue> results);

    /// Asks the code running in this sandbox to stop; safe from any thread. The call under way
    /// then fails with "terminated".
    void terminate_execution();
    /// Lets code run again after terminate_execution, whether or not a call was under way.
    void cancel_termination();

  private:
    struct State;

    explicit Sandbox(std::unique_ptr<State> state);

    std::unique_ptr<State> state_;
};

}  // namespace tarnwick_lib::vm
