// The readers of untrusted module bytes: each input is tried as a whole module (structure, then its
// bindings section and the call plans of its exports) and as a bare bindings payload against a
// fixed module with text-shaped functions.

#include <cstddef>
#include <cstdint>
#include <span>

#include "vm/call_plan.hpp"
#include "vm/wasm_module.hpp"
#include "vm/webidl_bindings.hpp"

namespace {

using namespace tarnwick_lib::vm;

void plan_every_export(const ModuleInfo& module, const bindings::Section& section,
                       std::span<const uint8_t> payload) {
    for (const Export& entry : module.exports) {
        if (entry.kind == ExternalKind::Function) {
            (void)plan_call(module, &section, payload, entry.index);
        }
    }
}

const ModuleInfo& fixed_module() {
    static const ModuleInfo module = [] {
        ModuleInfo m;
        m.types = {{{ValType::I32}, {ValType::I32}},
                   {{ValType::I32, ValType::I32}, {ValType::I32, ValType::I32}},
                   {{}, {}},
                   {{ValType::I64, ValType::F32}, {ValType::F64, ValType::I64, ValType::I32}}};
        m.function_types = {0, 1, 2, 3, 1};
        m.exports = {
            {"vorn_alloc", ExternalKind::Function, 0}, {"update", ExternalKind::Function, 1},
            {"initialize", ExternalKind::Function, 2}, {"other", ExternalKind::Function, 3},
            {"a", ExternalKind::Function, 4},          {"memory", ExternalKind::Memory, 0}};
        return m;
    }();
    return module;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);

    auto read = read_module(bytes);
    if (read && read->bindings_payload) {
        auto section = bindings::read_section(*read->bindings_payload, *read);
        if (section) {
            plan_every_export(*read, *section, *read->bindings_payload);
        }
    }

    auto section = bindings::read_section(bytes, fixed_module());
    if (section) {
        plan_every_export(fixed_module(), *section, bytes);
    }
    return 0;
}
