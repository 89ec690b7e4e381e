#pragma once

// What the host needs to know about a module before V8 sees it: its function types, imports and
// exports, and the payload of its "webidl-bindings" custom section. The reader walks only the
// sections that carry these; V8 validates the whole module when it compiles it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fatal/result.hpp"
#include "tarnwick_lib/vm/vorn_exports.hpp"
#include "vm/wasm_binary.hpp"

namespace tarnwick_lib::vm {

std::string_view to_string(ValType type);
bool is_valtype(uint8_t byte);

struct FuncType {
    std::vector<ValType> params;
    std::vector<ValType> results;

    bool operator==(const FuncType&) const = default;
};

struct Import {
    std::string module;
    std::string field;
    ExternalKind kind;
    uint32_t type_index = 0;  // functions only
};

struct Export {
    std::string name;
    ExternalKind kind;
    uint32_t index;
};

struct ModuleInfo {
    std::vector<FuncType> types;
    std::vector<Import> imports;
    /// The type index of every function, imported functions first.
    std::vector<uint32_t> function_types;
    std::vector<Export> exports;
    /// Where the payload of the "webidl-bindings" section lies in the module's bytes.
    std::optional<std::span<const uint8_t>> bindings_payload;

    /// The type of function `index`; the index must be below `function_types.size()`.
    const FuncType& function_type(uint32_t index) const { return types[function_types[index]]; }
    const Export* find_export(std::string_view name) const;
};

/// Reads the module's header and the sections listed above. The payload span points into `bytes`.
fatal::Result<ModuleInfo, LoadError> read_module(std::span<const uint8_t> bytes);

}  // namespace tarnwick_lib::vm
