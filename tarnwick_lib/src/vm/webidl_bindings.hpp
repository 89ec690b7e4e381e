#pragma once

// Reader of the "webidl-bindings" custom section (format version "0.6.0"). It checks the whole
// section, every reference and every Wasm value position against the module, and keeps a compact
// record per function binding; the expressions of the few bindings the host calls are read again
// when their call plans are made (call_plan.hpp). Memory use stays a small multiple of the bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fatal/result.hpp"
#include "vm/wasm_module.hpp"

namespace tarnwick_lib::vm::bindings {

inline constexpr std::string_view supported_version = "0.6.0";

/// Deepest nesting of binding expressions the reader follows.
inline constexpr int max_nesting = 32;

/// Web IDL scalar type codes (negative type references) that text and number passing use.
enum ScalarCode : int32_t {
    any_type = -1,
    long_type = -5,
    unsigned_long_type = -6,
    long_long_type = -9,
    unsigned_long_long_type = -10,
    float_type = -11,
    unrestricted_float_type = -12,
    double_type = -13,
    unrestricted_double_type = -14,
    dom_string_type = -15,
    lowest_scalar_code = -30,
};

enum class OutgoingKind : uint8_t {
    As,
    Utf8Str,
    Utf8CStr,
    I32ToEnum,
    View,
    Copy,
    Dict,
    BindExport
};
enum class IncomingKind : uint8_t {
    Get,
    As,
    AllocUtf8Str,
    AllocCopy,
    EnumToI32,
    Field,
    BindImport
};

std::string_view name(OutgoingKind kind);
std::string_view name(IncomingKind kind);

struct FunctionBinding {
    /// Export bindings take incoming parameters and give outgoing results; import bindings the
    /// reverse.
    bool is_export = false;
    uint32_t wasm_type = 0;
    int32_t webidl_type = 0;
    /// Offsets in the payload of the binding's two expression vectors.
    size_t params_at = 0;
    size_t results_at = 0;
    /// One past the highest Wasm value position that its outgoing expressions name.
    uint32_t positions_end = 0;
};

struct Bind {
    uint32_t function;
    uint32_t binding;
};

struct Section {
    std::vector<FunctionBinding> bindings;
    std::vector<Bind> binds;

    /// The binding of the first bind statement naming `function`, if that is an export binding.
    const FunctionBinding* export_binding_of(uint32_t function) const;
};

fatal::Result<Section, LoadError> read_section(std::span<const uint8_t> payload,
                                               const ModuleInfo& module);

}  // namespace tarnwick_lib::vm::bindings
