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

    Section read() {
        const std::string version = in_.name(exact);
        if (version != supported_version) {
            ByteReader::fail("version mismatch in the bindings section: wasm file has `" + version +
                             "` and this library supports `" + std::string(supported_version) +
                             "`");
        }
        expect_subsection(0x00);
        const uint32_t types = in_.count(exact, 2);
        for (uint32_t i = 0; i < types; ++i) {
            read_compound_type();
            ++type_count_;  // registered only after its body: no self or forward references
        }
        expect_subsection(0x01);
        const uint32_t bindings = in_.count(exact, 5);
        section_.bindings.reserve(bindings);
        for (uint32_t i = 0; i < bindings; ++i) {
            section_.bindings.push_back(read_function_binding());
        }
        const uint32_t binds = in_.count(exact, 2);
        section_.binds.reserve(binds);
        for (uint32_t i = 0; i < binds; ++i) {
            section_.binds.push_back(read_bind());
        }
        // Trailing bytes are not looked at, as in every reader of this format.
        return std::move(section_);
    }

  private:
    void expect_subsection(uint8_t id) {
        const uint8_t found = in_.byte();
        if (found != id) {
            ByteReader::fail("expected byte " + hex_byte(id) + ", found " + hex_byte(found));
        }
    }

    int32_t type_ref() {
        const int32_t ref = in_.leb_i32();
        if (ref >= 0) {
            if (static_cast<uint32_t>(ref) >= type_count_) {
                ByteReader::fail("no Web IDL type for index " + std::to_string(ref));
            }
        } else if (ref < lowest_scalar_code) {
            ByteReader::fail("reference to an unknown Web IDL scalar type: " + std::to_string(ref));
        }
        return ref;
    }

    void type_refs() {
        const uint32_t count = in_.count(exact);
        for (uint32_t i = 0; i < count; ++i) {
            type_ref();
        }
    }

    uint32_t wasm_type() {
        const uint32_t index = in_.leb_u32();
        if (index >= module_.types.size()) {
            ByteReader::fail("index `" + std::to_string(index) + "` is out of bounds for types");
        }
        return index;
    }

    uint32_t binding_ref() {
        const uint32_t index = in_.leb_u32();
        if (index >= section_.bindings.size()) {
            ByteReader::fail("no function binding for index " + std::to_string(index));
        }
        return index;
    }

    void read_compound_type() {
        const uint8_t kind = in_.byte();
        switch (kind) {
            case 0x00: {  // function
                const uint8_t function_kind = in_.byte();
                if (function_kind == 0x01) {
                    type_ref();  // the receiver of a method
                } else if (function_kind > 0x02) {
                    ByteReader::fail(
                        "expected 0x0, 0x1, or 0x2, found bad Web IDL function kind "
                        "discriminant: " +
                        hex_byte(function_kind));
                }
                type_refs();
                const uint8_t present = in_.byte();
                if (present == 0x01) {
                    type_ref();
                } else if (present != 0x00) {
                    ByteReader::fail("expected 0x0 or 0x1, found bad option discriminant: " +
                                     hex_byte(present));
                }
                return;
            }
            case 0x01: {  // dictionary
                const uint32_t fields = in_.count(exact, 2);
                for (uint32_t i = 0; i < fields; ++i) {
                    in_.name(exact);
                    type_ref();
                }
                return;
            }
            case 0x02: {  // enumeration
                const uint32_t values = in_.count(exact);
                for (uint32_t i = 0; i < values; ++i) {
                    in_.name(exact);
                }
                return;
            }
            case 0x03:  // union
                type_refs();
                return;
            default:
                ByteReader::fail("unexpected Web IDL compound type discriminant: " +
                                 std::to_string(kind));
        }
    }

    FunctionBinding read_function_binding() {
        FunctionBinding binding;
        const uint8_t kind = in_.byte();
        if (kind > 0x01) {
            ByteReader::fail("expected 0x0 or 0x1, found unknown function binding discriminant " +
                             hex_byte(kind));
        }
        binding.is_export = kind == 0x01;
        binding.wasm_type = wasm_type();
        binding.webidl_type = type_ref();
        binding.params_at = in_.position();
        if (binding.is_export) {
            incoming_vector();
            binding.results_at = in_.position();
            binding.positions_end = outgoing_vector(0);
        } else {
            binding.positions_end = outgoing_vector(0);
            binding.results_at = in_.position();
            incoming_vector();
        }
        return binding;
    }

    /// Returns one past the highest Wasm value position named (0 when none).
    uint32_t outgoing_vector(int depth) {
        const uint32_t count = in_.count(exact, 3);
        uint32_t end = 0;
        for (uint32_t i = 0; i < count; ++i) {
            end = std::max(end, outgoing(depth));
        }
        return end;
    }

    uint32_t position_end() {
        const uint32_t position = in_.leb_u32();
        return position == UINT32_MAX ? UINT32_MAX
                                      : position + 1;  // saturates: fails the arity check
    }

    uint32_t outgoing(int depth) {
        if (depth >= max_nesting) {
            ByteReader::fail("binding expressions are nested too deeply");
        }
        const uint8_t kind = in_.byte();
        if (kind > static_cast<uint8_t>(OutgoingKind::BindExport)) {
            ByteReader::fail("unknown outgoing binding expression discriminant: " + hex_byte(kind));
        }
        type_ref();
        switch (static_cast<OutgoingKind>(kind)) {
            case OutgoingKind::As:
            case OutgoingKind::Utf8CStr:
            case OutgoingKind::I32ToEnum:
                return position_end();
            case OutgoingKind::Utf8Str:
            case OutgoingKind::View:
            case OutgoingKind::Copy: {
                const uint32_t offset = position_end();
                return std::max(offset, position_end());
            }
            case OutgoingKind::Dict:
                return outgoing_vector(depth + 1);
            case OutgoingKind::BindExport:
                binding_ref();
                return position_end();
        }
        return 0;
    }

    void incoming_vector() {
        const uint32_t count = in_.count(exact, 2);
        for (uint32_t i = 0; i < count; ++i) {
            incoming(0);
        }
    }

    void incoming(int depth) {
        // Every kind but `get` wraps exactly one further expression: walk the chain iteratively.
        for (;; ++depth) {
            if (depth >= max_nesting) {
                ByteReader::fail("binding expressions are nested too deeply");
            }
            const uint8_t kind = in_.byte();
            switch (kind) {
                case static_cast<uint8_t>(IncomingKind::Get):
                    in_.leb_u32();
                    return;
                case static_cast<uint8_t>(IncomingKind::As): {
                    const uint8_t type = in_.byte();
                    if (!is_binding_valtype(type)) {
                        ByteReader::fail("invalid valtype encoding: " + hex_byte(type));
                    }
                    break;
                }
                case static_cast<uint8_t>(IncomingKind::AllocUtf8Str):
                case static_cast<uint8_t>(IncomingKind::AllocCopy):
                    in_.name(exact);
                    break;
                case static_cast<uint8_t>(IncomingKind::EnumToI32):
                    type_ref();
                    break;
                case static_cast<uint8_t>(IncomingKind::Field):
                    in_.leb_u32();
                    break;
                case static_cast<uint8_t>(IncomingKind::BindImport):
                    wasm_type();
                    binding_ref();
                    break;
                default:
                    ByteReader::fail("unknown incoming binding expression discriminant: " +
                                     hex_byte(kind));
            }
        }
    }

    Bind read_bind() {
        Bind bind;
        bind.function = in_.leb_u32();
        if (bind.function >= module_.function_types.size()) {
            ByteReader::fail("index `" + std::to_string(bind.function) +
                             "` is out of bounds for funcs");
        }
        bind.binding = binding_ref();
        // Positions name the Wasm values leaving the function: an export's results, an import's
        // parameters. A position past them could never be read.
        const FunctionBinding& binding = section_.bindings[bind.binding];
        const FuncType& type = module_.function_type(bind.function);
        const size_t arity = binding.is_export ? type.results.size() : type.params.size();
        if (binding.positions_end > arity) {
            ByteReader::fail("binding " + std::to_string(bind.binding) + " names Wasm value " +
                             std::to_string(binding.positions_end - 1) + " of function " +
                             std::to_string(bind.function) + ", which has " +
                             std::to_string(arity));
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

std::variant<Section, LoadError> read_section(std::span<const uint8_t> payload,
                                              const ModuleInfo& module) {
    try {
        return SectionReader(payload, module).read();
    } catch (ReadFailure& failure) {
        return LoadError{std::move(failure.message)};
    }
}

}  // namespace tarnwick_lib::vm::bindings
