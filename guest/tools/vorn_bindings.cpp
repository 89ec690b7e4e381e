// vorn_bindings: writes the "webidl-bindings" section into a Vorn module.
//
//     vorn_bindings INPUT.wasm OUTPUT.wasm [--allocator NAME]
//
// Every text export the host calls (update, send_command, receive_command_response, flush_io,
// receive_event) that the module has gets an export binding: its text argument goes through the
// allocator (default "vorn_alloc") and passes as offset and length, and its two i32 results are
// the offset and length of its UTF-8 result. The section is appended to the module.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The custom section this tool writes, and the name scan looks for to set has_bindings.
constexpr std::string_view section_name = "webidl-bindings";
constexpr std::string_view format_version = "0.6.0";
// Bindings and bind statements follow this order, skipping any export the module lacks.
constexpr std::string_view text_exports[] = {"update", "send_command", "receive_command_response",
                                             "flush_io", "receive_event"};
// The binary format's value-type byte for i32, compared against parameter and result bytes.
constexpr uint8_t i32 = 0x7F;
constexpr uint8_t dom_string = 0x71;  // the Web IDL type reference -15

// Parameters and results are kept as raw value-type bytes, so two types match exactly when their
// byte vectors are equal.
struct FunctionType {
    std::vector<uint8_t> params;
    std::vector<uint8_t> results;
};

struct Module {
    std::vector<FunctionType> types;
    // One type index for each function in the function index space. Imports from section 2 come
    // before section 3's entries because sections appear in id order.
    std::vector<uint32_t> function_types;  // imported functions first
    struct Export {
        std::string name;
        uint8_t kind;
        uint32_t index;
    };
    std::vector<Export> exports;
    // Set when any custom section carries section_name.
    bool has_bindings = false;

    // Linear search that returns the first export with that name, or nullptr when there is none.
    const Export* find(std::string_view name) const {
        for (const Export& e : exports) {
            if (e.name == name) {
                return &e;
            }
        }
        return nullptr;
    }
};

// A bounded cursor over a byte range. Every read throws runtime_error instead of passing end.
class Reader {
  public:
    Reader(const uint8_t* begin, const uint8_t* end) : at_(begin), end_(end) {}

    bool done() const { return at_ == end_; }

    uint8_t byte() {
        if (at_ == end_) {
            throw std::runtime_error("the module ends too early");
        }
        return *at_++;
    }

    uint32_t u32() {
        uint32_t value = 0;
        // Reads unsigned LEB128 of at most 5 bytes. For example, E5 8E 26 gives 101 + 14·128 +
        // 38·16384 = 624485.
        for (int shift = 0; shift < 35; shift += 7) {
            const uint8_t b = byte();
            value |= uint32_t{b & 0x7Fu} << shift;
            if ((b & 0x80) == 0) {
                return value;
            }
        }
        throw std::runtime_error("a LEB128 number is too long");
    }

    std::string name() {
        const uint32_t length = u32();
        // The length is checked against the bytes that remain before any are copied.
        if (length > static_cast<size_t>(end_ - at_)) {
            throw std::runtime_error("the module ends too early");
        }
        std::string text(reinterpret_cast<const char*>(at_), length);
        at_ += length;
        return text;
    }

    // Splits off the next size bytes as a separate reader and moves past them, so one section is
    // parsed without reading into the next.
    Reader sub(uint32_t size) {
        if (size > static_cast<size_t>(end_ - at_)) {
            throw std::runtime_error("the module ends too early");
        }
        Reader inner(at_, at_ + size);
        at_ += size;
        return inner;
    }

    // Skips table or memory limits: a flag byte, the minimum, and the maximum only when bit 0 of
    // the flags is set.
    void skip_limits() {
        const uint8_t flags = byte();
        u32();
        if ((flags & 1) != 0) {
            u32();
        }
    }

  private:
    const uint8_t* at_;
    const uint8_t* end_;
};

// Walks the sections after the 8-byte header, collecting types, each function's type index and the
// exports. Every other section is skipped whole.
Module scan(const std::vector<uint8_t>& bytes) {
    // Checks the 4-byte magic; bytes 4 to 7 are skipped without being read.
    if (bytes.size() < 8 || bytes[0] != 0 || bytes[1] != 'a' || bytes[2] != 's' ||
        bytes[3] != 'm') {
        throw std::runtime_error("not a WebAssembly module");
    }
    Module module;
    Reader in(bytes.data() + 8, bytes.data() + bytes.size());
    while (!in.done()) {
        const uint8_t id = in.byte();
        // The section's reader is split off before it is parsed, so anything left unread in it is
        // skipped.
        Reader section = in.sub(in.u32());
        switch (id) {
            case 0:
                // In a custom section, only its name is read.
                module.has_bindings = module.has_bindings || section.name() == section_name;
                break;
            case 1:
                for (uint32_t n = section.u32(); n > 0; --n) {
                    FunctionType type;
                    // The function-type form byte is skipped without being checked.
                    section.byte();  // 0x60
                    for (uint32_t p = section.u32(); p > 0; --p)
                        type.params.push_back(section.byte());
                    for (uint32_t r = section.u32(); r > 0; --r)
                        type.results.push_back(section.byte());
                    module.types.push_back(type);
                }
                break;
            case 2:
                for (uint32_t n = section.u32(); n > 0; --n) {
                    // The import's module name and field name.
                    section.name();
                    section.name();
                    switch (section.byte()) {
                        case 0:
                            // A function import adds its type index to the front part of
                            // function_types.
                            module.function_types.push_back(section.u32());
                            break;
                        case 1:
                            // A table import is a reference-type byte followed by limits.
                            section.byte();
                            section.skip_limits();
                            break;
                        case 2:
                            section.skip_limits();
                            break;
                        case 3:
                            // A global import is a value type followed by a mutability byte.
                            section.byte();
                            section.byte();
                            break;
                        default:
                            throw std::runtime_error("unknown import kind");
                    }
                }
                break;
            case 3:
                // Functions defined in the module get indices after the imported ones.
                for (uint32_t n = section.u32(); n > 0; --n)
                    module.function_types.push_back(section.u32());
                break;
            case 7:
                for (uint32_t n = section.u32(); n > 0; --n) {
                    Module::Export e;
                    e.name = section.name();
                    e.kind = section.byte();
                    e.index = section.u32();
                    module.exports.push_back(e);
                }
                break;
            default:
                break;
        }
    }
    return module;
}

// Writes unsigned LEB128, 7 bits at a time from the lowest, with 0x80 set on every byte but the
// last. For example, 300 becomes AC 02.
void put_u32(std::vector<uint8_t>& out, uint32_t value) {
    do {
        uint8_t b = value & 0x7F;
        value >>= 7;
        out.push_back(value != 0 ? (b | 0x80) : b);
    } while (value != 0);
}

void put_name(std::vector<uint8_t>& out, std::string_view text) {
    put_u32(out, static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// Throws unless both the function index and its type index are in range.
const FunctionType& type_of(const Module& module, uint32_t function) {
    if (function >= module.function_types.size() ||
        module.function_types[function] >= module.types.size()) {
        throw std::runtime_error("the module names a function or type it does not have");
    }
    return module.types[module.function_types[function]];
}

// Checks each text export that is present and, if any is present, the allocator, then encodes the
// payload. main adds the section name in front.
std::vector<uint8_t> bindings_payload(const Module& module, std::string_view allocator) {
    struct Bound {
        uint32_t function;
        uint32_t type;
    };
    std::vector<Bound> bound;
    for (std::string_view name : text_exports) {
        const Module::Export* e = module.find(name);
        if (e == nullptr) {
            continue;
        }
        const FunctionType& type = type_of(module, e->index);
        // Kind 0 is a function export. Comparing the byte vectors demands exactly two i32
        // parameters and two i32 results.
        if (e->kind != 0 || type.params != std::vector<uint8_t>{i32, i32} ||
            type.results != std::vector<uint8_t>{i32, i32}) {
            throw std::runtime_error(
                "export `" + std::string(name) +
                "` must be a function taking (i32, i32) and returning (i32, i32); "
                "is the multi-value ABI on?");
        }
        // Stores the export's function index together with its type index; each binding is written
        // with that type index.
        bound.push_back({e->index, module.function_types[e->index]});
    }
    // When no text export is present, the allocator is not checked and the payload lists zero
    // bindings.
    if (!bound.empty()) {
        const Module::Export* e = module.find(allocator);
        if (e == nullptr || e->kind != 0) {
            throw std::runtime_error("the module does not export the allocator `" +
                                     std::string(allocator) + "`");
        }
        const FunctionType& type = type_of(module, e->index);
        if (type.params != std::vector<uint8_t>{i32} || type.results != std::vector<uint8_t>{i32}) {
            throw std::runtime_error("the allocator `" + std::string(allocator) +
                                     "` must take and return an i32");
        }
    }

    std::vector<uint8_t> out;
    put_name(out, format_version);
    // Web IDL types: #0 = static function (DOMString) -> DOMString.
    out.insert(out.end(), {0x00, 0x01, 0x00, 0x00, 0x01, dom_string, 0x01, dom_string});
    // Function bindings: one export binding per text export.
    out.push_back(0x01);
    put_u32(out, static_cast<uint32_t>(bound.size()));
    for (const Bound& b : bound) {
        out.push_back(0x01);  // export binding
        put_u32(out, b.type);
        out.push_back(0x00);                  // Web IDL type #0
        out.insert(out.end(), {0x01, 0x02});  // one parameter: alloc-utf8-str ...
        put_name(out, allocator);
        out.insert(out.end(), {0x00, 0x00});  // ... (get 0)
        out.insert(out.end(),
                   {0x01, 0x01, dom_string, 0x00, 0x01});  // one result: utf8-str, results 0 and 1
    }
    // Bind statements: function -> binding.
    put_u32(out, static_cast<uint32_t>(bound.size()));
    // The bindings were written in bound's order, so statement i pairs function bound[i] with
    // binding i.
    for (uint32_t i = 0; i < bound.size(); ++i) {
        put_u32(out, bound[i].function);
        put_u32(out, i);
    }
    return out;
}

}  // namespace

// Returns 2 on bad usage and 1 on any thrown error, and writes the output only when every step
// before it succeeds.
int main(int argc, char** argv) {
    std::string allocator = "vorn_alloc";
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An --allocator given as the last argument has no value, so it is kept as a path.
        if (arg == "--allocator" && i + 1 < argc) {
            allocator = argv[++i];
        } else {
            paths.emplace_back(arg);
        }
    }
    if (paths.size() != 2) {
        std::fprintf(stderr, "usage: vorn_bindings INPUT.wasm OUTPUT.wasm [--allocator NAME]\n");
        return 2;
    }
    try {
        std::ifstream input(paths[0], std::ios::binary);
        if (!input) {
            throw std::runtime_error("cannot read " + paths[0]);
        }
        // The extra parentheses make this a variable with an initializer rather than a function
        // declaration.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(input)),
                                   std::istreambuf_iterator<char>());
        const Module module = scan(bytes);
        if (module.has_bindings) {
            throw std::runtime_error("the module has a webidl-bindings section already");
        }
        const std::vector<uint8_t> payload = bindings_payload(module, allocator);
        std::vector<uint8_t> section;
        put_name(section, section_name);
        section.insert(section.end(), payload.begin(), payload.end());
        // Appended after all existing sections: id 0, the LEB128 size of the name plus payload,
        // then the bytes themselves.
        bytes.push_back(0x00);  // custom section
        put_u32(bytes, static_cast<uint32_t>(section.size()));
        bytes.insert(bytes.end(), section.begin(), section.end());
        std::ofstream output(paths[1], std::ios::binary | std::ios::trunc);
        output.write(reinterpret_cast<const char*>(bytes.data()),
                     static_cast<std::streamsize>(bytes.size()));
        // The stream state covers both a failed open and a failed write.
        if (!output) {
            throw std::runtime_error("cannot write " + paths[1]);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vorn_bindings: %s: %s\n", paths[0].c_str(), error.what());
        return 1;
    }
    return 0;
}
