/*
 * Turns an export's function binding, or its plain signature, into a CallPlan. For each parameter
 * the plan says how an argument becomes Wasm values; for each result, how Wasm values become a
 * typed host value. plan_call uses the binding path when the bindings section holds an export
 * binding for the function, and the signature path otherwise. The binding path reads parameter and
 * result expressions from the section payload at the binding's offsets. It resolves each text
 * parameter's allocator against the module's exports and checks that the values passed match the
 * function's parameter types. Every failure comes back as a CallError; nothing here stops the
 * program.
 */
#include "vm/call_plan.hpp"

#include "vm/byte_reader.hpp"

namespace tarnwick_lib::vm {

namespace {

using bindings::IncomingKind;
using bindings::OutgoingKind;

template <typename T>
using Planned = fatal::Result<T, CallError>;

/// The section reader has checked the bytes that plans are made from, so a read cannot fail here;
/// if one did, the export could not be called, for this reason.
CallError unreadable(LoadError failure) {
    // The load message is reused as the call error's message.
    return CallError{std::move(failure.message)};
}

// Both the parameter reader and the result reader report a read past the end with this message.
constexpr std::string_view truncated_binding = "unexpected end of the webidl-bindings section";

// Failures are stored in the step rather than returned, so the plan can still be built; adapt
// later refuses steps that carry an allocator_error. The allocator must be a function export with
// exactly one i32 result and exactly one i32 parameter. Checks run in that order and the first
// failure wins, though the index is recorded once the export is found.
void resolve_allocator(const ModuleInfo& module, ParamStep& step) {
    const Export* entry = module.find_export(step.allocator_name);
    if (entry == nullptr || entry->kind != ExternalKind::Function) {
        step.allocator_error = "failed to find alloc function `" + step.allocator_name + "`";
        return;
    }
    step.allocator = entry->index;
    const FuncType& type = module.function_type(entry->index);
    if (type.results.size() != 1) {
        step.allocator_error = "allocator function wrong number of results";
    } else if (type.results[0] != ValType::I32) {
        step.allocator_error = "allocator function bad return type";
    } else if (type.params != std::vector<ValType>{ValType::I32}) {
        step.allocator_error = "allocator function bad parameter types";
    }
}

// Expected layout: a kind byte, then a value type byte for As or an allocator name for
// AllocUtf8Str. After that must come an inner Get expression with the argument index.
Planned<ParamStep> read_param(ByteReader& in, const ModuleInfo& module) {
    ReadResult<uint8_t> kind_byte = in.byte();
    if (!kind_byte) {
        return unreadable(kind_byte.take_error());
    }
    const auto kind = static_cast<IncomingKind>(*kind_byte);
    ParamStep step;
    if (kind == IncomingKind::As) {
        ReadResult<uint8_t> type = in.byte();
        if (!type) {
            return unreadable(type.take_error());
        }
        step.type = static_cast<ValType>(*type);
    } else if (kind == IncomingKind::AllocUtf8Str) {
        step.text = true;
        ReadResult<std::string> allocator = in.name(false);
        if (!allocator) {
            return unreadable(allocator.take_error());
        }
        step.allocator_name = std::move(*allocator);
    } else {
        // Any other outer kind fails the whole plan, naming that kind.
        return CallError{"unsupported incoming binding expression `" +
                         std::string(bindings::name(kind)) + "`"};
    }
    ReadResult<uint8_t> inner_byte = in.byte();
    if (!inner_byte) {
        return unreadable(inner_byte.take_error());
    }
    const auto inner = static_cast<IncomingKind>(*inner_byte);
    if (inner != IncomingKind::Get) {
        return CallError{"unsupported incoming binding expression `" +
                         std::string(bindings::name(kind)) + "` of `" +
                         std::string(bindings::name(inner)) + "`"};
    }
    // The argument index uses the bindings form of LEB128, which may be up to ten bytes long.
    ReadResult<uint32_t> argument = in.leb_u32();
    if (!argument) {
        return unreadable(argument.take_error());
    }
    step.argument = *argument;
    if (step.text) {
        resolve_allocator(module, step);
    }
    return step;
}

// Chooses the host kind from the Web IDL type and the Wasm result type together. For example,
// unsigned long long with i32 gives U64, and double with f32 gives F64, but float with f64 fails.
Planned<ValueKind> scalar_result(int32_t webidl_type, ValType wasm_type) {
    using namespace bindings;
    const bool i32 = wasm_type == ValType::I32;
    const bool i64 = wasm_type == ValType::I64;
    switch (webidl_type) {
        case long_type:
            if (i32)
                return ValueKind::I32;
            break;
        case unsigned_long_type:
            if (i32)
                return ValueKind::U32;
            break;
        case long_long_type:
            if (i32 || i64)
                return ValueKind::I64;
            break;
        case unsigned_long_long_type:
            if (i32 || i64)
                return ValueKind::U64;
            break;
        case float_type:
            if (wasm_type == ValType::F32)
                return ValueKind::F32;
            break;
        case double_type:
            if (wasm_type == ValType::F32 || wasm_type == ValType::F64)
                return ValueKind::F64;
            break;
        default:
            break;
    }
    return CallError{"cannot convert a " + std::string(to_string(wasm_type)) +
                     " result into Web IDL type " + std::to_string(webidl_type)};
}

// Expected layout: a kind byte, then a signed LEB128 Web IDL type, then one result position for
// As, or an offset position and a length position for Utf8Str.
Planned<ResultStep> read_result(ByteReader& in, const FuncType& type) {
    ReadResult<uint8_t> kind_byte = in.byte();
    if (!kind_byte) {
        return unreadable(kind_byte.take_error());
    }
    const auto kind = static_cast<OutgoingKind>(*kind_byte);
    ReadResult<int32_t> webidl_type = in.leb_i32();
    if (!webidl_type) {
        return unreadable(webidl_type.take_error());
    }
    ResultStep step;
    if (kind == OutgoingKind::As) {
        ReadResult<uint32_t> position = in.leb_u32();
        if (!position) {
            return unreadable(position.take_error());
        }
        step.position = *position;
        Planned<ValueKind> value_kind = scalar_result(*webidl_type, type.results[step.position]);
        if (!value_kind) {
            return value_kind.take_error();
        }
        step.kind = *value_kind;
    } else if (kind == OutgoingKind::Utf8Str) {
        // A text result is taken from two Wasm results, an offset and a length, and both must be
        // i32.
        step.text = true;
        step.kind = ValueKind::Text;
        ReadResult<uint32_t> position = in.leb_u32();
        if (!position) {
            return unreadable(position.take_error());
        }
        step.position = *position;
        ReadResult<uint32_t> length_position = in.leb_u32();
        if (!length_position) {
            return unreadable(length_position.take_error());
        }
        step.length_position = *length_position;
        if (*webidl_type != bindings::dom_string_type) {
            return CallError{"utf-8 strings must go into dom-string"};
        }
        if (type.results[step.position] != ValType::I32) {
            return CallError{"offset must be an i32"};
        }
        if (type.results[step.length_position] != ValType::I32) {
            return CallError{"length must be an i32"};
        }
    } else {
        return CallError{"unsupported outgoing binding expression `" +
                         std::string(bindings::name(kind)) + "`"};
    }
    return step;
}

/// The Wasm values the parameter steps produce must be exactly the function's parameters.
Planned<void> check_param_types(const CallPlan& plan, const FuncType& type) {
    std::vector<ValType> passed;
    for (const ParamStep& step : plan.params) {
        if (step.text) {
            passed.insert(passed.end(), {ValType::I32, ValType::I32});
        } else {
            passed.push_back(step.type);
        }
    }
    if (passed != type.params) {
        // Formats a type list as names separated by ", " inside parentheses, for the error
        // message.
        auto list = [](const std::vector<ValType>& types) {
            std::string text = "(";
            for (size_t i = 0; i < types.size(); ++i) {
                text += (i == 0 ? "" : ", ") + std::string(to_string(types[i]));
            }
            return text + ")";
        };
        return CallError{"the binding passes " + list(passed) + " to a function taking " +
                         list(type.params)};
    }
    return {};
}

Planned<void> plan_from_binding(CallPlan& plan, const ModuleInfo& module,
                                const bindings::FunctionBinding& binding,
                                std::span<const uint8_t> payload) {
    const FuncType& type = module.function_type(plan.function);
    ByteReader params(payload.subspan(binding.params_at), truncated_binding);
    // Two bytes is used as a lower bound for one parameter expression, so an impossible count
    // fails before any element is read.
    ReadResult<uint32_t> param_count = params.count(false, 2);
    if (!param_count) {
        return unreadable(param_count.take_error());
    }
    for (uint32_t i = 0; i < *param_count; ++i) {
        Planned<ParamStep> param = read_param(params, module);
        if (!param) {
            return param.take_error();
        }
        plan.params.push_back(std::move(*param));
        // The loop stops once it has more steps than the function has parameters; every step
        // produces at least one value, so the list cannot match.
        if (plan.params.size() > type.params.size()) {
            break;  // already too many values; check_param_types says so
        }
    }
    if (Planned<void> checked = check_param_types(plan, type); !checked) {
        return checked;
    }
    ByteReader results(payload.subspan(binding.results_at), truncated_binding);
    // Three bytes is the lower bound for one result expression: a kind byte, a Web IDL type and a
    // position.
    ReadResult<uint32_t> result_count = results.count(false, 3);
    if (!result_count) {
        return unreadable(result_count.take_error());
    }
    // This reserve is bounded because count has already checked the count against the remaining
    // bytes.
    plan.results.reserve(*result_count);
    for (uint32_t i = 0; i < *result_count; ++i) {
        Planned<ResultStep> result = read_result(results, type);
        if (!result) {
            return result.take_error();
        }
        plan.results.push_back(*result);
    }
    return {};
}

/// Without a usable binding every parameter and result passes as the number it is.
Planned<void> plan_from_signature(CallPlan& plan, const ModuleInfo& module) {
    const FuncType& type = module.function_type(plan.function);
    // Parameter i passes argument i unchanged, as its own Wasm type.
    for (uint32_t i = 0; i < type.params.size(); ++i) {
        ParamStep step;
        step.argument = i;
        step.type = type.params[i];
        plan.params.push_back(std::move(step));
    }
    for (uint32_t i = 0; i < type.results.size(); ++i) {
        ResultStep step;
        step.position = i;
        switch (type.results[i]) {
            case ValType::I32:
                step.kind = ValueKind::I32;
                break;
            case ValType::I64:
                step.kind = ValueKind::I64;
                break;
            case ValType::F32:
                step.kind = ValueKind::F32;
                break;
            case ValType::F64:
                step.kind = ValueKind::F64;
                break;
            default:
                // Any result type other than the four numbers makes the export impossible to call.
                return CallError{"unsupported result type " +
                                 std::string(to_string(type.results[i]))};
        }
        plan.results.push_back(step);
    }
    return {};
}

}  // namespace

fatal::Result<CallPlan, CallError> plan_call(const ModuleInfo& module,
                                             const bindings::Section* section,
                                             std::span<const uint8_t> payload, uint32_t function) {
    CallPlan plan;
    plan.function = function;
    // Without a section, or without a binding for this function, the payload is not read.
    const bindings::FunctionBinding* binding =
        section != nullptr ? section->export_binding_of(function) : nullptr;
    Planned<void> planned = binding != nullptr ? plan_from_binding(plan, module, *binding, payload)
                                               : plan_from_signature(plan, module);
    if (!planned) {
        return planned.take_error();
    }
    return plan;
}

}  // namespace tarnwick_lib::vm
