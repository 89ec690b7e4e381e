/*
 * Parses the payload of the webidl-bindings section against an already-read ModuleInfo and
 * produces a Section that holds function bindings and binds. SectionReader reads in a fixed order:
 * the version string, subsection 0 holding Web IDL types, then subsection 1 holding function
 * bindings followed by binds. Types are only validated and counted, never kept, and each type
 * reference is checked against the count so far or against the scalar-code range. A function
 * binding keeps the reader offsets of its two expression vectors and one past the highest Wasm
 * value position its outgoing expressions name, and read_bind later checks that bound against the
 * arity of the function it is bound to. Expression nesting is capped at max_nesting in both
 * directions.
 */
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
    // For example, 0x70 is refused while 0x6F and 0x7F are accepted.
    return byte != static_cast<uint8_t>(ValType::FuncRef) && is_valtype(byte);
}

// Good for a single pass: read() consumes in_ and moves section_ out, so each instance is read
// once, as read_section does with a temporary.
class SectionReader {
  public:
    SectionReader(std::span<const uint8_t> payload, const ModuleInfo& module)
        : in_(payload, "unexpected end of the webidl-bindings section"), module_(module) {}

    ReadResult<Section> read() {
        ReadResult<std::string> version = in_.name(exact);
        if (!version) {
            return version.take_error();
        }
        // The version string must equal supported_version exactly; any other string ends the read
        // with both versions in the message.
        if (*version != supported_version) {
            return LoadError{"version mismatch in the bindings section: wasm file has `" +
                             *version + "` and this library supports `" +
                             std::string(supported_version) + "`"};
        }
        if (ReadResult<void> read = expect_subsection(0x00); !read) {
            return read.take_error();
        }
        ReadResult<void> types = in_.elements(exact, 2, [&] {
            ReadResult<void> type = read_compound_type();
            ++type_count_;  // registered only after its body: no self or forward references
            return type;
        });
        if (!types) {
            return types.take_error();
        }
        if (ReadResult<void> read = expect_subsection(0x01); !read) {
            return read.take_error();
        }
        // Bindings are read before binds because read_bind looks its binding up in
        // section_.bindings by index.
        ReadResult<void> bindings = in_.append_elements(exact, 5, section_.bindings,
                                                        [&] { return read_function_binding(); });
        if (!bindings) {
            return bindings.take_error();
        }
        ReadResult<void> binds =
            in_.append_elements(exact, 2, section_.binds, [&] { return read_bind(); });
        if (!binds) {
            return binds.take_error();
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

    // A non-negative reference names a compound type already read, and a negative one is a scalar
    // code that must not be below lowest_scalar_code; with two types read, 1 passes and 2 fails.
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
        return in_.elements(exact, 1, [&] { return type_ref(); });
    }

    // An index into the module's own type section.
    ReadResult<uint32_t> wasm_type() {
        ReadResult<uint32_t> index = in_.leb_u32();
        if (index && *index >= module_.types.size()) {
            return LoadError{"index `" + std::to_string(*index) + "` is out of bounds for types"};
        }
        return index;
    }

    // Checked against section_.bindings as it stands when the reference is read.
    ReadResult<uint32_t> binding_ref() {
        ReadResult<uint32_t> index = in_.leb_u32();
        if (index && *index >= section_.bindings.size()) {
            return LoadError{"no function binding for index " + std::to_string(*index)};
        }
        return index;
    }

    // Compound types are only checked: kind 0 is a function, 1 a dictionary, 2 an enumeration and
    // 3 a union; any other byte fails.
    ReadResult<void> read_compound_type() {
        ReadResult<uint8_t> kind = in_.byte();
        if (!kind) {
            return kind.take_error();
        }
        switch (*kind) {
            case 0x00:
                return read_function_type();
            case 0x01:  // dictionary: named fields
                // Each field is a name followed by a type reference; the name is read and dropped.
                return in_.elements(exact, 2, [&]() -> ReadResult<int32_t> {
                    if (ReadResult<std::string> name = in_.name(exact); !name) {
                        return name.take_error();
                    }
                    return type_ref();
                });
            case 0x02:  // enumeration: names
                return in_.elements(exact, 1, [&] { return in_.name(exact); });
            case 0x03:  // union
                return type_refs();
            default:
                return LoadError{"unexpected Web IDL compound type discriminant: " +
                                 std::to_string(*kind)};
        }
    }

    // Kind 1 carries a receiver type before the parameters, while kinds 0 and 2 carry none; after
    // the parameters, a byte 0 or 1 says whether a result type follows.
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

    // Kind 0 is an import binding and kind 1 an export binding. Only the offsets of the two
    // expression vectors and positions_end are kept, not the expressions themselves.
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
        // For an export, the incoming vector (parameters) comes before the outgoing one (results);
        // for an import, the order is reversed. params_at therefore marks the first vector, and
        // results_at marks the second.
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
        uint32_t end = 0;
        ReadResult<void> expressions = in_.elements(exact, 3, [&]() -> ReadResult<void> {
            ReadResult<uint32_t> expression_end = outgoing(depth);
            if (!expression_end) {
                return expression_end.take_error();
            }
            end = std::max(end, *expression_end);
            return {};
        });
        if (!expressions) {
            return expressions.take_error();
        }
        return end;
    }

    // Turns position p into p + 1, the count of values that must exist for p to be readable.
    ReadResult<uint32_t> position_end() {
        ReadResult<uint32_t> position = in_.leb_u32();
        if (!position) {
            return position;
        }
        // Adding 1 to 4294967295 would wrap to 0 and pass every arity check; keeping UINT32_MAX
        // makes read_bind refuse it.
        return *position == UINT32_MAX ? UINT32_MAX
                                       : *position + 1;  // saturates: fails the arity check
    }

    // Every outgoing expression starts with a kind byte and a type reference; the operands that
    // follow depend on the kind, and the function returns the end of the highest position they
    // name.
    ReadResult<uint32_t> outgoing(int depth) {
        if (depth >= max_nesting) {
            return LoadError{"binding expressions are nested too deeply"};
        }
        ReadResult<uint8_t> kind = in_.byte();
        if (!kind) {
            return kind.take_error();
        }
        // The kinds run without gaps from 0 to BindExport, which is eight values, matching the
        // table in name(OutgoingKind).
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
            // These kinds name two positions, an offset and a length; the expression's end is the
            // larger of the two.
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
            // A dictionary holds a nested vector of outgoing expressions, one level deeper, and
            // its end is the largest end inside it.
            case OutgoingKind::Dict:
                return outgoing_vector(depth + 1);
            case OutgoingKind::BindExport:
                if (ReadResult<uint32_t> binding = binding_ref(); !binding) {
                    return binding;
                }
                return position_end();
        }
        // Not reached for any kind that passed the range check above.
        return 0u;
    }

    ReadResult<void> incoming_vector() {
        return in_.elements(exact, 2, [&] { return incoming(0); });
    }

    // Incoming positions are read but never checked against an arity, unlike outgoing ones.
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
            // After its operand, the loop reads the wrapped expression one level deeper; for
            // example, `as` wrapping `field` wrapping `get` uses depths 0, 1 and 2.
            if (ReadResult<void> operand = incoming_operand(*kind); !operand) {
                return operand;
            }
        }
    }

    /// What an incoming expression of `kind` other than `get` holds before the expression it
    /// wraps.
    ReadResult<void> incoming_operand(uint8_t kind) {
        // Each branch only reads and checks its operand; nothing is kept.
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
            // A bind-import carries a Wasm type index followed by a function binding index.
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

    // A bind ties one module function to one function binding. The function index is checked
    // against function_types, so it may name an imported function or a defined one.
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
        // For example, an export with one result whose binding names position 1 has positions_end
        // 2, which is more than 1, so it is refused as naming Wasm value 1 of a function that has
        // 1.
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

// The table is indexed by the enum value, so its order must follow the enum's numbering.
std::string_view name(OutgoingKind kind) {
    static constexpr std::string_view names[] = {"as",   "utf8-str", "utf8-cstr", "i32-to-enum",
                                                 "view", "copy",     "dict",      "bind-export"};
    return names[static_cast<size_t>(kind)];
}

// As above, the order must match IncomingKind's numbering, with "get" at 0.
std::string_view name(IncomingKind kind) {
    static constexpr std::string_view names[] = {
        "get", "as", "alloc-utf8-str", "alloc-copy", "enum-to-i32", "field", "bind-import"};
    return names[static_cast<size_t>(kind)];
}

// Only the first bind for `function` is looked at: if its binding is an import binding, the result
// is nullptr even when a later bind names an export binding.
const FunctionBinding* Section::export_binding_of(uint32_t function) const {
    const auto bind = std::find_if(binds.begin(), binds.end(),
                                   [&](const Bind& b) { return b.function == function; });
    if (bind == binds.end() || !bindings[bind->binding].is_export) {
        return nullptr;
    }
    return &bindings[bind->binding];
}

// Each call builds a fresh reader, so type_count_ starts again at 0.
fatal::Result<Section, LoadError> read_section(std::span<const uint8_t> payload,
                                               const ModuleInfo& module) {
    return SectionReader(payload, module).read();
}

}  // namespace tarnwick_lib::vm::bindings
