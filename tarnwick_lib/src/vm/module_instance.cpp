/*
 * Loads a WebAssembly module into a sandbox, calls its known exports with text arguments and reads
 * back numeric and text results. load reads the module and its bindings section, plans every
 * export's call, and compiles a call adapter from those plans before compiling the module. It then
 * links only WASI imports and runs the start function under the call watch. A problem with one
 * export or with the memory export is recorded rather than failing the load, and is reported when
 * a call needs it. A call checks its arguments, runs the adapter under the watch while the adapter
 * calls copy_in to place each text argument in guest memory, and then decodes the results from the
 * sandbox's slots into reused buffers.
 */
#include "vm/module_instance.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "vm/call_adapter.hpp"
#include "vm/call_watch.hpp"
#include "vm/wasm_module.hpp"
#include "vm/webidl_bindings.hpp"
#include "vornlib/utf8.hpp"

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
    // Each WASI function is offered once, however many imports name it, in the order of first
    // import.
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
    // Linking comes before the type check below, so a link failure is reported ahead of a
    // signature mismatch.
    if (auto linked = sandbox.link_wasi(wasi_name, offered, wasi); !linked) {
        return LoadError{"wasm instantiation error: " + linked.error().message};
    }
    // V8 would call a JS function with whatever signature the import declares: a mismatch fails
    // here, as it does in an engine that links typed host functions.
    for (const Import& import : module.imports) {
        // find_wasi_function cannot give null here, since the first loop already returned on any
        // unknown field.
        if (import.kind != ExternalKind::Function ||
            !find_wasi_function(import.field)->matches(module.types[import.type_index])) {
            return LoadError{"instantiation trap: LinkError(\"incompatible import type for " +
                             import.module + ":" + import.field + "\")"};
        }
    }
    return {};
}

template <typename T>
T load_slot(const uint8_t* slots, uint32_t position) {
    T value;
    std::memcpy(&value, slots + uint64_t{result_slot_size} * position, sizeof value);
    return value;
}

}  // namespace

// U64 shows the stored signed integer reinterpreted, so -1 prints as 18446744073709551615; F32 and
// F64 print through std::to_string with six decimals.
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
            return "String(" + std::string(text) + ")";
    }
    return "?";
}

// The WASI layer gets memory_of with this instance as context, so it reads guest memory through
// whatever sandbox the instance holds at that moment.
ModuleInstance::ModuleInstance()
    : wasi_(&ModuleInstance::memory_of, this), call_limit_(vorn_call_limit()) {}

void ModuleInstance::interrupt(void* self) {
    // Runs when the call watch's limit passes; it only asks the sandbox to terminate, and load and
    // call cancel the termination afterwards.
    static_cast<ModuleInstance*>(self)->sandbox_->terminate_execution();
}

GuestMemory ModuleInstance::memory_of(void* self) {
    auto* instance = static_cast<ModuleInstance*>(self);
    // Before a sandbox exists, an empty GuestMemory is given.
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
    // A module without a bindings section is planned with no section.
    std::optional<bindings::Section> section;
    if (module.bindings_payload) {
        auto read_bindings = bindings::read_section(*module.bindings_payload, module);
        if (!read_bindings) {
            return read_bindings.take_error();
        }
        section = std::move(read_bindings).value();
    }

    // The instance lives on the heap, so the pointer handed to wasi_, the call watch and the
    // adapter link stays valid while the unique_ptr is moved.
    std::unique_ptr<ModuleInstance> instance(new ModuleInstance());
    instance->sandbox_ = Sandbox::create();
    Sandbox& sandbox = *instance->sandbox_;
    // The adapter first: compiled beside a module whose functions V8 is still tiering up in the
    // background, it would take many times as long. It is made from numeric types only, so it
    // compiles wherever the module does; if it did not, the module's own error would come first.
    const CallAdapter adapter = instance->plan_calls(module, section ? &*section : nullptr);
    auto adapter_compiled = sandbox.compile_adapter(adapter.bytes);
    if (auto compiled = sandbox.compile(bytes); !compiled) {
        return compiled.take_error();
    }
    if (!adapter_compiled) {
        return adapter_compiled.take_error();
    }
    // Imports are linked after both compilations and before instantiation.
    if (auto linked = link_imports(module, sandbox, instance->wasi_); !linked) {
        return linked.take_error();
    }
    // The start function is the module's own code too.
    CallWatch::arm(instance->call_limit_, &ModuleInstance::interrupt, instance.get());
    auto instantiated = sandbox.instantiate();
    // The overrun is checked before the instantiation result, since a terminated start function
    // also fails; cancelling keeps the termination from reaching later calls.
    if (CallWatch::disarm()) {
        sandbox.cancel_termination();
        return LoadError{"instantiation trap: the start function ran longer than the limit of " +
                         describe_limit(instance->call_limit_)};
    }
    if (!instantiated) {
        return LoadError{"instantiation trap: " + instantiated.error().message};
    }

    // Memory is bound only when plan_calls found an export named memory that is a memory;
    // otherwise memory_error_ stays set and is raised by any call that needs memory.
    if (instance->memory_error_.empty()) {
        sandbox.use_memory(memory_export);
    }
    // The adapter's imports lead to copy_in with this instance as context.
    if (auto linked =
            sandbox.link_adapter(adapter.guest_imports, &ModuleInstance::copy_in, instance.get());
        !linked) {
        return LoadError{"instantiation trap: " + linked.error().message};
    }
    return instance;
}

CallAdapter ModuleInstance::plan_calls(const ModuleInfo& module, const bindings::Section* section) {
    // A missing or wrongly typed memory export does not fail the load; it is only recorded in
    // memory_error_.
    const Export* memory = module.find_export(memory_export);
    if (memory == nullptr) {
        memory_error_ = "failed to find memory export `memory`";
    } else if (memory->kind != ExternalKind::Memory) {
        memory_error_ = "`memory` is not a memory";
    }

    const std::span<const uint8_t> payload =
        module.bindings_payload.value_or(std::span<const uint8_t>{});
    std::vector<AdaptedExport> adapted;
    // exports_ is indexed in step with export_names, so an ExportName cast to size_t addresses
    // both.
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
        // Each failure moves on to the next export, leaving that Callable with an error and no
        // adapter index, so check_args refuses it before any call.
        auto plan = plan_call(module, section, payload, entry->index);
        if (!plan) {
            callable.error = std::move(plan.take_error().message);
            continue;
        }
        callable.plan = std::move(plan).value();
        const FuncType& type = module.function_type(entry->index);
        callable.result_types = type.results;
        // A non-numeric result marks the export as unusable, but the export is still adapted;
        // check_args refuses it by its error.
        for (const ValType result : type.results) {
            if (!is_number(result)) {
                callable.error = "a " + std::string(to_string(result)) + " result cannot be taken";
            }
        }
        // The adapter index is the position in adapted, the same order in which make_call_adapter
        // receives the calls.
        if (auto call = adapt(name, type, callable.plan)) {
            callable.adapter = static_cast<uint32_t>(adapted.size());
            adapted.push_back(std::move(*call));
        }
    }
    return make_call_adapter(adapted);
}

// Called from the adapter during a call: text indexes a parameter step of the current plan, and
// offset is where the guest made room for it. A refusal records copy_error_ and returns false, and
// call reports that error in place of the sandbox's result.
bool ModuleInstance::copy_in(void* self, uint32_t text, uint32_t offset, GuestMemory memory) {
    auto& instance = *static_cast<ModuleInstance*>(self);
    auto refuse = [&](std::string why) {
        instance.copy_error_ = CallError{std::move(why)};
        return false;
    };
    // calling_ is null outside call, so a request at any other time is refused.
    if (instance.calling_ == nullptr || text >= instance.calling_->plan.params.size()) {
        return refuse("the call adapter asked for text " + std::to_string(text));
    }
    if (!instance.memory_error_.empty()) {
        return refuse(instance.memory_error_);
    }
    const std::string_view argument =
        instance.calling_args_[instance.calling_->plan.params[text].argument];
    // The cast cannot shorten the length, because check_args already refused any argument longer
    // than the uint32_t maximum.
    const auto length = static_cast<uint32_t>(argument.size());
    if (!memory.contains(offset, length)) {
        return refuse("the allocator gave offset " + std::to_string(offset) + " for " +
                      std::to_string(length) + " bytes, outside the memory of " +
                      std::to_string(memory.size) + " bytes");
    }
    if (length != 0) {
        std::memcpy(memory.base + offset, argument.data(), length);
    }
    return true;
}

// Checks every parameter step against args and records each text length in lengths_, in plan
// order, for the adapter; the first failure ends the check, and an export with a recorded error is
// refused before any step.
fatal::Result<void, CallError> ModuleInstance::check_args(const Callable& callable,
                                                          std::span<const std::string_view> args) {
    if (!callable.error.empty()) {
        return CallError{callable.error};
    }
    // lengths_ is reused across calls, so it starts empty each time.
    lengths_.clear();
    for (const ParamStep& step : callable.plan.params) {
        if (step.argument >= args.size()) {
            return CallError{"argument index out of bounds: " + std::to_string(step.argument)};
        }
        // The host's arguments are texts; a binding that wants a number cannot take one.
        if (!step.text) {
            return CallError{"cannot convert String to " + std::string(to_string(step.type))};
        }
        if (!step.allocator_error.empty()) {
            return CallError{step.allocator_error};
        }
        if (args[step.argument].size() > std::numeric_limits<uint32_t>::max()) {
            return CallError{"the text is too long for a 32-bit memory"};
        }
        lengths_.push_back(static_cast<int32_t>(args[step.argument].size()));
    }
    return {};
}

// text is assigned only when the range lies within guest memory and the bytes are valid UTF-8; on
// any failure it keeps its old contents.
fatal::Result<void, CallError> ModuleInstance::take_text(GuestMemory memory, uint32_t offset,
                                                         uint32_t length, std::string& text) {
    if (!memory_error_.empty()) {
        return CallError{memory_error_};
    }
    if (!memory.contains(offset, length)) {
        return CallError{"the text result at offset " + std::to_string(offset) + " with " +
                         std::to_string(length) + " bytes lies outside the memory of " +
                         std::to_string(memory.size) + " bytes"};
    }
    const std::string_view result(reinterpret_cast<const char*>(memory.base + offset), length);
    if (!vornlib::is_valid_utf8(result)) {
        return CallError{"the text result is not valid UTF-8"};
    }
    text.assign(result);
    return {};
}

fatal::Result<void, CallError> ModuleInstance::call(ExportName which,
                                                    std::span<const std::string_view> args) {
    const Callable& callable = exports_[static_cast<size_t>(which)];
    // Zeroed first so that a failed call leaves no results counted.
    result_count_ = 0;
    if (auto checked = check_args(callable, args); !checked) {
        return checked.take_error();
    }
    // copy_in reads calling_ and calling_args_; they are set only for the span of the sandbox
    // call, and args must stay alive until it returns.
    calling_ = &callable;
    calling_args_ = args;
    // Reset so that an error from an earlier call is not reported for this one.
    copy_error_.reset();
    CallWatch::arm(call_limit_, &ModuleInstance::interrupt, this);
    auto called = sandbox_->call(callable.adapter, lengths_);
    const bool overran = CallWatch::disarm();
    calling_ = nullptr;
    if (overran) {
        // Interrupted, or out of time just as it returned: either way the call failed, and the
        // interrupt must not reach the next call.
        sandbox_->cancel_termination();
        return CallError{"the call of `" + std::string(export_names[static_cast<size_t>(which)]) +
                         "` ran longer than the limit of " + describe_limit(call_limit_)};
    }
    // A refused copy is reported before the sandbox's own result is looked at.
    if (copy_error_) {
        return std::move(*copy_error_);
    }
    if (!called) {
        return called.take_error();
    }
    // Results are read against the guest memory the sandbox returned.
    return take_results(callable, *called);
}

// Decodes each result step into results_ at result_count_, counting up as it goes; a failed text
// result resets the count to 0, so no partial results are offered.
fatal::Result<void, CallError> ModuleInstance::take_results(const Callable& callable,
                                                            GuestMemory memory) {
    const uint8_t* slots = sandbox_->results();
    // One text buffer per result, made before any view into them is taken.
    if (results_.size() < callable.plan.results.size()) {
        results_.resize(callable.plan.results.size());
        texts_.resize(callable.plan.results.size());
    }
    for (const ResultStep& step : callable.plan.results) {
        InterfaceValue& value = results_[result_count_];
        value.kind = step.kind;
        // result_types is indexed by the slot position, the raw Wasm result that the step reads.
        const ValType type = callable.result_types[step.position];
        if (step.text) {
            std::string& text = texts_[result_count_];
            // A text result spans two slots: its offset at position and its length at
            // length_position.
            if (auto taken = take_text(memory, load_slot<uint32_t>(slots, step.position),
                                       load_slot<uint32_t>(slots, step.length_position), text);
                !taken) {
                result_count_ = 0;
                return taken;
            }
            value.text = text;
            ++result_count_;
            continue;
        }
        // Integers are read as 32 bits unless the Wasm result is i64. A 64-bit kind over an i32
        // result is widened: I64 sign-extends, so -1 stays -1, and U64 zero-extends, so -1 becomes
        // 4294967295.
        const bool wide = type == ValType::I64;
        const int32_t narrow = load_slot<int32_t>(slots, step.position);
        switch (step.kind) {
            case ValueKind::I32:
                value.integer = narrow;
                break;
            case ValueKind::U32:
                value.integer = static_cast<uint32_t>(narrow);
                break;
            case ValueKind::I64:
                value.integer = wide ? load_slot<int64_t>(slots, step.position) : narrow;
                break;
            case ValueKind::U64:
                value.integer = wide ? load_slot<int64_t>(slots, step.position)
                                     : static_cast<int64_t>(static_cast<uint32_t>(narrow));
                break;
            case ValueKind::F32:
                value.number = load_slot<float>(slots, step.position);
                break;
            case ValueKind::F64:
                // F64 over an f32 result widens the float read from the slot; any other type is
                // read as a double.
                value.number = type == ValType::F32 ? load_slot<float>(slots, step.position)
                                                    : load_slot<double>(slots, step.position);
                break;
            case ValueKind::Text:
                break;
        }
        ++result_count_;
    }
    return {};
}

}  // namespace tarnwick_lib::vm
