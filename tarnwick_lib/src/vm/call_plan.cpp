#include "vm/call_plan.hpp"

#include "vm/byte_reader.hpp"

namespace tarnwick_lib::vm {

namespace {

using bindings::IncomingKind;
using bindings::OutgoingKind;

struct Unusable {
    std::string message;
};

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

ParamStep read_param(ByteReader& in, const ModuleInfo& module) {
    const auto kind = static_cast<IncomingKind>(in.byte());
    ParamStep step;
    if (kind == IncomingKind::As) {
        step.type = static_cast<ValType>(in.byte());
    } else if (kind == IncomingKind::AllocUtf8Str) {
        step.text = true;
        step.allocator_name = in.name(false);
    } else {
        throw Unusable{"unsupported incoming binding expression `" +
                       std::string(bindings::name(kind)) + "`"};
    }
    const auto inner = static_cast<IncomingKind>(in.byte());
    if (inner != IncomingKind::Get) {
        throw Unusable{"unsupported incoming binding expression `" +
                       std::string(bindings::name(kind)) + "` of `" +
                       std::string(bindings::name(inner)) + "`"};
    }
    step.argument = in.leb_u32();
    if (step.text) {
        resolve_allocator(module, step);
    }
    return step;
}

ValueKind scalar_result(int32_t webidl_type, ValType wasm_type) {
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
    throw Unusable{"cannot convert a " + std::string(to_string(wasm_type)) +
                   " result into Web IDL type " + std::to_string(webidl_type)};
}

ResultStep read_result(ByteReader& in, const FuncType& type) {
    const auto kind = static_cast<OutgoingKind>(in.byte());
    const int32_t webidl_type = in.leb_i32();
    ResultStep step;
    if (kind == OutgoingKind::As) {
        step.position = in.leb_u32();
        step.kind = scalar_result(webidl_type, type.results[step.position]);
    } else if (kind == OutgoingKind::Utf8Str) {
        step.text = true;
        step.kind = ValueKind::Text;
        step.position = in.leb_u32();
        step.length_position = in.leb_u32();
        if (webidl_type != bindings::dom_string_type) {
            throw Unusable{"utf-8 strings must go into dom-string"};
        }
        if (type.results[step.position] != ValType::I32) {
            throw Unusable{"offset must be an i32"};
        }
        if (type.results[step.length_position] != ValType::I32) {
            throw Unusable{"length must be an i32"};
        }
    } else {
        throw Unusable{"unsupported outgoing binding expression `" +
                       std::string(bindings::name(kind)) + "`"};
    }
    return step;
}

/// The Wasm values the parameter steps produce must be exactly the function's parameters.
void check_param_types(const CallPlan& plan, const FuncType& type) {
    std::vector<ValType> passed;
    for (const ParamStep& step : plan.params) {
        if (step.text) {
            passed.insert(passed.end(), {ValType::I32, ValType::I32});
        } else {
            passed.push_back(step.type);
        }
    }
    if (passed != type.params) {
        auto list = [](const std::vector<ValType>& types) {
            std::string text = "(";
            for (size_t i = 0; i < types.size(); ++i) {
                text += (i == 0 ? "" : ", ") + std::string(to_string(types[i]));
            }
            return text + ")";
        };
        throw Unusable{"the binding passes " + list(passed) + " to a function taking " +
                       list(type.params)};
    }
}

void plan_from_binding(CallPlan& plan, const ModuleInfo& module,
                       const bindings::FunctionBinding& binding, std::span<const uint8_t> payload) {
    const FuncType& type = module.function_type(plan.function);
    ByteReader params(payload.subspan(binding.params_at), "");
    const uint32_t param_count = params.count(false, 2);
    for (uint32_t i = 0; i < param_count; ++i) {
        plan.params.push_back(read_param(params, module));
        if (plan.params.size() > type.params.size()) {
            break;  // already too many values; check_param_types says so
        }
    }
    check_param_types(plan, type);
    ByteReader results(payload.subspan(binding.results_at), "");
    const uint32_t result_count = results.count(false, 3);
    plan.results.reserve(result_count);
    for (uint32_t i = 0; i < result_count; ++i) {
        plan.results.push_back(read_result(results, type));
    }
}

/// Without a usable binding every parameter and result passes as the number it is.
void plan_from_signature(CallPlan& plan, const ModuleInfo& module) {
    const FuncType& type = module.function_type(plan.function);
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
                throw Unusable{"unsupported result type " +
                               std::string(to_string(type.results[i]))};
        }
        plan.results.push_back(step);
    }
}

}  // namespace

CallPlan plan_call(const ModuleInfo& module, const bindings::Section* section,
                   std::span<const uint8_t> payload, uint32_t function) {
    CallPlan plan;
    plan.function = function;
    const bindings::FunctionBinding* binding =
        section != nullptr ? section->export_binding_of(function) : nullptr;
    try {
        if (binding != nullptr) {
            plan_from_binding(plan, module, *binding, payload);
        } else {
            plan_from_signature(plan, module);
        }
    } catch (Unusable& reason) {
        plan.params.clear();
        plan.results.clear();
        plan.unusable = std::move(reason.message);
    } catch (ReadFailure& failure) {
        // The section reader has checked these bytes already; this cannot happen.
        plan.unusable = std::move(failure.message);
    }
    return plan;
}

}  // namespace tarnwick_lib::vm
