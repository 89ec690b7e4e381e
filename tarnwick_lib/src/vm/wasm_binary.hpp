#pragma once

// The numbers of WebAssembly's binary format that the host spells: one set of names for the module
// reader (wasm_module.cpp), which reads them from a Vorn, and the call adapter (call_adapter.cpp),
// which writes them.

#include <array>
#include <cstdint>

namespace tarnwick_lib::vm {

/// What every module begins with: "\0asm", then the format's version 1 as four little-endian bytes.
inline constexpr std::array<uint8_t, 8> module_header = {0x00, 0x61, 0x73, 0x6D,
                                                         0x01, 0x00, 0x00, 0x00};

/// The ids of the sections that the host reads or writes; the others it only steps over.
enum class SectionId : uint8_t {
    Custom = 0,
    Type = 1,
    Import = 2,
    Function = 3,
    Memory = 5,
    Export = 7,
    Code = 10,
};

/// The byte that opens every entry of the type section: a function type.
inline constexpr uint8_t function_type_form = 0x60;

enum class ValType : uint8_t {
    I32 = 0x7F,
    I64 = 0x7E,
    F32 = 0x7D,
    F64 = 0x7C,
    V128 = 0x7B,
    FuncRef = 0x70,
    ExternRef = 0x6F,
};

/// What an import or export is.
enum class ExternalKind : uint8_t { Function = 0, Table = 1, Memory = 2, Global = 3, Tag = 4 };

/// The flags byte that opens the limits of a memory or table.
enum class LimitsFlags : uint8_t { MinimumOnly = 0, MinimumAndMaximum = 1 };

/// The size of a memory page, the unit of a memory's limits.
inline constexpr uint32_t page_size = 65536;

/// The instructions the call adapter is made of.
namespace op {
inline constexpr uint8_t if_ = 0x04;
inline constexpr uint8_t end = 0x0B;
inline constexpr uint8_t return_ = 0x0F;
inline constexpr uint8_t call = 0x10;
inline constexpr uint8_t local_get = 0x20;
inline constexpr uint8_t local_set = 0x21;
inline constexpr uint8_t i32_store = 0x36;
inline constexpr uint8_t i64_store = 0x37;
inline constexpr uint8_t f32_store = 0x38;
inline constexpr uint8_t f64_store = 0x39;
inline constexpr uint8_t i32_const = 0x41;
/// The block type of an `if` that takes and leaves nothing on the stack.
inline constexpr uint8_t block_type_empty = 0x40;
}  // namespace op

}  // namespace tarnwick_lib::vm
