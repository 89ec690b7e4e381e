// The "webidl-bindings" reader and the call plans made from it, on hand-written section bytes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vm/call_plan.hpp"
#include "vm/webidl_bindings.hpp"

namespace tarnwick_lib::vm {
namespace {

// Reads two hex digits per byte and skips spaces, so "0A 7F" gives the bytes 10 and 127. The input
// is not checked.
std::vector<uint8_t> hex(std::string_view text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        bytes.push_back(
            static_cast<uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

// The module of the format's worked example: vorn_alloc (i32)->i32 and echo (i32 i32)->(i32 i32).
ModuleInfo example_module() {
    // Signature 0 is (i32) -> i32 and signature 1 is (i32, i32) -> (i32, i32). `function_types`
    // gives each function index its signature, so the bindings' "function 1" is echo, and the
    // allocator's index is 0.
    ModuleInfo module;
    module.types = {{{ValType::I32}, {ValType::I32}},
                    {{ValType::I32, ValType::I32}, {ValType::I32, ValType::I32}}};
    module.function_types = {0, 1};
    module.exports = {{"memory", ExternalKind::Memory, 0},
                      {"vorn_alloc", ExternalKind::Function, 0},
                      {"echo", ExternalKind::Function, 1}};
    return module;
}

// Every section in these tests begins with this version, which the reader checks before any other
// byte.
constexpr std::string_view version = "05 30 2E 36 2E 30 ";
constexpr std::string_view dom_function_type =
    "00 01 00 00 01 71 01 71 ";  // types: #0 (DOMString) -> DOMString
// The incoming expression that gives echo its text parameter; a call plan reports the export named
// inside it as the parameter's allocator.
constexpr std::string_view alloc_text_param = "02 0A 76 6F 72 6E 5F 61 6C 6C 6F 63 00 00 ";
// Version, one export binding of Wasm type 1, and one bind of that binding to function 1, as the
// test below expects.
constexpr std::string_view example_payload =
    "05 30 2E 36 2E 30 00 01 00 00 01 71 01 71 01 01 01 01 00 01 02 0A 76 6F 72 6E 5F 61 6C 6C 6F "
    "63 "
    "00 00 01 01 71 00 01 01 01 00";

// Turns every outcome into one string, so that a parameterised case states success and each
// failure the same way.
std::string read_error(const std::string& payload_hex) {
    const auto payload = hex(payload_hex);
    auto result = bindings::read_section(payload, example_module());
    return result ? "accepted" : result.error().message;
}

TEST(BindingsReader, ReadsTheWorkedExample) {
    const auto payload = hex(example_payload);
    const ModuleInfo module = example_module();
    // The module is passed in so that the reader can check type and function indices against it.
    auto result = bindings::read_section(payload, module);
    ASSERT_TRUE(result.ok()) << result.error().message;
    const auto& section = *result;
    ASSERT_EQ(section.bindings.size(), 1u);
    EXPECT_TRUE(section.bindings[0].is_export);
    EXPECT_EQ(section.bindings[0].wasm_type, 1u);
    ASSERT_EQ(section.binds.size(), 1u);
    EXPECT_EQ(section.binds[0].function, 1u);
    // `export_binding_of` looks bindings up by the function bound to them: echo has one, and the
    // allocator has none.
    EXPECT_EQ(section.export_binding_of(1), &section.bindings[0]);
    EXPECT_EQ(section.export_binding_of(0), nullptr);

    // Function 1 is planned with the same payload bytes, from which the allocator's name is taken.
    auto planned = plan_call(module, &section, payload, 1);
    ASSERT_TRUE(planned.ok()) << planned.error().message;
    const CallPlan& plan = *planned;
    ASSERT_EQ(plan.params.size(), 1u);
    // The single text parameter comes from argument 0 and is written into memory obtained from
    // `vorn_alloc`, the function at index 0. An empty `allocator_error` means that allocator has a
    // usable shape.
    EXPECT_TRUE(plan.params[0].text);
    EXPECT_EQ(plan.params[0].argument, 0u);
    EXPECT_EQ(plan.params[0].allocator_name, "vorn_alloc");
    EXPECT_EQ(plan.params[0].allocator, 0u);
    EXPECT_EQ(plan.params[0].allocator_error, "");
    ASSERT_EQ(plan.results.size(), 1u);
    EXPECT_TRUE(plan.results[0].text);
    // The text result is read from Wasm result 0, with its length from result 1.
    EXPECT_EQ(plan.results[0].position, 0u);
    EXPECT_EQ(plan.results[0].length_position, 1u);
}

struct ReaderCase {
    const char* what;
    std::string payload;
    std::string message;  // "accepted" when the section is valid

    friend void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.what; }
};

class BindingsReaderCases : public testing::TestWithParam<ReaderCase> {};

TEST_P(BindingsReaderCases, ReportsTheExpectedOutcome) {
    EXPECT_EQ(read_error(GetParam().payload), GetParam().message);
}

// The shared pieces of hand-written sections: the version, a type subsection with no types, and
// empty binding and bind subsections.
const std::string v(version);
const std::string empty_types = "00 00 ";
const std::string no_bindings = "01 00 00";

// The rules these cases pin down. The version comes first. A section cut short at any point, even
// by a count larger than the bytes left, gives one end-of-section message. Types may only name
// earlier types. Integers are range-checked for i32 and u32 and cut off past 64 bits. Names must
// be UTF-8. Each Wasm value position a binding names must exist among its function's values,
// counting parameters for import bindings.
INSTANTIATE_TEST_SUITE_P(
    Sections, BindingsReaderCases,
    testing::Values(
        ReaderCase{"smallest", v + "00 00 01 00 00", "accepted"},
        ReaderCase{"trailing bytes are not read", v + "00 00 01 00 00 FF FF", "accepted"},
        ReaderCase{"non-minimal integers", v + "00 80 00 01 80 80 00 80 00", "accepted"},
        ReaderCase{
            "every compound kind, each naming earlier ones",
            v + "00 04 02 01 01 61 01 01 01 78 00 03 02 00 71 00 01 00 01 02 01 7F " + no_bindings,
            "accepted"},
        ReaderCase{
            "other version", "05 30 2E 35 2E 30 00 00 01 00 00",
            "version mismatch in the bindings section: wasm file has `0.5.0` and this library "
            "supports `0.6.0`"},
        ReaderCase{"version checked before anything else", "03 31 2E 30 FF",
                   "version mismatch in the bindings section: wasm file has `1.0` and this library "
                   "supports `0.6.0`"},
        ReaderCase{"empty", "", "unexpected end of the webidl-bindings section"},
        ReaderCase{"cut after the version", v, "unexpected end of the webidl-bindings section"},
        ReaderCase{"cut inside a name", v + "00 00 01 01 01 01 71 01 02 0A 76 6F",
                   "unexpected end of the webidl-bindings section"},
        ReaderCase{"count larger than the bytes left", v + "00 FF FF FF FF 0F",
                   "unexpected end of the webidl-bindings section"},
        ReaderCase{"type subsection missing", v + "01 00 00", "expected byte 0x00, found 0x01"},
        ReaderCase{"binding subsection missing", v + "00 00 02 00 00",
                   "expected byte 0x01, found 0x02"},
        ReaderCase{"compound kind", v + "00 01 04 00",
                   "unexpected Web IDL compound type discriminant: 4"},
        ReaderCase{"function kind", v + "00 01 00 03 00 00",
                   "expected 0x0, 0x1, or 0x2, found bad Web IDL function kind discriminant: 0x03"},
        ReaderCase{"option", v + "00 01 00 00 00 02",
                   "expected 0x0 or 0x1, found bad option discriminant: 0x02"},
        ReaderCase{"self reference", v + "00 01 03 01 00", "no Web IDL type for index 0"},
        ReaderCase{"forward reference by a two-byte index", v + "00 01 03 01 C0 00",
                   "no Web IDL type for index 64"},
        ReaderCase{"lone 0x40 is -64", v + "00 01 03 01 40",
                   "reference to an unknown Web IDL scalar type: -64"},
        ReaderCase{"scalar below -30", v + "00 01 03 01 61",
                   "reference to an unknown Web IDL scalar type: -31"},
        ReaderCase{"i32 out of range", v + "00 01 03 01 80 80 80 80 10",
                   "4294967296 does not fit in an i32"},
        ReaderCase{"u32 out of range", "80 80 80 80 10", "4294967296 does not fit in a u32"},
        ReaderCase{"LEB128 longer than 64 bits", "80 80 80 80 80 80 80 80 80 02",
                   "integer representation too long"},
        ReaderCase{"name not UTF-8", v + "00 01 02 01 02 C3 28", "invalid UTF-8 encoding"},
        ReaderCase{"binding kind", v + empty_types + "01 01 02 00 00 00 00",
                   "expected 0x0 or 0x1, found unknown function binding discriminant 0x02"},
        ReaderCase{"Wasm type index", v + empty_types + "01 01 01 05 71 00 00",
                   "index `5` is out of bounds for types"},
        ReaderCase{"incoming kind", v + empty_types + "01 01 01 01 71 01 07 00 00 00",
                   "unknown incoming binding expression discriminant: 0x07"},
        ReaderCase{"outgoing kind", v + empty_types + "01 01 01 01 71 00 01 08 00 00",
                   "unknown outgoing binding expression discriminant: 0x08"},
        ReaderCase{"value type", v + empty_types + "01 01 01 01 71 01 01 40 00 00 00",
                   "invalid valtype encoding: 0x40"},
        ReaderCase{"funcref is no value type of a binding",
                   v + empty_types + "01 01 01 01 71 01 01 70 00 00 00",
                   "invalid valtype encoding: 0x70"},
        ReaderCase{"anyref is one", v + empty_types + "01 01 01 01 71 01 01 6F 00 00 00 00",
                   "accepted"},
        ReaderCase{"bind-export naming its own binding",
                   v + empty_types + "01 01 01 01 71 00 01 07 71 00 00 00",
                   "no function binding for index 0"},
        ReaderCase{"bind-import naming a later binding",
                   v + empty_types + "01 01 01 01 71 01 06 01 01 00 00 00",
                   "no function binding for index 1"},
        ReaderCase{"bind to an unknown function", v + empty_types + "01 01 01 01 71 00 00 01 09 00",
                   "index `9` is out of bounds for funcs"},
        ReaderCase{"bind to an unknown binding", v + empty_types + "01 01 01 01 71 00 00 01 01 03",
                   "no function binding for index 3"},
        ReaderCase{"result position past the export's results",
                   v + std::string(dom_function_type) + "01 01 01 01 00 01 " +
                       std::string(alloc_text_param) + "01 01 71 00 02 01 01 00",
                   "binding 0 names Wasm value 2 of function 1, which has 2"},
        ReaderCase{"position in a nested dictionary",
                   v + empty_types + "01 01 01 01 71 00 01 06 71 01 06 71 01 00 71 05 01 01 00",
                   "binding 0 names Wasm value 5 of function 1, which has 2"},
        ReaderCase{"import binding positions count the parameters",
                   v + empty_types + "01 01 00 00 71 01 00 71 01 00 01 00 00",
                   "binding 0 names Wasm value 1 of function 0, which has 1"}));

// Wraps a parameter in `depth` nested "as i32" expressions. `max_nesting - 1` is accepted and
// `max_nesting` is rejected, so the limit counts these wrappers.
std::string nested_incoming(int depth) {
    std::string exprs;
    for (int i = 0; i < depth; ++i) {
        exprs += "01 7F ";  // as i32 ...
    }
    return v + empty_types + "01 01 01 01 71 01 " + exprs + "00 00 00 00";
}

// Nests `depth` one-field dictionaries in a result. A depth of 10000, far past the limit, gets the
// same nesting message as one just over it.
std::string nested_dictionaries(int depth) {
    std::string exprs;
    for (int i = 0; i < depth; ++i) {
        exprs += "06 71 01 ";  // dict with one field ...
    }
    return v + empty_types + "01 01 01 01 71 00 01 " + exprs + "00 71 00 00";
}

TEST(BindingsReader, BoundsTheNestingOfExpressions) {
    EXPECT_EQ(read_error(nested_incoming(bindings::max_nesting - 1)), "accepted");
    EXPECT_EQ(read_error(nested_incoming(bindings::max_nesting)),
              "binding expressions are nested too deeply");
    EXPECT_EQ(read_error(nested_dictionaries(bindings::max_nesting - 1)), "accepted");
    EXPECT_EQ(read_error(nested_dictionaries(10000)), "binding expressions are nested too deeply");
}

// Call plans of the echo function for export bindings with other parameter and result lists.
struct PlanCase {
    const char* what;
    std::string params;   // the incoming vector
    std::string results;  // the outgoing vector
    // The message `plan_call` reports, or empty when the binding can be called.
    std::string unusable;

    friend void PrintTo(const PlanCase& c, std::ostream* out) { *out << c.what; }
};

class CallPlans : public testing::TestWithParam<PlanCase> {};

TEST_P(CallPlans, SayWhetherAndWhyTheyCannotBeCalled) {
    // Only the incoming and outgoing vectors differ between cases. Every case must pass
    // `read_section`, so only the answer from `plan_call` varies.
    const std::string payload_hex = v + std::string(dom_function_type) + "01 01 01 01 00 " +
                                    GetParam().params + GetParam().results + "01 01 00";
    const auto payload = hex(payload_hex);
    const ModuleInfo module = example_module();
    auto result = bindings::read_section(payload, module);
    ASSERT_TRUE(result.ok()) << result.error().message;
    auto plan = plan_call(module, &*result, payload, 1);
    // A plan that succeeds maps to the empty string, to match an empty `unusable`.
    EXPECT_EQ(plan ? "" : plan.error().message, GetParam().unusable);
}

const std::string text_result = "01 01 71 00 01 ";
// The leading byte is the vector's length: one text parameter here, while the case with more
// values uses two expressions.
const std::string text_param = "01 " + std::string(alloc_text_param);

// A text parameter passes two i32 values, so adding one i32 makes the (i32, i32, i32) reported
// against echo's (i32, i32). Unsupported kinds are named in the message, and a text result has to
// go into a DOMString.
INSTANTIATE_TEST_SUITE_P(
    Bindings, CallPlans,
    testing::Values(PlanCase{"text in and out", text_param, text_result, ""},
                    PlanCase{"no result at all", text_param, "00 ", ""},
                    PlanCase{"a number result", text_param, "01 00 7B 00 ", ""},
                    PlanCase{"a number result of the wrong type", text_param, "01 00 75 00 ",
                             "cannot convert a i32 result into Web IDL type -11"},
                    PlanCase{"text result into another string type", text_param, "01 01 6F 00 01 ",
                             "utf-8 strings must go into dom-string"},
                    PlanCase{"an outgoing kind that passes no text", text_param, "01 04 71 00 01 ",
                             "unsupported outgoing binding expression `view`"},
                    PlanCase{"an incoming kind that passes no text", "01 03 01 61 00 00 ",
                             text_result, "unsupported incoming binding expression `alloc-copy`"},
                    PlanCase{"text from something other than an argument",
                             "01 02 01 61 05 00 00 00 ", text_result,
                             "unsupported incoming binding expression `alloc-utf8-str` of `field`"},
                    PlanCase{"a bare argument", "01 00 00 ", text_result,
                             "unsupported incoming binding expression `get`"},
                    PlanCase{"more values than parameters",
                             "02 " + std::string(alloc_text_param) + "01 7F 00 00 ", text_result,
                             "the binding passes (i32, i32, i32) to a function taking (i32, i32)"},
                    PlanCase{"values of the wrong type", "02 01 7F 00 00 01 7E 00 00 ", text_result,
                             "the binding passes (i32, i64) to a function taking (i32, i32)"}));

TEST(CallPlan, WithoutABindingPassesTheSignature) {
    const ModuleInfo module = example_module();
    // With no binding and no payload, the plan mirrors the Wasm signature: each parameter is
    // passed through from the argument at the same position, and each result keeps its Wasm kind.
    auto planned = plan_call(module, nullptr, {}, 1);
    ASSERT_TRUE(planned.ok()) << planned.error().message;
    const CallPlan& plan = *planned;
    ASSERT_EQ(plan.params.size(), 2u);
    EXPECT_FALSE(plan.params[0].text);
    EXPECT_EQ(plan.params[1].argument, 1u);
    ASSERT_EQ(plan.results.size(), 2u);
    EXPECT_FALSE(plan.results[1].text);
    EXPECT_EQ(plan.results[1].kind, ValueKind::I32);
}

TEST(CallPlan, AnAllocatorOfTheWrongShapeIsReportedPerStep) {
    ModuleInfo module = example_module();
    module.exports[1].index = 1;  // "vorn_alloc" now names echo: two results
    const auto payload = hex(example_payload);
    auto result = bindings::read_section(payload, module);
    auto plan = plan_call(module, &*result, payload, 1);
    ASSERT_TRUE(plan.ok()) << plan.error().message;
    // An allocator of the wrong shape does not fail the plan; the error is stored in that step's
    // `allocator_error`.
    EXPECT_EQ(plan->params[0].allocator_error, "allocator function wrong number of results");
}

}  // namespace
}  // namespace tarnwick_lib::vm
