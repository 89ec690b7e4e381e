#include "vm/wasm_module.hpp"

#include <algorithm>

#include "vm/byte_reader.hpp"

namespace tarnwick_lib::vm {

namespace {

constexpr std::string_view bindings_section_name = "webidl-bindings";

enum SectionId : uint8_t {
    custom_section = 0,
    type_section = 1,
    import_section = 2,
    function_section = 3,
    export_section = 7,
};

ValType read_valtype(ByteReader& in) {
    const uint8_t byte = in.byte();
    if (!is_valtype(byte)) {
        ByteReader::fail("invalid value type " + hex_byte(byte));
    }
    return static_cast<ValType>(byte);
}

void skip_limits(ByteReader& in) {
    // Shared and 64-bit memories are switched off in the engine, so only the two plain forms occur.
    const uint8_t flags = in.byte();
    if (flags > 1) {
        ByteReader::fail("invalid limits flags");
    }
    in.leb_u32_exact();
    if (flags == 1) {
        in.leb_u32_exact();
    }
}

void read_types(ByteReader& in, ModuleInfo& module) {
    const uint32_t count = in.count(true, 3);
    module.types.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (in.byte() != 0x60) {
            ByteReader::fail("invalid function type form");
        }
        FuncType type;
        const uint32_t params = in.count(true);
        for (uint32_t p = 0; p < params; ++p) {
            type.params.push_back(read_valtype(in));
        }
        const uint32_t results = in.count(true);
        for (uint32_t r = 0; r < results; ++r) {
            type.results.push_back(read_valtype(in));
        }
        module.types.push_back(std::move(type));
    }
}

void read_imports(ByteReader& in, ModuleInfo& module) {
    const uint32_t count = in.count(true, 4);
    module.imports.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        Import import;
        import.module = in.name(true);
        import.field = in.name(true);
        const uint8_t kind = in.byte();
        switch (kind) {
            case 0:  // function
                import.type_index = in.leb_u32_exact();
                if (import.type_index >= module.types.size()) {
                    ByteReader::fail("function import names an unknown type");
                }
                module.function_types.push_back(import.type_index);
                break;
            case 1:  // table
                read_valtype(in);
                skip_limits(in);
                break;
            case 2:  // memory
                skip_limits(in);
                break;
            case 3:  // global
                read_valtype(in);
                if (in.byte() > 1) {
                    ByteReader::fail("invalid global mutability");
                }
                break;
            default:
                // Tags belong to exception handling, which the engine does not accept.
                ByteReader::fail("invalid import kind");
        }
        import.kind = static_cast<ExternalKind>(kind);
        module.imports.push_back(std::move(import));
    }
}

void read_functions(ByteReader& in, ModuleInfo& module) {
    const uint32_t count = in.count(true);
    module.function_types.reserve(module.function_types.size() + count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t type = in.leb_u32_exact();
        if (type >= module.types.size()) {
            ByteReader::fail("function names an unknown type");
        }
        module.function_types.push_back(type);
    }
}

void read_exports(ByteReader& in, ModuleInfo& module) {
    const uint32_t count = in.count(true, 3);
    module.exports.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        Export entry;
        entry.name = in.name(true);
        const uint8_t kind = in.byte();
        if (kind > 3) {
            ByteReader::fail("invalid export kind");
        }
        entry.kind = static_cast<ExternalKind>(kind);
        entry.index = in.leb_u32_exact();
        module.exports.push_back(std::move(entry));
    }
}

}  // namespace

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

bool is_valtype(uint8_t byte) {
    switch (byte) {
        case 0x7F:
        case 0x7E:
        case 0x7D:
        case 0x7C:
        case 0x7B:
        case 0x70:
        case 0x6F:
            return true;
        default:
            return false;
    }
}

const Export* ModuleInfo::find_export(std::string_view name) const {
    const auto found = std::find_if(exports.begin(), exports.end(),
                                    [&](const Export& e) { return e.name == name; });
    return found == exports.end() ? nullptr : &*found;
}

std::variant<ModuleInfo, LoadError> read_module(std::span<const uint8_t> bytes) {
    static constexpr uint8_t header[] = {0x00, 0x61, 0x73, 0x6D, 0x01, 0x00, 0x00, 0x00};
    // Section order and uniqueness are left to the engine: in every module it accepts they hold,
    // so the indices counted here are the ones it uses.
    ModuleInfo module;
    try {
        ByteReader in(bytes, "unexpected end of the module");
        const auto magic = in.take(sizeof header);
        if (!std::equal(magic.begin(), magic.end(), header)) {
            ByteReader::fail("not a WebAssembly module (version 1)");
        }
        while (!in.at_end()) {
            const uint8_t id = in.byte();
            const uint32_t size = in.leb_u32_exact();
            ByteReader section(in.take(size), "unexpected end of a section");
            switch (id) {
                case custom_section: {
                    const std::string name = section.name(true);
                    if (name == bindings_section_name) {
                        if (module.bindings_payload) {
                            ByteReader::fail("more than one webidl-bindings section");
                        }
                        module.bindings_payload = section.take(section.remaining());
                    }
                    continue;  // other custom sections are free-form
                }
                case type_section:
                    read_types(section, module);
                    break;
                case import_section:
                    read_imports(section, module);
                    break;
                case function_section:
                    read_functions(section, module);
                    break;
                case export_section:
                    read_exports(section, module);
                    break;
                default:
                    continue;  // validated by the engine
            }
            if (!section.at_end()) {
                ByteReader::fail("section size mismatch");
            }
        }
    } catch (ReadFailure& failure) {
        return LoadError{std::move(failure.message)};
    }
    for (const Export& entry : module.exports) {
        if (entry.kind == ExternalKind::Function && entry.index >= module.function_types.size()) {
            return LoadError{"export `" + entry.name + "` names an unknown function"};
        }
    }
    return module;
}

}  // namespace tarnwick_lib::vm
