#pragma once

// A small WebAssembly module, made by the host for each Vorn, through which every export call
// goes. Calling a Vorn's text export from C++ takes an allocator call, a copy and the export call,
// whose two results V8 hands back as a JS array; each call from C++ into V8 and each read of an
// array element costs about as much as the Vorn's own work. The adapter does all of it in one call
// from the host: it calls the allocator of each text argument, asks the host to copy the text in,
// calls the export, and stores the export's results in its own memory, where the host reads them
// in place. Calls between the two modules stay inside WebAssembly.
//
// Its imports: the host's function "host" "copy_in" (argument number, offset) -> i32, nonzero to
// stop the call (the adapter then returns at once); and the Vorn's exports it calls, as "guest"
// "0", "1", … Its exports: one function per adapted export, named "0", "1", … in the order given,
// each taking the byte length of every text argument; and its memory "results", in which result i
// of the last call lies at byte result_slot_size × i, stored as its own type.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vm/call_plan.hpp"
#include "vm/wasm_module.hpp"

namespace tarnwick_lib::vm {

/// The bytes between two results in the adapter's memory "results": room for the widest number.
inline constexpr uint32_t result_slot_size = 8;

struct AdaptedExport {
    std::string name;                     // the Vorn's export
    FuncType type;                        // its type: an offset and a length per text argument
    std::vector<std::string> allocators;  // the allocator export of each text argument, in order
};

struct CallAdapter {
    std::vector<uint8_t> bytes;
    /// The Vorn's exports it imports, as "guest" "0", "1", … in this order.
    std::vector<std::string> guest_imports;
};

/// Whether results of `type` can pass through the adapter's memory: the numbers.
bool is_number(ValType type);

/// How the adapter calls export `name` of `type` by `plan`, or nothing when it cannot: when a
/// result is not a number, or an argument is not a text with a usable allocator. Such a call fails
/// its checks at every call, before anything runs, so it needs no adapter function.
std::optional<AdaptedExport> adapt(std::string name, const FuncType& type, const CallPlan& plan);

/// The adapter for `exports`, whose result types must all be numbers.
CallAdapter make_call_adapter(std::span<const AdaptedExport> exports);

}  // namespace tarnwick_lib::vm
