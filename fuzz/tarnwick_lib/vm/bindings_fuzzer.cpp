// The readers of untrusted module bytes, and the call adapter the host makes from what they read.
// Each input is tried as a whole module (structure, then its bindings section, if it has one, and
// the call plans of its exports) and as a bare bindings payload against a fixed module with
// text-shaped functions.
//
// The exports whose plans can go through the call adapter get an adapter, made as the host makes
// it. A Vorn whose adapter is wrong cannot be loaded or called, so the adapter is checked twice:
// read back with the host's module reader, its imports, types and exports must be those its
// contract (call_adapter.hpp) gives for the plans; and V8 must compile it as the host compiles it,
// which validates the function bodies that the reader skips. Compiling costs far more than
// reading, so each distinct adapter is compiled once per run.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "vm/call_adapter.hpp"
#include "vm/call_plan.hpp"
#include "vm/sandbox.hpp"
#include "vm/wasm_module.hpp"
#include "vm/webidl_bindings.hpp"

namespace {

using namespace tarnwick_lib::vm;

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "call adapter: %s\n", why.c_str());
    std::abort();
}

void require(bool holds, const std::string& what) {
    if (!holds) {
        fail(what);
    }
}

/// The adapted form of every function export that the host could call through the adapter, each
/// name once, planned as the host plans it.
std::vector<AdaptedExport> adapt_every_export(const ModuleInfo& module,
                                              const bindings::Section* section,
                                              std::span<const uint8_t> payload) {
    std::vector<AdaptedExport> adapted;
    for (const Export& entry : module.exports) {
        // The host finds an export by its name: the first of that name.
        if (entry.kind != ExternalKind::Function || module.find_export(entry.name) != &entry) {
            continue;
        }
        auto plan = plan_call(module, section, payload, entry.index);
        if (!plan) {
            continue;
        }
        if (auto call = adapt(entry.name, module.function_type(entry.index), *plan)) {
            adapted.push_back(std::move(*call));
        }
    }
    return adapted;
}

/// The adapter, read back, against its contract for `adapted`.
void check_read_back(std::span<const AdaptedExport> adapted, const CallAdapter& adapter) {
    auto read = read_module(adapter.bytes);
    require(read.ok(), "it does not read back: " + (read ? "" : read.error().message));
    const ModuleInfo& module = *read;
    const FuncType allocator_type{{ValType::I32}, {ValType::I32}};
    const FuncType copy_in_type{{ValType::I32, ValType::I32}, {ValType::I32}};
    auto type_of = [&](const Import& import) { return module.types[import.type_index]; };

    // Imports: the host's copy_in, then each guest function the adapter calls, numbered in order.
    const size_t guests = adapter.guest_imports.size();
    require(module.imports.size() == 1 + guests, "wrong number of imports");
    const Import& copy_in = module.imports[0];
    require(copy_in.module == "host" && copy_in.field == "copy_in" &&
                copy_in.kind == ExternalKind::Function && type_of(copy_in) == copy_in_type,
            "the first import is not the host's copy_in");
    std::vector<std::pair<std::string, FuncType>> needed;
    for (const AdaptedExport& call : adapted) {
        needed.emplace_back(call.name, call.type);
        for (const std::string& allocator : call.allocators) {
            needed.emplace_back(allocator, allocator_type);
        }
    }
    std::vector<std::pair<std::string, FuncType>> imported;
    for (size_t i = 0; i < guests; ++i) {
        const Import& import = module.imports[1 + i];
        require(import.module == "guest" && import.field == std::to_string(i) &&
                    import.kind == ExternalKind::Function,
                "guest import " + std::to_string(i) + " is misnamed");
        imported.emplace_back(adapter.guest_imports[i], type_of(import));
    }
    // Every function an adapted export calls is imported with the type it is called with, once;
    // nothing else is imported.
    for (const auto& need : needed) {
        require(std::find(imported.begin(), imported.end(), need) != imported.end(),
                "`" + need.first + "` is not imported with the type it is called with");
    }
    for (size_t i = 0; i < imported.size(); ++i) {
        require(std::find(needed.begin(), needed.end(), imported[i]) != needed.end(),
                "guest import " + std::to_string(i) + " is not needed");
        require(std::find(imported.begin() + static_cast<std::ptrdiff_t>(i) + 1, imported.end(),
                          imported[i]) == imported.end(),
                "guest import " + std::to_string(i) + " is imported twice");
    }

    // Exports: a function of its own per adapted export, taking each text's length and returning
    // nothing; then the memory of the results.
    require(module.function_types.size() == module.imports.size() + adapted.size(),
            "wrong number of functions");
    require(module.exports.size() == adapted.size() + 1, "wrong number of exports");
    for (size_t i = 0; i < adapted.size(); ++i) {
        const Export& entry = module.exports[i];
        require(entry.name == std::to_string(i) && entry.kind == ExternalKind::Function &&
                    entry.index >= module.imports.size(),
                "export " + std::to_string(i) + " is not an adapter function");
        const FuncType lengths{std::vector<ValType>(adapted[i].allocators.size(), ValType::I32),
                               {}};
        require(module.function_type(entry.index) == lengths,
                "adapter function " + std::to_string(i) + " does not take the text lengths");
    }
    const Export& results = module.exports.back();
    require(results.name == "results" && results.kind == ExternalKind::Memory && results.index == 0,
            "the results memory is not exported");
}

/// V8 compiles the adapter, or else the module it was made for: an adapter that fails only where
/// the module's own types are beyond the engine's limits is never used, since the module fails
/// first. `module_bytes` is empty for the fixed module, whose adapters must always compile. Each
/// compile has a sandbox of its own, as in the host, which lets go of all it made but the compiled
/// adapter that the process keeps.
void check_compiles(const CallAdapter& adapter, std::span<const uint8_t> module_bytes) {
    static std::unordered_set<std::string> compiled;
    if (!compiled.emplace(adapter.bytes.begin(), adapter.bytes.end()).second) {
        return;
    }
    auto adapter_compiled = Sandbox::create()->compile_adapter(adapter.bytes);
    if (adapter_compiled) {
        return;
    }
    if (!module_bytes.empty() && !Sandbox::create()->compile(module_bytes)) {
        return;
    }
    fail("V8 does not compile it: " + adapter_compiled.error().message);
}

void adapt_and_check(const ModuleInfo& module, const bindings::Section* section,
                     std::span<const uint8_t> payload, std::span<const uint8_t> module_bytes) {
    const std::vector<AdaptedExport> adapted = adapt_every_export(module, section, payload);
    if (adapted.empty()) {
        return;
    }
    const CallAdapter adapter = make_call_adapter(adapted);
    check_read_back(adapted, adapter);
    check_compiles(adapter, module_bytes);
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

    // As the host loads a module: without a bindings section every export is planned from its
    // signature; a section that does not read stops the load.
    auto read = read_module(bytes);
    if (read && !read->bindings_payload) {
        adapt_and_check(*read, nullptr, {}, bytes);
    } else if (read) {
        auto section = bindings::read_section(*read->bindings_payload, *read);
        if (section) {
            adapt_and_check(*read, &*section, *read->bindings_payload, bytes);
        }
    }

    auto section = bindings::read_section(bytes, fixed_module());
    if (section) {
        adapt_and_check(fixed_module(), &*section, bytes, {});
    }
    return 0;
}
