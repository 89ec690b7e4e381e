/*
 * Reads a module's header, then walks its sections one at a time, filling a ModuleInfo with the
 * function types, imports, per-function type indices and exports, and recording where the
 * webidl-bindings payload lies. Each section's bytes are cut out first and read through a
 * ByteReader of their own, so no section reader can run into the next section, and every section
 * the host reads must be used up exactly. Imported functions add their type index to
 * function_types while the import section is read, and the function section then appends after
 * them, so that vector is indexed imports first. Once all sections are read, function exports are
 * checked against that index space; all other sections are stepped over and left to the engine.
 */
#include "vm/wasm_module.hpp"

#include <algorithm>

#include "vm/byte_reader.hpp"

namespace tarnwick_lib::vm {

namespace {

constexpr std::string_view bindings_section_name = "webidl-bindings";

// Takes one byte and accepts only the seven encodings listed in ValType; for example, 0x7F gives
// I32 and 0x40 gives "invalid value type".
ReadResult<ValType> read_valtype(ByteReader& in) {
    ReadResult<uint8_t> byte = in.byte();
    if (!byte) {
        return byte.take_error();
    }
    if (!is_valtype(*byte)) {
        return LoadError{"invalid value type " + hex_byte(*byte)};
    }
    return static_cast<ValType>(*byte);
}

ReadResult<void> skip_limits(ByteReader& in) {
    // Shared and 64-bit memories are switched off in the engine, so only the two plain forms occur.
    ReadResult<uint8_t> flags = in.byte();
    if (!flags) {
        return flags.take_error();
    }
    const auto form = static_cast<LimitsFlags>(*flags);
    if (form != LimitsFlags::MinimumOnly && form != LimitsFlags::MinimumAndMaximum) {
        return LoadError{"invalid limits flags"};
    }
    // Flags 0 carry only a minimum, and flags 1 carry a minimum and a maximum, so one or two
    // LEB128 numbers follow; they are read only to step past them.
    const int bounds = form == LimitsFlags::MinimumAndMaximum ? 2 : 1;
    for (int bound = 0; bound < bounds; ++bound) {
        if (ReadResult<uint32_t> limit = in.leb_u32_exact(); !limit) {
            return limit.take_error();
        }
    }
    return {};
}

// A count-prefixed vector whose entries are appended to `types`; one bad byte fails the whole
// vector.
ReadResult<void> read_valtypes(ByteReader& in, std::vector<ValType>& types) {
    return in.append_elements(true, 1, types, [&] { return read_valtype(in); });
}

// Bytes 60 01 7F 01 7E read as form 0x60, one parameter i32 and one result i64, giving (i32) ->
// (i64).
ReadResult<FuncType> read_func_type(ByteReader& in) {
    ReadResult<uint8_t> form = in.byte();
    if (!form) {
        return form.take_error();
    }
    if (*form != function_type_form) {
        return LoadError{"invalid function type form"};
    }
    FuncType type;
    if (ReadResult<void> read = read_valtypes(in, type.params); !read) {
        return read.take_error();
    }
    if (ReadResult<void> read = read_valtypes(in, type.results); !read) {
        return read.take_error();
    }
    return type;
}

/// What follows the kind byte of an import: a function's type index, or the description of a
/// table, memory or global, which is only checked.
ReadResult<void> read_import_description(ByteReader& in, ModuleInfo& module, Import& import) {
    switch (import.kind) {
        case ExternalKind::Function: {
            ReadResult<uint32_t> type = in.leb_u32_exact();
            if (!type) {
                return type.take_error();
            }
            // Only types read so far are counted, so the type section must come before this
            // import.
            if (*type >= module.types.size()) {
                return LoadError{"function import names an unknown type"};
            }
            import.type_index = *type;
            // Pushing here gives imported functions the lowest indices in function_types, ahead of
            // the function section's entries, which is the order the engine numbers functions in.
            module.function_types.push_back(import.type_index);
            return {};
        }
        // A table is an element type followed by limits; only the well-formedness of both is
        // checked.
        case ExternalKind::Table: {
            if (ReadResult<ValType> type = read_valtype(in); !type) {
                return type.take_error();
            }
            return skip_limits(in);
        }
        case ExternalKind::Memory:
            return skip_limits(in);
        case ExternalKind::Global: {
            if (ReadResult<ValType> type = read_valtype(in); !type) {
                return type.take_error();
            }
            ReadResult<uint8_t> mutability = in.byte();
            if (!mutability) {
                return mutability.take_error();
            }
            // Only 0 (immutable) and 1 (mutable) are valid.
            if (*mutability > 1) {
                return LoadError{"invalid global mutability"};
            }
            return {};
        }
        case ExternalKind::Tag:
            break;
    }
    // Tags belong to exception handling, which the engine does not accept.
    return LoadError{"invalid import kind"};
}

ReadResult<Import> read_import(ByteReader& in, ModuleInfo& module) {
    Import import;
    ReadResult<std::string> module_name = in.name(true);
    if (!module_name) {
        return module_name.take_error();
    }
    import.module = std::move(*module_name);
    ReadResult<std::string> field = in.name(true);
    if (!field) {
        return field.take_error();
    }
    import.field = std::move(*field);
    ReadResult<uint8_t> kind = in.byte();
    if (!kind) {
        return kind.take_error();
    }
    // Bytes above 4 fail here; Tag (4) gets past this check but is refused by
    // read_import_description.
    if (*kind > static_cast<uint8_t>(ExternalKind::Tag)) {
        return LoadError{"invalid import kind"};
    }
    import.kind = static_cast<ExternalKind>(*kind);
    if (ReadResult<void> read = read_import_description(in, module, import); !read) {
        return read.take_error();
    }
    return import;
}

// Reads the type index of one function defined in the module; a failed read is passed on
// unchanged.
ReadResult<uint32_t> read_function(ByteReader& in, const ModuleInfo& module) {
    ReadResult<uint32_t> type = in.leb_u32_exact();
    if (type && *type >= module.types.size()) {
        return LoadError{"function names an unknown type"};
    }
    return type;
}

ReadResult<Export> read_export(ByteReader& in) {
    Export entry;
    ReadResult<std::string> name = in.name(true);
    if (!name) {
        return name.take_error();
    }
    entry.name = std::move(*name);
    ReadResult<uint8_t> kind = in.byte();
    if (!kind) {
        return kind.take_error();
    }
    // Tag (4) is refused for exports here, just as read_import_description refuses it for imports.
    if (*kind > static_cast<uint8_t>(ExternalKind::Global)) {
        return LoadError{"invalid export kind"};
    }
    entry.kind = static_cast<ExternalKind>(*kind);
    ReadResult<uint32_t> index = in.leb_u32_exact();
    if (!index) {
        return index.take_error();
    }
    entry.index = *index;
    return entry;
}

/// One section of the module at the start of `in`; the sections the host needs are read into
/// `module`, the others skipped.
ReadResult<void> read_next_section(ByteReader& in, ModuleInfo& module) {
    // A section is an id byte, a u32 size and exactly that many bytes; `take` fails when the
    // module is shorter than the size says.
    ReadResult<uint8_t> id = in.byte();
    if (!id) {
        return id.take_error();
    }
    ReadResult<uint32_t> size = in.leb_u32_exact();
    if (!size) {
        return size.take_error();
    }
    ReadResult<std::span<const uint8_t>> bytes = in.take(*size);
    if (!bytes) {
        return bytes.take_error();
    }
    // From here on, reads are limited to this section's bytes, and running off the end reports the
    // section rather than the module.
    ByteReader section(*bytes, "unexpected end of a section");
    ReadResult<void> read;
    switch (static_cast<SectionId>(*id)) {
        case SectionId::Custom: {
            ReadResult<std::string> name = section.name(true);
            if (!name) {
                return name.take_error();
            }
            // Only a custom section with this exact name is kept; its payload is whatever follows
            // the name, as a span into the module's bytes, and a second such section is an error.
            if (*name == bindings_section_name) {
                if (module.bindings_payload) {
                    return LoadError{"more than one webidl-bindings section"};
                }
                // Taking the remaining bytes cannot run short, so the value is taken without a
                // check.
                module.bindings_payload = section.take(section.remaining()).value();
            }
            return {};  // other custom sections are free-form
        }
        case SectionId::Type:
            read = section.append_elements(true, 3, module.types,
                                           [&] { return read_func_type(section); });
            break;
        case SectionId::Import:
            read = section.append_elements(true, 4, module.imports,
                                           [&] { return read_import(section, module); });
            break;
        case SectionId::Function:
            read = section.append_elements(true, 1, module.function_types,
                                           [&] { return read_function(section, module); });
            break;
        case SectionId::Export:
            read = section.append_elements(true, 3, module.exports,
                                           [&] { return read_export(section); });
            break;
        // Memory, code and every other id need nothing more: `take` above has already stepped over
        // their bytes.
        default:
            return {};  // validated by the engine
    }
    if (!read) {
        return read;
    }
    // A section whose contents parse but leave bytes unread is refused; for example, a declared
    // size of 10 whose vector ends after 8 bytes.
    if (!section.at_end()) {
        return LoadError{"section size mismatch"};
    }
    return {};
}

}  // namespace

// Names a value type for messages; a value outside the enum gives "?".
std::string_view to_string(ValType type) {
    switch (type) {
        case ValType::I32:
            return "i32";
        case ValType::I64:
            return "i64";
        case ValType::F32:
            return "f32";
        case ValType::F64:
            return "f64";
        case ValType::V128:
            return "v128";
        case ValType::FuncRef:
            return "funcref";
        case ValType::ExternRef:
            return "externref";
    }
    return "?";
}

// The byte is cast and matched against every enumerator, so any byte that is not one of the seven
// encodings falls through to false.
bool is_valtype(uint8_t byte) {
    switch (static_cast<ValType>(byte)) {
        case ValType::I32:
        case ValType::I64:
        case ValType::F32:
        case ValType::F64:
        case ValType::V128:
        case ValType::FuncRef:
        case ValType::ExternRef:
            return true;
    }
    return false;
}

// A linear search that returns the first export with this name, or nullptr when there is none.
const Export* ModuleInfo::find_export(std::string_view name) const {
    const auto found = std::find_if(exports.begin(), exports.end(),
                                    [&](const Export& e) { return e.name == name; });
    return found == exports.end() ? nullptr : &*found;
}

fatal::Result<ModuleInfo, LoadError> read_module(std::span<const uint8_t> bytes) {
    // Section order and uniqueness are left to the engine: in every module it accepts they hold,
    // so the indices counted here are the ones it uses.
    ModuleInfo module;
    ByteReader in(bytes, "unexpected end of the module");
    ReadResult<std::span<const uint8_t>> magic = in.take(module_header.size());
    if (!magic) {
        return magic.take_error();
    }
    // All eight bytes are compared: the magic number and version 1.
    if (!std::equal(magic->begin(), magic->end(), module_header.begin())) {
        return LoadError{"not a WebAssembly module (version 1)"};
    }
    // Sections are read until every byte is used up, so a module may end right after its header.
    while (!in.at_end()) {
        if (ReadResult<void> read = read_next_section(in, module); !read) {
            return read.take_error();
        }
    }
    // This runs after the loop because it needs function_types complete, imports included; export
    // indices of other kinds are not checked.
    for (const Export& entry : module.exports) {
        if (entry.kind == ExternalKind::Function && entry.index >= module.function_types.size()) {
            return LoadError{"export `" + entry.name + "` names an unknown function"};
        }
    }
    return module;
}

}  // namespace tarnwick_lib::vm
