#include "vm/module_instance.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "vm/call_watch.hpp"
#include "vm/utf8.hpp"
#include "vm/wasm_module.hpp"
#include "vm/webidl_bindings.hpp"

namespace tarnwick_lib::vm {

namespace {

constexpr std::string_view memory_export = "memory";

/// The module name of the last import whose module name begins with "wasi"; empty when none does.
std::string wasi_module_name(const ModuleInfo& module) {
    std::string name;
    for (const Import& import : module.imports) {
        if (import.module.starts_with("wasi")) {
            name = import.module;
        }
    }
    return name;
}

/// Offers the WASI functions that the module imports, after checking that every import is one of
/// them, from the one WASI module; a module without a WASI module is offered nothing.
fatal::Result<void, LoadError> link_imports(const ModuleInfo& module, Sandbox& sandbox,
                                            Wasi& wasi) {
    const std::string wasi_name = wasi_module_name(module);
    if (wasi_name.empty()) {
        return {};
    }
    std::vector<const WasiFunction*> offered;
    for (const Import& import : module.imports) {
        if (import.module != wasi_name) {
            return LoadError{"unknown import module " + import.module};
        }
        const WasiFunction* function = find_wasi_function(import.field);
        if (function == nullptr) {
            return LoadError{"unknown import " + import.module + ":" + import.field};
        }
        if (std::find(offered.begin(), offered.end(), function) == offered.end()) {
            offered.push_back(function);
        }
    }
    if (auto linked = sandbox.link_wasi(wasi_name, offered, wasi); !linked) {
        return LoadError{"wasm instantiation error: " + linked.error().message};
    }
    // V8 would call a JS function with whatever signature the import declares: a mismatch fails
    // here, as it does in an engine that links typed host functions.
    for (const Import& import : module.imports) {
        if (import.kind != ExternalKind::Function ||
            !find_wasi_function(import.field)->matches(module.types[import.type_index])) {
            return LoadError{"instantiation trap: LinkError(\"incompatible import type for " +
                             import.module + ":" + import.field + "\")"};
        }
    }
    return {};
}

WasmValue i32_value(uint32_t value) {
    WasmValue v;
    v.type = ValType::I32;
    v.i32 = static_cast<int32_t>(value);
    return v;
}

}  // namespace

std::string InterfaceValue::debug() const {
    switch (kind) {
        case ValueKind::I32:
            return "I32(" + std::to_string(integer) + ")";
        case ValueKind::U32:
            return "U32(" + std::to_string(integer) + ")";
        case ValueKind::I64:
            return "I64(" + std::to_string(integer) + ")";
        case ValueKind::U64:
            return "U64(" + std::to_string(static_cast<uint64_t>(integer)) + ")";
        case ValueKind::F32:
            return "F32(" + std::to_string(number) + ")";
        case ValueKind::F64:
            return "F64(" + std::to_string(number) + ")";
        case ValueKind::Text:
            return "String(" + text + ")";
    }
    return "?";
}

ModuleInstance::ModuleInstance()
    : wasi_(&ModuleInstance::memory_of, this), call_limit_(vorn_call_limit()) {}

void ModuleInstance::interrupt(void* self) {
    static_cast<ModuleInstance*>(self)->sandbox_->terminate_execution();
}

GuestMemory ModuleInstance::memory_of(void* self) {
    auto* instance = static_cast<ModuleInstance*>(self);
    return instance->sandbox_ != nullptr ? instance->sandbox_->memory() : GuestMemory{};
}

fatal::Result<std::unique_ptr<ModuleInstance>, LoadError> ModuleInstance::load(
    std::span<const uint8_t> bytes) {
    // The module's binding data: its structure and its bindings section.
    auto read = read_module(bytes);
    if (!read) {
        return read.take_error();
    }
    const ModuleInfo& module = *read;
    std::optional<bindings::Section> section;
    if (module.bindings_payload) {
        auto read_bindings = bindings::read_section(*module.bindings_payload, module);
        if (!read_bindings) {
            return read_bindings.take_error();
        }
        section = std::move(read_bindings).value();
    }

    std::unique_ptr<ModuleInstance> instance(new ModuleInstance());
    instance->sandbox_ = Sandbox::create();
    Sandbox& sandbox = *instance->sandbox_;
    if (auto compiled = sandbox.compile(bytes); !compiled) {
        return compiled.take_error();
    }
    if (auto linked = link_imports(module, sandbox, instance->wasi_); !linked) {
        return linked.take_error();
    }
    // The start function is the module's own code too.
    CallWatch::arm(instance->call_limit_, &ModuleInstance::interrupt, instance.get());
    auto instantiated = sandbox.instantiate();
    if (CallWatch::disarm()) {
        sandbox.cancel_termination();
        return LoadError{"instantiation trap: the start function ran longer than the limit of " +
                         describe_limit(instance->call_limit_)};
    }
    if (!instantiated) {
        return LoadError{"instantiation trap: " + instantiated.error().message};
    }

    instance->prepare_calls(module, section ? &*section : nullptr);
    return instance;
}

void ModuleInstance::prepare_calls(const ModuleInfo& module, const bindings::Section* section) {
    const Export* memory = module.find_export(memory_export);
    if (memory == nullptr) {
        memory_error_ = "failed to find memory export `memory`";
    } else if (memory->kind != ExternalKind::Memory) {
        memory_error_ = "`memory` is not a memory";
    } else {
        sandbox_->use_memory(memory_export);
    }

    const std::span<const uint8_t> payload =
        module.bindings_payload.value_or(std::span<const uint8_t>{});
    for (size_t i = 0; i < export_names.size(); ++i) {
        Callable& callable = exports_[i];
        const std::string name(export_names[i]);
        const Export* entry = module.find_export(name);
        if (entry == nullptr) {
            callable.error = "failed to find export `" + name + "`";
            continue;
        }
        if (entry->kind != ExternalKind::Function) {
            callable.error = "`" + name + "` is not a function";
            continue;
        }
        auto plan = plan_call(module, section, payload, entry->index);
        if (!plan) {
            callable.error = std::move(plan.take_error().message);
            continue;
        }
        callable.plan = std::move(plan).value();
        callable.handle = sandbox_->function_export(name);
        for (const ParamStep& step : callable.plan.params) {
            const bool callable_allocator = step.text && step.allocator_error.empty();
            callable.allocator_handles.push_back(
                callable_allocator ? sandbox_->function_export(step.allocator_name) : 0);
        }
        callable.result_types = module.function_type(entry->index).results;
    }
}

fatal::Result<void, CallError> ModuleInstance::pass_text(const ParamStep& step, uint32_t allocator,
                                                         std::string_view text) {
    if (!step.allocator_error.empty()) {
        return CallError{step.allocator_error};
    }
    if (text.size() > std::numeric_limits<uint32_t>::max()) {
        return CallError{"the text is too long for a 32-bit memory"};
    }
    const auto length = static_cast<uint32_t>(text.size());
    const WasmValue request = i32_value(length);
    WasmValue offset;
    static constexpr ValType i32_result[] = {ValType::I32};
    if (auto called = sandbox_->call(allocator, {&request, 1}, i32_result, {&offset, 1}); !called) {
        return called;
    }
    if (!memory_error_.empty()) {
        return CallError{memory_error_};
    }
    // Asked after the allocator ran, which may have grown the memory.
    const GuestMemory memory = sandbox_->memory();
    const auto at = static_cast<uint32_t>(offset.i32);
    if (!memory.contains(at, length)) {
        return CallError{"the allocator gave offset " + std::to_string(at) + " for " +
                         std::to_string(length) + " bytes, outside the memory of " +
                         std::to_string(memory.size) + " bytes"};
    }
    if (length != 0) {
        std::memcpy(memory.base + at, text.data(), length);
    }
    args_.push_back(i32_value(at));
    args_.push_back(i32_value(length));
    return {};
}

fatal::Result<void, CallError> ModuleInstance::take_text(uint32_t offset, uint32_t length,
                                                         std::string& text) {
    if (!memory_error_.empty()) {
        return CallError{memory_error_};
    }
    const GuestMemory memory = sandbox_->memory();
    if (!memory.contains(offset, length)) {
        return CallError{"the text result at offset " + std::to_string(offset) + " with " +
                         std::to_string(length) + " bytes lies outside the memory of " +
                         std::to_string(memory.size) + " bytes"};
    }
    text.assign(reinterpret_cast<const char*>(memory.base + offset), length);
    if (!is_valid_utf8(text)) {
        return CallError{"the text result is not valid UTF-8"};
    }
    return {};
}

fatal::Result<void, CallError> ModuleInstance::call(ExportName which,
                                                    std::span<const std::string_view> args) {
    CallWatch::arm(call_limit_, &ModuleInstance::interrupt, this);
    auto called = call_unwatched(which, args);
    if (CallWatch::disarm()) {
        // Interrupted, or out of time just as it returned: either way the call failed.
        sandbox_->cancel_termination();
        results_.clear();
        return CallError{"the call of `" + std::string(export_names[static_cast<size_t>(which)]) +
                         "` ran longer than the limit of " + describe_limit(call_limit_)};
    }
    return called;
}

fatal::Result<void, CallError> ModuleInstance::call_unwatched(
    ExportName which, std::span<const std::string_view> args) {
    const Callable& callable = exports_[static_cast<size_t>(which)];
    results_.clear();
    if (!callable.error.empty()) {
        return CallError{callable.error};
    }
    args_.clear();
    for (size_t i = 0; i < callable.plan.params.size(); ++i) {
        const ParamStep& step = callable.plan.params[i];
        if (step.argument >= args.size()) {
            return CallError{"argument index out of bounds: " + std::to_string(step.argument)};
        }
        // The host's arguments are texts; a binding that wants a number cannot take one.
        if (!step.text) {
            return CallError{"cannot convert String to " + std::string(to_string(step.type))};
        }
        if (auto passed = pass_text(step, callable.allocator_handles[i], args[step.argument]);
            !passed) {
            return passed;
        }
    }
    wasm_results_.resize(callable.result_types.size());
    if (auto called = sandbox_->call(callable.handle, args_, callable.result_types, wasm_results_);
        !called) {
        return called;
    }
    for (const ResultStep& step : callable.plan.results) {
        InterfaceValue& value = results_.emplace_back();
        value.kind = step.kind;
        const WasmValue& result = wasm_results_[step.position];
        if (step.text) {
            const auto offset = static_cast<uint32_t>(result.i32);
            const auto length = static_cast<uint32_t>(wasm_results_[step.length_position].i32);
            if (auto taken = take_text(offset, length, value.text); !taken) {
                results_.clear();
                return taken;
            }
            continue;
        }
        const bool wide = result.type == ValType::I64;
        switch (step.kind) {
            case ValueKind::I32:
                value.integer = result.i32;
                break;
            case ValueKind::U32:
                value.integer = static_cast<uint32_t>(result.i32);
                break;
            case ValueKind::I64:
                value.integer = wide ? result.i64 : result.i32;
                break;
            case ValueKind::U64:
                value.integer =
                    wide ? result.i64 : static_cast<int64_t>(static_cast<uint32_t>(result.i32));
                break;
            case ValueKind::F32:
                value.number = result.f32;
                break;
            case ValueKind::F64:
                value.number = result.type == ValType::F32 ? result.f32 : result.f64;
                break;
            case ValueKind::Text:
                break;
        }
    }
    return {};
}

}  // namespace tarnwick_lib::vm
