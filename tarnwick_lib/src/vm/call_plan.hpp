#pragma once

// How one export is called: which Wasm values its parameters get and how its results become
// interface values, made once at load time from the module's bindings (or, without a usable
// binding, from the function's own signature). Only the shapes that pass text and numbers are
// callable; for any other the reason is kept, and the call reports it.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fatal/result.hpp"
#include "vm/call_error.hpp"
#include "vm/wasm_module.hpp"
#include "vm/webidl_bindings.hpp"

namespace tarnwick_lib::vm {

/// What an interface-level value is.
enum class ValueKind : uint8_t { I32, U32, I64, U64, F32, F64, Text };

struct ParamStep {
    /// Text: the argument goes through the allocator and passes as offset and length (two i32).
    /// Otherwise the argument passes as one value of `type`.
    bool text = false;
    uint32_t argument = 0;
    ValType type = ValType::I32;
    uint32_t allocator = 0;  // function index of the allocator export
    std::string allocator_name;
    std::string allocator_error;  // why the allocator cannot be called, if it cannot
};

struct ResultStep {
    /// Text: UTF-8 read from memory at the results in `position` (offset) and `length_position`.
    bool text = false;
    ValueKind kind = ValueKind::I32;
    uint32_t position = 0;
    uint32_t length_position = 0;
};

struct CallPlan {
    uint32_t function = 0;
    std::vector<ParamStep> params;
    std::vector<ResultStep> results;
};

/// The plan for function `function` of `module`, or why it cannot be called. `section` and
/// `payload` are the module's bindings, if it has a section.
fatal::Result<CallPlan, CallError> plan_call(const ModuleInfo& module,
                                             const bindings::Section* section,
                                             std::span<const uint8_t> payload, uint32_t function);

}  // namespace tarnwick_lib::vm
