#include "vm/webidl_bindings.hpp"

#include <algorithm>
#include <string>

#include "vm/byte_reader.hpp"

namespace tarnwick_lib::vm::bindings {

namespace {

constexpr bool exact = false;  // the section's integers are read leniently (any LEB128 length)

/// The value types a binding can name: the numbers, v128 and anyref, but not funcref, which the
/// module's own type section may use.
bool is_binding_valtype(uint8_t byte) {
    return byte != static_cast<uint8_t>(ValType::FuncRef) && is_valtype(byte);
}

class SectionReader {
  public:
    SectionReader(std::span<const uint8_t> payload, const ModuleInfo& module)
        : in_(payload, "unexpected end of the webidl-bindings section"), module_(module) {}

    ReadResult<Section> read() {
        ReadResult<std::string> version = in_.name(exact);
        if (!version) {
            return version.take_error();
        }
        if (*version != supported_version) {
            return LoadError{"version mismatch in the bindings section: wasm file has `" +
                             *version + "` and this library supports `" +
                             std::string(supported_version) + "`"};
        }
        if (ReadResult<void> read = expect_subsection(0x00); !read) {
            return read.take_error();
        }
        ReadResult<uint32_t> types = in_.count(exact, 2);
        if (!types) {
            return types.take_error();
        }
        for (uint32_t i = 0; i < *types; ++i) {
            if (ReadResult<void> read = read_compound_type(); !read) {
                return read.take_error();
            }
            ++type_count_;  // registered only after its body: no self or forward references
        }
        if (ReadResult<void> read = expect_subsection(0x01); !read) {
            return read.take_error();
        }
        ReadResult<uint32_t> bindings = in_.count(exact, 5);
        if (!bindings) {
            return bindings.take_error();
        }
        section_.bindings.reserve(*bindings);
        for (uint32_t i = 0; i < *bindings; ++i) {
            ReadResult<FunctionBinding> binding = read_function_binding();
            if (!binding) {
                return binding.take_error();
            }
            section_.bindings.push_back(*binding);
        }
        ReadResult<uint32_t> binds = in_.count(exact, 2);
        if (!binds) {
            return binds.take_error();
        }
        section_.binds.reserve(*binds);
        for (uint32_t i = 0; i < *binds; ++i) {
            ReadResult<Bind> bind = read_bind();
            if (!bind) {
                return bind.take_error();
            }
            section_.binds.push_back(*bind);
        }
        // Trailing bytes are not looked at, as in every reader of this format.
        return std::move(section_);
    }

  private:
    ReadResult<void> expect_subsection(uint8_t id) {
        ReadResult<uint8_t> found = in_.byte();
        if (!found) {
            return found.take_error();
        }
        if (*found != id) {
            return LoadError{"expected byte " + hex_byte(id) + ", found " + hex_byte(*found)};
        }
        return {};
    }

    ReadResult<int32_t> type_ref() {
        ReadResult<int32_t> ref = in_.leb_i32();
        if (!ref) {
            return ref;
        }
        if (*ref >= 0) {
            if (static_cast<uint32_t>(*ref) >= type_count_) {
                return LoadError{"no Web IDL type for index " + std::to_string(*ref)};
            }
        } else if (*ref < lowest_scalar_code) {
            return LoadError{"reference to an unknown Web IDL scalar type: " +
                             std::to_string(*ref)};
        }
        return ref;
    }

    ReadResult<void> type_refs() {
        ReadResult<uint32_t> count = in_.count(exact);
        if (!count) {
            return count.take_error();
        }
        for (uint32_t i = 0; i < *count; ++i) {
            if (ReadResult<int32_t> ref = type_ref(); !ref) {
                return ref.take_error();
            }
        }
        return {};
    }

    ReadResult<uint32_t> wasm_type() {
        ReadResult<uint32_t> index = in_.leb_u32();
        if (index && *index >= module_.types.size()) {
            return LoadError{"index `" + std::to_string(*index) + "` is out of bounds for types"};
        }
        return index;
    }

    ReadResult<uint32_t> binding_ref() {
        ReadResult<uint32_t> index = in_.leb_u32();
        if (index && *index >= section_.bindings.size()) {
            return LoadError{"no function binding for index " + std::to_string(*index)};
        }
        return index;
    }

    ReadResult<void> read_compound_type() {
        ReadResult<uint8_t> kind = in_.byte();
        if (!kind) {
            return kind.take_error();
        }
        switch (*kind) {
            case 0x00:
                return read_function_type();
            case 0x01: {  // dictionary
                ReadResult<uint32_t> fields = in_.count(exact, 2);
                if (!fields) {
                    return fields.take_error();
                }
                for (uint32_t i = 0; i < *fields; ++i) {
                    if (ReadResult<std::string> name = in_.name(exact); !name) {
                        return name.take_error();
                    }
                    if (ReadResult<int32_t> ref = type_ref(); !ref) {
                        return ref.take_error();
                    }
                }
                return {};
            }
            case 0x02: {  // enumeration
                ReadResult<uint32_t> values = in_.count(exact);
                if (!values) {
                    return values.take_error();
                }
                for (uint32_t i = 0; i < *values; ++i) {
                    if (ReadResult<std::string> name = in_.name(exact); !name) {
                        return name.take_error();
                    }
                }
                return {};
            }
            case 0x03:  // union
                return type_refs();
            default:
                return LoadError{"unexpected Web IDL compound type discriminant: " +
                                 std::to_string(*kind)};
        }
    }

    ReadResult<void> read_function_type() {
        ReadResult<uint8_t> function_kind = in_.byte();
        if (!function_kind) {
            return function_kind.take_error();
        }
        if (*function_kind == 0x01) {
            if (ReadResult<int32_t> receiver = type_ref(); !receiver) {  // the receiver of a method
                return receiver.take_error();
            }
        } else if (*function_kind > 0x02) {
            return LoadError{
                "expected 0x0, 0x1, or 0x2, found bad Web IDL function kind discriminant: " +
                hex_byte(*function_kind)};
        }
        if (ReadResult<void> params = type_refs(); !params) {
            return params.take_error();
        }
        ReadResult<uint8_t> present = in_.byte();
        if (!present) {
            return present.take_error();
        }
        if (*present == 0x01) {
            if (ReadResult<int32_t> result = type_ref(); !result) {
                return result.take_error();
            }
        } else if (*present != 0x00) {
            return LoadError{"expected 0x0 or 0x1, found bad option discriminant: " +
                             hex_byte(*present)};
        }
        return {};
    }

    ReadResult<FunctionBinding> read_function_binding() {
        FunctionBinding binding;
        ReadResult<uint8_t> kind = in_.byte();
        if (!kind) {
            return kind.take_error();
        }
        if (*kind > 0x01) {
            return LoadError{"expected 0x0 or 0x1, found unknown function binding discriminant " +
                             hex_byte(*kind)};
        }
        binding.is_export = *kind == 0x01;
        ReadResult<uint32_t> wasm = wasm_type();
        if (!wasm) {
            return wasm.take_error();
        }
        binding.wasm_type = *wasm;
        ReadResult<int32_t> webidl = type_ref();
        if (!webidl) {
            return webidl.take_error();
        }
        binding.webidl_type = *webidl;
        binding.params_at = in_.position();
        if (binding.is_export) {
            if (ReadResult<void> params = incoming_vector(); !params) {
                return params.take_error();
            }
            binding.results_at = in_.position();
            ReadResult<uint32_t> end = outgoing_vector(0);
            if (!end) {
                return end.take_error();
            }
            binding.positions_end = *end;
        } else {
            ReadResult<uint32_t> end = outgoing_vector(0);
            if (!end) {
                return end.take_error();
            }
            binding.positions_end = *end;
            binding.results_at = in_.position();
            if (ReadResult<void> results = incoming_vector(); !results) {
                return results.take_error();
            }
        }
        return binding;
    }

    /// One past the highest Wasm value position named (0 when none).
    ReadResult<uint32_t> outgoing_vector(int depth) {
        ReadResult<uint32_t> count = in_.count(exact, 3);
        if (!count) {
            return count;
        }
        uint32_t end = 0;
        for (uint32_t i = 0; i < *count; ++i) {
            ReadResult<uint32_t> expression_end = outgoing(depth);
            if (!expression_end) {
                return expression_end;
            }
            end = std::max(end, *expression_end);
        }
        return end;
    }

    ReadResult<uint32_t> position_end() {
        ReadResult<uint32_t> position = in_.leb_u32();
        if (!position) {
            return position;
        }
        return *position == UINT32_MAX ? UINT32_MAX
                                       : *position + 1;  // saturates: fails the arity check
    }

    ReadResult<uint32_t> outgoing(int depth) {
        if (depth >= max_nesting) {
            return LoadError{"binding expressions are nested too deeply"};
        }
        ReadResult<uint8_t> kind = in_.byte();
        if (!kind) {
            return kind.take_error();
        }
        if (*kind > static_cast<uint8_t>(OutgoingKind::BindExport)) {
            return LoadError{"unknown outgoing binding expression discriminant: " +
                             hex_byte(*kind)};
        }
        if (ReadResult<int32_t> ref = type_ref(); !ref) {
            return ref.take_error();
        }
        switch (static_cast<OutgoingKind>(*kind)) {
            case OutgoingKind::As:
            case OutgoingKind::Utf8CStr:
            case OutgoingKind::I32ToEnum:
                return position_end();
            case OutgoingKind::Utf8Str:
            case OutgoingKind::View:
            case OutgoingKind::Copy: {
                ReadResult<uint32_t> offset = position_end();
                if (!offset) {
                    return offset;
                }
                ReadResult<uint32_t> length = position_end();
                if (!length) {
                    return length;
                }
                return std::max(*offset, *length);
            }
            case OutgoingKind::Dict:
                return outgoing_vector(depth + 1);
            case OutgoingKind::BindExport:
                if (ReadResult<uint32_t> binding = binding_ref(); !binding) {
                    return binding;
                }
                return position_end();
        }
        return 0u;
    }

    ReadResult<void> incoming_vector() {
        ReadResult<uint32_t> count = in_.count(exact, 2);
        if (!count) {
            return count.take_error();
        }
        for (uint32_t i = 0; i < *count; ++i) {
            if (ReadResult<void> expression = incoming(0); !expression) {
                return expression;
            }
        }
        return {};
    }

    ReadResult<void> incoming(int depth) {
        // Every kind but `get` wraps exactly one further expression: walk the chain iteratively.
        for (;; ++depth) {
            if (depth >= max_nesting) {
                return LoadError{"binding expressions are nested too deeply"};
            }
            ReadResult<uint8_t> kind = in_.byte();
            if (!kind) {
                return kind.take_error();
            }
            if (*kind == static_cast<uint8_t>(IncomingKind::Get)) {
                if (ReadResult<uint32_t> position = in_.leb_u32(); !position) {
                    return position.take_error();
                }
                return {};
            }
            if (ReadResult<void> operand = incoming_operand(*kind); !operand) {
                return operand;
            }
        }
    }

    /// What an incoming expression of `kind` other than `get` holds before the expression it
    /// wraps.
    ReadResult<void> incoming_operand(uint8_t kind) {
        switch (kind) {
            case static_cast<uint8_t>(IncomingKind::As): {
                ReadResult<uint8_t> type = in_.byte();
                if (!type) {
                    return type.take_error();
                }
                if (!is_binding_valtype(*type)) {
                    return LoadError{"invalid valtype encoding: " + hex_byte(*type)};
                }
                return {};
            }
            case static_cast<uint8_t>(IncomingKind::AllocUtf8Str):
            case static_cast<uint8_t>(IncomingKind::AllocCopy): {
                ReadResult<std::string> allocator = in_.name(exact);
                if (!allocator) {
                    return allocator.take_error();
                }
                return {};
            }
            case static_cast<uint8_t>(IncomingKind::EnumToI32): {
                ReadResult<int32_t> ref = type_ref();
                if (!ref) {
                    return ref.take_error();
                }
                return {};
            }
            case static_cast<uint8_t>(IncomingKind::Field): {
                ReadResult<uint32_t> field = in_.leb_u32();
                if (!field) {
                    return field.take_error();
                }
                return {};
            }
            case static_cast<uint8_t>(IncomingKind::BindImport): {
                if (ReadResult<uint32_t> type = wasm_type(); !type) {
                    return type.take_error();
                }
                ReadResult<uint32_t> binding = binding_ref();
                if (!binding) {
                    return binding.take_error();
                }
                return {};
            }
            default:
                return LoadError{"unknown incoming binding expression discriminant: " +
                                 hex_byte(kind)};
        }
    }

    ReadResult<Bind> read_bind() {
        Bind bind;
        ReadResult<uint32_t> function = in_.leb_u32();
        if (!function) {
            return function.take_error();
        }
        if (*function >= module_.function_types.size()) {
            return LoadError{"index `" + std::to_string(*function) +
                             "` is out of bounds for funcs"};
        }
        bind.function = *function;
        ReadResult<uint32_t> binding_index = binding_ref();
        if (!binding_index) {
            return binding_index.take_error();
        }
        bind.binding = *binding_index;
        // Positions name the Wasm values leaving the function: an export's results, an import's
        // parameters. A position past them could never be read.
        const FunctionBinding& binding = section_.bindings[bind.binding];
        const FuncType& type = module_.function_type(bind.function);
        const size_t arity = binding.is_export ? type.results.size() : type.params.size();
        if (binding.positions_end > arity) {
            return LoadError{"binding " + std::to_string(bind.binding) + " names Wasm value " +
                             std::to_string(binding.positions_end - 1) + " of function " +
                             std::to_string(bind.function) + ", which has " +
                             std::to_string(arity)};
        }
        return bind;
    }

    ByteReader in_;
    const ModuleInfo& module_;
    Section section_;
    uint32_t type_count_ = 0;
};

}  // namespace

std::string_view name(OutgoingKind kind) {
    static constexpr std::string_view names[] = {"as",   "utf8-str", "utf8-cstr", "i32-to-enum",
                                                 "view", "copy",     "dict",      "bind-export"};
    return names[static_cast<size_t>(kind)];
}

std::string_view name(IncomingKind kind) {
    static constexpr std::string_view names[] = {
        "get", "as", "alloc-utf8-str", "alloc-copy", "enum-to-i32", "field", "bind-import"};
    return names[static_cast<size_t>(kind)];
}

const FunctionBinding* Section::export_binding_of(uint32_t function) const {
    const auto bind = std::find_if(binds.begin(), binds.end(),
                                   [&](const Bind& b) { return b.function == function; });
    if (bind == binds.end() || !bindings[bind->binding].is_export) {
        return nullptr;
    }
    return &bindings[bind->binding];
}

fatal::Result<Section, LoadError> read_section(std::span<const uint8_t> payload,
                                               const ModuleInfo& module) {
    return SectionReader(payload, module).read();
}

}  // namespace tarnwick_lib::vm::bindings
