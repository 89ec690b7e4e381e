/*
 * Writes the binary of the adapter module described in the header. adapt decides, export by
 * export, whether a call can go through the adapter and gathers the allocator names it needs.
 * make_call_adapter imports each guest function once, then writes the type, import, function,
 * memory, export and code sections in that order; body generates the instructions of each adapter
 * function. Function indices follow from the imports: host copy_in is 0, the guest imports follow
 * from 1, and the adapter functions come after them in the order of `exports`. The type, function,
 * export and code sections must therefore all list the adapters in that same order.
 */
#include "vm/call_adapter.hpp"

#include <algorithm>
#include <string_view>

#include "vm/wasm_binary.hpp"

namespace tarnwick_lib::vm {

namespace {

// Appends bytes to a growing buffer. sized writes another Writer's bytes after their length, which
// is how sections and function bodies get their size prefixes.
class Writer {
  public:
    void byte(uint8_t value) { bytes_.push_back(value); }
    // Unsigned LEB128: for example, 300 becomes 0xAC 0x02, and 0 becomes the single byte 0x00.
    void u32(uint32_t value) {
        do {
            const auto low = static_cast<uint8_t>(value & 0x7F);
            value >>= 7;
            byte(value != 0 ? low | 0x80 : low);
        } while (value != 0);
    }
    /// Non-negative values below 2^31 as a signed LEB128 (an i32.const immediate).
    void s32(uint32_t value) {
        for (;;) {
            const auto low = static_cast<uint8_t>(value & 0x7F);
            value >>= 7;
            // Writing stops only when nothing is left and bit 6 is clear; otherwise a signed
            // reader would extend the sign. For example, 64 becomes 0xC0 0x00, not 0x40.
            if (value == 0 && (low & 0x40) == 0) {
                byte(low);
                return;
            }
            byte(low | 0x80);
        }
    }
    void name(std::string_view text) {
        // The length prefix counts bytes, not characters.
        u32(static_cast<uint32_t>(text.size()));
        bytes_.insert(bytes_.end(), text.begin(), text.end());
    }
    void types(const std::vector<ValType>& list) {
        u32(static_cast<uint32_t>(list.size()));
        for (const ValType type : list) {
            byte(static_cast<uint8_t>(type));
        }
    }
    void kind(ExternalKind value) { byte(static_cast<uint8_t>(value)); }
    // Writes the function-type marker, then the parameter list, then the result list.
    void function_type(const FuncType& type) {
        byte(function_type_form);
        types(type.params);
        types(type.results);
    }
    /// `content` as a section (or a function body): its size, then its bytes.
    void sized(SectionId id, const Writer& content) {
        byte(static_cast<uint8_t>(id));
        u32(static_cast<uint32_t>(content.bytes_.size()));
        append(content);
    }
    void sized(const Writer& content) {
        u32(static_cast<uint32_t>(content.bytes_.size()));
        append(content);
    }
    void append(const Writer& other) {
        bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
    }
    // Moves the buffer out, leaving this writer empty.
    std::vector<uint8_t> take() { return std::move(bytes_); }

  private:
    std::vector<uint8_t> bytes_;
};

/// The store instruction and alignment (log2) for a result of `type`.
std::pair<uint8_t, uint32_t> store_of(ValType type) {
    switch (type) {
        case ValType::I64:
            return {op::i64_store, 3};
        case ValType::F32:
            return {op::f32_store, 2};
        case ValType::F64:
            return {op::f64_store, 3};
        // Only number results reach this function, because adapt rejects any others; I32 takes
        // this default.
        default:
            return {op::i32_store, 2};
    }
}

/// The body of the adapter function for `adapted`, whose parameters are the text lengths.
Writer body(const AdaptedExport& adapted, uint32_t export_function,
            const std::vector<uint32_t>& allocator_functions) {
    // The host's copy_in is always imported first, so it is function 0.
    constexpr uint32_t copy_in_function = 0;
    const auto texts = static_cast<uint32_t>(adapted.allocators.size());
    const std::vector<ValType>& results = adapted.type.results;
    // Locals: the parameters (lengths), then an offset per text, then a slot per result.
    const uint32_t first_offset = texts;
    const uint32_t first_result = 2 * texts;
    Writer code;
    // Local declarations are grouped: one group of i32 offsets when there are texts, then one
    // single-local group per result.
    code.u32((texts != 0 ? 1 : 0) + static_cast<uint32_t>(results.size()));
    if (texts != 0) {
        code.u32(texts);
        code.byte(static_cast<uint8_t>(ValType::I32));
    }
    for (const ValType type : results) {
        code.u32(1);
        code.byte(static_cast<uint8_t>(type));
    }
    // For each text: allocate its length, keep the offset, then call copy_in(text number, offset).
    // A nonzero answer returns before the export is called.
    for (uint32_t i = 0; i < texts; ++i) {
        code.byte(op::local_get);
        code.u32(i);
        code.byte(op::call);
        code.u32(allocator_functions[i]);
        code.byte(op::local_set);
        code.u32(first_offset + i);
        code.byte(op::i32_const);
        code.s32(i);
        code.byte(op::local_get);
        code.u32(first_offset + i);
        code.byte(op::call);
        code.u32(copy_in_function);
        code.byte(op::if_);
        code.byte(op::block_type_empty);
        code.byte(op::return_);
        code.byte(op::end);
    }
    // Pushes an offset and a length per text, matching the export's parameters, which take an
    // offset and a length per text argument.
    for (uint32_t i = 0; i < texts; ++i) {
        code.byte(op::local_get);
        code.u32(first_offset + i);
        code.byte(op::local_get);
        code.u32(i);
    }
    code.byte(op::call);
    code.u32(export_function);
    // The export leaves its results with the last on top, so they are popped into their locals in
    // reverse.
    for (auto i = static_cast<uint32_t>(results.size()); i-- > 0;) {
        code.byte(op::local_set);
        code.u32(first_result + i);
    }
    // Stores result i at address 0 plus i × result_slot_size with its natural alignment; for
    // example, result 2 lies at byte 16.
    for (uint32_t i = 0; i < results.size(); ++i) {
        const auto [store, align] = store_of(results[i]);
        code.byte(op::i32_const);
        code.s32(0);
        code.byte(op::local_get);
        code.u32(first_result + i);
        code.byte(store);
        code.u32(align);
        code.u32(i * result_slot_size);
    }
    code.byte(op::end);
    return code;
}

}  // namespace

bool is_number(ValType type) {
    return type == ValType::I32 || type == ValType::I64 || type == ValType::F32 ||
           type == ValType::F64;
}

// An export with no parameters is adapted with no allocators, as long as its results are numbers.
std::optional<AdaptedExport> adapt(std::string name, const FuncType& type, const CallPlan& plan) {
    if (!std::all_of(type.results.begin(), type.results.end(), is_number)) {
        return std::nullopt;
    }
    AdaptedExport adapted{std::move(name), type, {}};
    for (const ParamStep& step : plan.params) {
        // A parameter that is not text, or whose allocator failed to resolve, makes the whole
        // export unadaptable.
        if (!step.text || !step.allocator_error.empty()) {
            return std::nullopt;
        }
        adapted.allocators.push_back(step.allocator_name);
    }
    return adapted;
}

CallAdapter make_call_adapter(std::span<const AdaptedExport> exports) {
    // The guest functions to import, each once, with the type it is called with.
    std::vector<std::pair<std::string, FuncType>> imports;
    // Searches linearly for the same name and type and returns its index among the imports. An
    // allocator shared by several exports is therefore imported only once.
    auto import_of = [&](const std::string& name, const FuncType& type) {
        const auto found = std::find_if(imports.begin(), imports.end(), [&](const auto& entry) {
            return entry.first == name && entry.second == type;
        });
        if (found != imports.end()) {
            return static_cast<uint32_t>(found - imports.begin());
        }
        imports.emplace_back(name, type);
        return static_cast<uint32_t>(imports.size() - 1);
    };
    const FuncType allocator_type{{ValType::I32}, {ValType::I32}};
    const FuncType copy_in_type{{ValType::I32, ValType::I32}, {ValType::I32}};
    std::vector<uint32_t> export_imports;
    std::vector<std::vector<uint32_t>> allocator_imports;
    // The widest result list decides how large the results memory must be.
    size_t most_results = 0;
    for (const AdaptedExport& adapted : exports) {
        export_imports.push_back(import_of(adapted.name, adapted.type));
        auto& allocators = allocator_imports.emplace_back();
        for (const std::string& allocator : adapted.allocators) {
            allocators.push_back(import_of(allocator, allocator_type));
        }
        most_results = std::max(most_results, adapted.type.results.size());
    }

    // Types: copy_in's, then each import's, then each adapter function's.
    const auto import_count = static_cast<uint32_t>(imports.size());
    // Type 0 is copy_in's, so import i has type 1 + i, because the types list the imports in the
    // same order.
    const uint32_t first_import_type = 1;
    const uint32_t first_adapter_type = first_import_type + import_count;
    Writer types;
    types.u32(first_adapter_type + static_cast<uint32_t>(exports.size()));
    types.function_type(copy_in_type);
    for (const auto& [name, type] : imports) {
        types.function_type(type);
    }
    for (const AdaptedExport& adapted : exports) {
        // Each adapter function takes one i32 length per text argument and returns nothing.
        types.function_type({std::vector<ValType>(adapted.allocators.size(), ValType::I32), {}});
    }

    // Functions: copy_in is 0, the guest's follow from 1; then the adapter functions.
    Writer import_section;
    // One import for copy_in, plus the guest imports, which are named by their index in `imports`.
    import_section.u32(1 + import_count);
    import_section.name("host");
    import_section.name("copy_in");
    import_section.kind(ExternalKind::Function);
    import_section.u32(0);
    for (uint32_t i = 0; i < import_count; ++i) {
        import_section.name("guest");
        import_section.name(std::to_string(i));
        import_section.kind(ExternalKind::Function);
        import_section.u32(first_import_type + i);
    }
    const uint32_t first_guest_function = 1;
    const uint32_t first_adapter_function = first_guest_function + import_count;

    Writer functions;
    functions.u32(static_cast<uint32_t>(exports.size()));
    for (uint32_t i = 0; i < exports.size(); ++i) {
        functions.u32(first_adapter_type + i);
    }

    Writer memory;
    memory.u32(1);
    memory.byte(static_cast<uint8_t>(LimitsFlags::MinimumOnly));  // the adapter never grows it
    // Rounds the result bytes up to whole pages, with at least one page even when no export has
    // results. For example, three results need 24 bytes and so one page.
    memory.u32(std::max<uint32_t>(
        1, static_cast<uint32_t>((most_results * result_slot_size + page_size - 1) / page_size)));

    Writer export_section;
    // One export per adapter plus the "results" memory export.
    export_section.u32(static_cast<uint32_t>(exports.size()) + 1);
    for (uint32_t i = 0; i < exports.size(); ++i) {
        export_section.name(std::to_string(i));
        export_section.kind(ExternalKind::Function);
        export_section.u32(first_adapter_function + i);
    }
    export_section.name("results");
    export_section.kind(ExternalKind::Memory);
    export_section.u32(0);

    Writer code;
    code.u32(static_cast<uint32_t>(exports.size()));
    for (size_t i = 0; i < exports.size(); ++i) {
        std::vector<uint32_t> allocator_functions;
        for (const uint32_t import : allocator_imports[i]) {
            allocator_functions.push_back(first_guest_function + import);
        }
        // Guest indices are shifted by first_guest_function because copy_in comes before them.
        code.sized(body(exports[i], first_guest_function + export_imports[i], allocator_functions));
    }

    Writer module;
    // The header comes first, then the sections in ascending id order, as the WebAssembly binary
    // format requires.
    for (const uint8_t b : module_header) {
        module.byte(b);
    }
    module.sized(SectionId::Type, types);
    module.sized(SectionId::Import, import_section);
    module.sized(SectionId::Function, functions);
    module.sized(SectionId::Memory, memory);
    module.sized(SectionId::Export, export_section);
    module.sized(SectionId::Code, code);

    CallAdapter adapter;
    adapter.bytes = module.take();
    // The names are moved out in import order, so guest_imports[i] is the export imported as
    // "guest" "i".
    for (auto& [name, type] : imports) {
        adapter.guest_imports.push_back(std::move(name));
    }
    return adapter;
}

}  // namespace tarnwick_lib::vm
