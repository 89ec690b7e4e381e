// Loading real modules built from source and calling their exports through V8: every load error,
// every stop of a failing call, and text passing in both directions.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "test_vorns.hpp"

namespace tarnwick_lib::vm {
namespace {

using namespace testing_vorns;
using ::testing::HasSubstr;

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty vector, not an
// error.
std::vector<uint8_t> read_bytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Turns pairs of hex digits, separated by spaces, into bytes: "0A 76" gives {0x0A, 0x76}. Each
// non-space character starts a two-digit byte, so the digits must come in pairs, and a byte that
// starts with a non-hex character makes std::stoi throw.
std::vector<uint8_t> hex(std::string_view text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ' ') {
            bytes.push_back(
                static_cast<uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
            // Skips the pair's second digit, so the loop's own increment then lands on the space
            // after it.
            ++i;
        }
    }
    return bytes;
}

/// A file in the temporary folder holding `bytes`, named after its content and written whole
/// (renamed into place), so that tests running side by side can share it.
std::string write_temporary(const std::vector<uint8_t>& bytes) {
    // The bytes, held as a string, are both the file's content and the key of its name, so equal
    // modules always map to one file.
    const std::string content(bytes.begin(), bytes.end());
    const std::string file = ::testing::TempDir() + "vorn_" +
                             std::to_string(std::hash<std::string>{}(content)) + ".wasm";
    // The partial name carries the process id, so two processes writing the same module never
    // write into one unfinished file.
    const std::string partial = file + "." + std::to_string(::getpid());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the rename.
    std::ofstream(partial, std::ios::binary | std::ios::trunc) << content;
    // Renaming over an existing file replaces it whole, so a reader sees one complete file or the
    // other, never a half-written one.
    std::rename(partial.c_str(), file.c_str());
    return file;
}

/// `module` with one more custom section named "webidl-bindings" holding `payload`.
std::vector<uint8_t> with_bindings(std::vector<uint8_t> module,
                                   const std::vector<uint8_t>& payload) {
    // A custom section's content opens with its name's length as one byte, then the name; the
    // 15-character name fits in that single byte.
    const std::string name = "webidl-bindings";
    std::vector<uint8_t> section{static_cast<uint8_t>(name.size())};
    section.insert(section.end(), name.begin(), name.end());
    section.insert(section.end(), payload.begin(), payload.end());
    // Id 0 marks a custom section. Such a section may follow all the others, so putting it at the
    // end of the module keeps the module well formed.
    module.push_back(0x00);
    // Writes the content size as unsigned LEB128: seven bits to a byte, low bits first, with the
    // high bit set on every byte but the last. For example, 200 gives 0xC8 then 0x01, and the
    // 27-byte section of the "another bindings version" case (1 + 15 + 11) gives the single byte
    // 0x1B.
    for (size_t size = section.size();;) {  // LEB128
        const uint8_t low = size & 0x7F;
        size >>= 7;
        module.push_back(size != 0 ? (low | 0x80) : low);
        if (size == 0) {
            break;
        }
    }
    // The content goes after its size, as a section's layout requires.
    module.insert(module.end(), section.begin(), section.end());
    return module;
}

// The modules built without bindings (plain_text_exports.wat, number_results.wat, two_texts.wat):
// function 0 is vorn_alloc, 2 is update, of type 2.
constexpr std::string_view version_and_types = "05 30 2E 36 2E 30 00 01 00 00 01 71 01 71 ";
// Reads one text parameter. The final byte is the argument index: the "reading a second argument"
// stop case sets it to 1. The run that the "missing allocator" case swaps for its own names the
// allocator to call.
constexpr std::string_view text_param = "01 02 0A 76 6F 72 6E 5F 61 6C 6C 6F 63 00 00 ";
// One text result. Its last byte is the index of the Wasm value it reads; the "past the export's
// results" load case sets it to 2 for a function with two.
constexpr std::string_view text_result = "01 01 71 00 01 ";

/// Module `vorn` with an export binding of `update` made of `params` and `results`.
std::string with_update_binding(std::string_view vorn, std::string_view params,
                                std::string_view results) {
    // The payload is the shared prefix and then the caller's parameter and result expressions, set
    // between fixed bytes; nothing else goes into the section.
    const std::string payload = std::string(version_and_types) + "01 01 01 02 00 " +
                                std::string(params) + std::string(results) + "01 02 00";
    // write_temporary names files by their content, so the same arguments in several tests or
    // processes give one shared file.
    return write_temporary(with_bindings(read_bytes(path(vorn)), hex(payload)));
}

// Uses plain_text_exports, which by itself has no bindings section, as the module to extend.
std::string plain_with_update_binding(std::string_view params, std::string_view results) {
    return with_update_binding("plain_text_exports", params, results);
}

/// number_results.wat, whose update returns (i64 -7000000000000, f32 1.5, f64 -2.25, i32 -1),
/// with a binding that reads one of them.
std::function<std::string()> number_result(std::string_view result) {
    // The lambda keeps the string_view, so `result` must outlive the returned function; every
    // caller passes a string literal. In the cases below, the result's last byte picks the value,
    // in the order given above: 00 is the i64, 01 the f32, 02 the f64 and 03 the i32.
    return [result] { return with_update_binding("number_results", text_param, result); };
}

// Loading.

struct LoadCase {
    // PrintTo prints this text, so a failing case shows this name instead of its function and
    // matcher.
    const char* what;
    // Kept as a function so that files are written when the test runs, not when the list of cases
    // is built.
    std::function<std::string()> file;
    ::testing::Matcher<std::string> error;

    friend void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.what; }
};

class LoadErrors : public ::testing::TestWithParam<LoadCase> {};

// Each case loads its file and expects a failure whose message matches the case's matcher; a plain
// string in a case must match exactly.
TEST_P(LoadErrors, NameTheirCause) {
    auto loaded = VornExports::load_file(GetParam().file());
    // ASSERT ends the test on an unexpected success, so error() is never read from a result that
    // holds none.
    ASSERT_FALSE(loaded.ok());
    EXPECT_THAT(loaded.error().message, GetParam().error);
}

// The lambda keeps the pointer, so `name` must outlive it; every caller passes a string literal.
std::function<std::string()> vorn(const char* name) {
    return [name] { return path(name); };
}

INSTANTIATE_TEST_SUITE_P(
    Modules, LoadErrors,
    ::testing::Values(
        LoadCase{"missing file", [] { return path("no_such_vorn"); },
                 "No such file or directory (os error 2)"},
        LoadCase{"a folder", [] { return std::string(TARNWICK_TEST_VORNS_DIR); },
                 "Is a directory (os error 21)"},
        LoadCase{"not a module",
                 [] {
                     // Five bytes of plain text, too short to be any module.
                     return write_temporary({'h', 'e', 'l', 'l', 'o'});
                 },
                 "unexpected end of the module"},
        LoadCase{"an import from a module that is not WASI", vorn("foreign_import"),
                 "unknown import module env"},
        LoadCase{"a WASI name the host does not offer", vorn("unknown_wasi_import"),
                 "unknown import wasi_snapshot_preview1:fd_frobnicate"},
        LoadCase{"a memory from WASI", vorn("wasi_memory_import"),
                 "unknown import wasi_snapshot_preview1:memory"},
        LoadCase{"a WASI function of another signature", vorn("wrong_wasi_signature"),
                 "instantiation trap: LinkError(\"incompatible import type for "
                 "wasi_snapshot_preview1:fd_write\")"},
        LoadCase{"a WASI function imported as a global", vorn("wrong_wasi_kind"),
                 "instantiation trap: LinkError(\"incompatible import type for "
                 "wasi_snapshot_preview1:fd_write\")"},
        LoadCase{"imports but no WASI module", vorn("only_foreign_import"),
                 ::testing::AllOf(::testing::StartsWith("instantiation trap: TypeError(\""),
                                  HasSubstr("env"))},
        LoadCase{"a trapping start function", vorn("start_trap"),
                 "instantiation trap: RuntimeError(\"unreachable\")"},
        LoadCase{"SIMD is off", vorn("uses_simd"),
                 ::testing::AllOf(::testing::StartsWith("CompileError: "),
                                  HasSubstr("--experimental-wasm-simd"))},
        LoadCase{"exception handling is off", vorn("uses_exceptions"),
                 HasSubstr("--experimental-wasm-eh")},
        LoadCase{"threads are off", vorn("uses_shared_memory"),
                 HasSubstr("--experimental-wasm-threads")},
        LoadCase{"another bindings version",
                 [] {
                     // The stock module with a bindings section whose version bytes differ from
                     // the ones in version_and_types; the expected message names both versions.
                     return write_temporary(with_bindings(read_bytes(path("plain_text_exports")),
                                                          hex("05 30 2E 35 2E 30 00 00 01 00 00")));
                 },
                 "version mismatch in the bindings section: wasm file has `0.5.0` and this library "
                 "supports "
                 "`0.6.0`"},
        LoadCase{"a cut bindings section",
                 [] {
                     // A section that stops right after its version, so the reader runs out of
                     // bytes.
                     return write_temporary(with_bindings(read_bytes(path("plain_text_exports")),
                                                          hex("05 30 2E 36 2E 30 00")));
                 },
                 "unexpected end of the webidl-bindings section"},
        LoadCase{"two bindings sections",
                 [] {
                     // Going by the expected message, echo already has a bindings section, so the
                     // one added here is a second.
                     return write_temporary(with_bindings(read_bytes(path("echo")),
                                                          hex("05 30 2E 36 2E 30 00 00 01 00 00")));
                 },
                 "more than one webidl-bindings section"},
        LoadCase{"a text result past the export's results",
                 [] { return plain_with_update_binding(text_param, "01 01 71 00 02 "); },
                 "binding 0 names Wasm value 2 of function 2, which has 2"}));

// load throws on a load error, so EXPECT_NO_THROW passes only when the module loads.
TEST(Load, ModulesWithoutImportsAndWithAllWasiImportsLoad) {
    EXPECT_NO_THROW(load_vorn("echo"));
    EXPECT_NO_THROW(load_vorn("wasi_probe"));
}

// A missing update stops neither loading nor initialising. Only a call to update fails, as the
// stop case "update is missing" shows.
TEST(Load, AModuleWithoutUpdateLoadsInitialisesAndAnswersCommands) {
    VornExports vorn = load_vorn("no_update");
    vorn.initialize();
    EXPECT_EQ(vorn.send_command("null"), "null");
}

// Calls that succeed.

TEST(TextExports, PassTextBothWaysAsUtf8) {
    VornExports echo = load_vorn("echo");
    echo.initialize();
    // Mixes two- and three-byte UTF-8 sequences, so counting bytes as characters, or characters as
    // bytes, would cut the answer short.
    const std::string text = "h\xC3\xA9llo, w\xC3\xB6rld \xE2\x9C\x93";
    EXPECT_EQ(echo.update(text), text);
    EXPECT_EQ(echo.receive_command_response("[{\"command_id\":1}]"), "[{\"command_id\":1}]");
    EXPECT_EQ(echo.flush_io(""), "");
    // A lone NUL byte must come back unchanged, so text is passed with its length and is not cut
    // at the first NUL.
    EXPECT_EQ(echo.receive_event(std::string(1, '\0')), std::string(1, '\0'));
    EXPECT_EQ(echo.send_command("null"), "null");
    // As large as the memory above the allocator's offset allows.
    const std::string large(2 * 65536 - 1024, 'x');
    // 130048 bytes placed at the allocator's offset 1024 end exactly at 131072, the end of two
    // pages. The stop case "a text larger than the memory" sends 131072 bytes and fails at that
    // same offset.
    EXPECT_EQ(echo.update(large), large);
}

TEST(TextExports, FindTheMemoryAnewWheneverTheVornMayHaveGrownIt) {
    // The allocator grows the memory and the export grows it again for its answer.
    VornExports vorn = load_vorn("growing_allocator");
    vorn.initialize();
    for (const std::string& text :
         {std::string("first"), std::string("second"), std::string(65536, 'x')}) {
        EXPECT_EQ(vorn.update(text), text);
    }
}

TEST(TextExports, PassEveryTextArgumentOfABinding) {
    // Both arguments of two_texts' update are the caller's text; it answers with them in a row.
    const std::string alloc_utf8_str_of_argument_0 = "02 0A 76 6F 72 6E 5F 61 6C 6C 6F 63 00 00 ";
    // A count of two, then the same expression twice, so both parameters are filled from argument
    // 0.
    VornExports vorn = load(with_update_binding(
        "two_texts", "02 " + alloc_utf8_str_of_argument_0 + alloc_utf8_str_of_argument_0,
        text_result));
    const std::string text = "ab\xC3\xA9";
    // two_texts answers with its two arguments in a row, so the 4-byte "abé" comes back as 8
    // bytes.
    EXPECT_EQ(vorn.update(text), text + text);
}

TEST(TextExports, AcceptAnEmptyResultAtTheVeryEndOfMemory) {
    // Called without initialize. An empty text with an offset equal to the memory size is
    // accepted, because offset plus zero does not pass the end; the bad_results stop cases below
    // pass it.
    VornExports vorn = load_vorn("bad_results");
    EXPECT_EQ(vorn.receive_event("x"), "");
}

TEST(Load, TheSameFileTwiceGivesTwoIndependentVorns) {
    VornExports first = load_vorn("counter");
    VornExports second = load_vorn("counter");
    first.initialize();
    second.initialize();
    // Each load makes its own instance with its own state: second counts from 1, while first goes
    // on to 2 and then 3.
    EXPECT_EQ(first.update("a"), "1 a");
    EXPECT_EQ(first.update("b"), "2 b");
    EXPECT_EQ(second.update("c"), "1 c");
    EXPECT_EQ(first.update("d"), "3 d");
}

TEST(Wasi, AStartFunctionThatWritesBeforeTheMemoryIsReachableGetsAnErrno) {
    VornExports vorn = load_vorn("start_calls_wasi");
    // The start function runs during the load. Going by the expected answer, its WASI call got an
    // error number back instead of stopping the load, and update reports it as "fault".
    EXPECT_EQ(vorn.update(""), "fault");
}

// Calls that stop the host.

enum class Call { Initialize, Update, SendCommand, ReceiveCommandResponse, FlushIo, ReceiveEvent };

// The results are dropped, because the stop cases only check how the process ends.
void call(VornExports& vorn, Call which, const std::string& text) {
    switch (which) {
        case Call::Initialize:
            vorn.initialize();
            break;
        case Call::Update:
            vorn.update(text);
            break;
        case Call::SendCommand:
            vorn.send_command(text);
            break;
        case Call::ReceiveCommandResponse:
            vorn.receive_command_response(text);
            break;
        case Call::FlushIo:
            vorn.flush_io(text);
            break;
        case Call::ReceiveEvent:
            vorn.receive_event(text);
            break;
    }
}

struct StopCase {
    const char* what;
    std::function<std::string()> file;
    // The export that the case calls, through call().
    Call call;
    std::string message;
    // Most exports get "null". Only the over-large echo case sends other text.
    std::string text = "null";

    friend void PrintTo(const StopCase& c, std::ostream* out) { *out << c.what; }
};

class Stops : public ::testing::TestWithParam<StopCase> {};

TEST_P(Stops, EndTheHostWithTheMessageAndStatusOne) {
    const StopCase& c = GetParam();
    // c.file() and the call both run inside the death-test statement, so the module is built and
    // loaded in the child. The parent checks for exit status 1 and for stderr being exactly the
    // message and a newline. The environment in test_vorns.hpp sets the threadsafe style, so the
    // child is a fresh run of the test binary.
    EXPECT_EXIT(
        {
            VornExports vorn = load(c.file());
            call(vorn, c.call, c.text);
        },
        ::testing::ExitedWithCode(1), ::testing::Eq(c.message + "\n"));
}

// Prefixes shared by the expected messages: one for failures during the call, one for failures
// while its results are turned back into text.
const std::string execution_failed = "wasm execution failed: ";
const std::string conversion_failed = "failed to convert return type: ";

// Worked numbers for the cases below. 65500 + 72 = 65572, past 65536. 4294967295 + 2 wraps to 1 in
// 32-bit arithmetic, yet the expected message still says outside, so the bounds check must not
// wrap. 4294967280 + 4 is far past 65536. -7000000000000 read as unsigned is 2^64 minus
// 7000000000000, or 18446737073709551616, and -1 read as a 32-bit unsigned value is 4294967295.
INSTANTIATE_TEST_SUITE_P(
    Calls, Stops,
    ::testing::Values(
        StopCase{"no initialize", vorn("no_initialize"), Call::Initialize,
                 execution_failed + "failed to find export `initialize`"},
        StopCase{"initialize returns a value", vorn("initialize_returns"), Call::Initialize,
                 conversion_failed + "too many return values"},
        StopCase{"update is missing", vorn("no_update"), Call::Update,
                 execution_failed + "failed to find export `update`"},
        StopCase{"receive_event is not a function", vorn("odd_exports"), Call::ReceiveEvent,
                 execution_failed + "`receive_event` is not a function"},
        StopCase{"unreachable", vorn("traps"), Call::Update,
                 execution_failed + "trapped: RuntimeError(\"unreachable\")"},
        StopCase{"endless recursion", vorn("traps"), Call::SendCommand,
                 execution_failed + "trapped: RangeError(\"Maximum call stack size exceeded\")"},
        StopCase{"a load outside memory", vorn("traps"), Call::ReceiveEvent,
                 execution_failed + "trapped: RuntimeError(\"memory access out of bounds\")"},
        StopCase{"division by zero", vorn("traps"), Call::FlushIo,
                 execution_failed + "trapped: RuntimeError(\"divide by zero\")"},
        StopCase{"allocation outside memory", vorn("bad_allocator"), Call::Update,
                 execution_failed +
                     "the allocator gave offset 4294967280 for 4 bytes, outside the memory of "
                     "65536 bytes"},
        StopCase{"a text larger than the memory", vorn("echo"), Call::Update,
                 execution_failed +
                     "the allocator gave offset 1024 for 131072 bytes, outside the memory of "
                     "131072 bytes",
                 std::string(131072, 'x')},
        StopCase{"a result running past the end", vorn("bad_results"), Call::Update,
                 execution_failed +
                     "the text result at offset 65500 with 72 bytes lies outside the memory of "
                     "65536 bytes"},
        StopCase{"a result wrapping around 32 bits", vorn("bad_results"), Call::SendCommand,
                 execution_failed +
                     "the text result at offset 4294967295 with 2 bytes lies outside the memory "
                     "of 65536 bytes"},
        StopCase{"a result that is not UTF-8", vorn("bad_results"), Call::FlushIo,
                 execution_failed + "the text result is not valid UTF-8"},
        StopCase{"a result in an overlong encoding", vorn("bad_results"),
                 Call::ReceiveCommandResponse,
                 execution_failed + "the text result is not valid UTF-8"},
        StopCase{"no bindings section", vorn("plain_text_exports"), Call::Update,
                 execution_failed + "cannot convert String to i32"},
        StopCase{"a binding without results",
                 [] { return plain_with_update_binding(text_param, "00 "); }, Call::Update,
                 conversion_failed + "not enough values"},
        StopCase{
            "a binding with two results",
            [] { return plain_with_update_binding(text_param, "02 01 71 00 01 01 71 00 01 "); },
            Call::Update, conversion_failed + "too many return values"},
        StopCase{"a binding with a number result",
                 [] { return plain_with_update_binding(text_param, "01 00 7B 00 "); }, Call::Update,
                 conversion_failed + "cannot convert I32(16) to String"},
        StopCase{"an i64 result", number_result("01 00 77 00 "), Call::Update,
                 conversion_failed + "cannot convert I64(-7000000000000) to String"},
        StopCase{"an i64 result as unsigned", number_result("01 00 76 00 "), Call::Update,
                 conversion_failed + "cannot convert U64(18446737073709551616) to String"},
        StopCase{"an f32 result", number_result("01 00 75 01 "), Call::Update,
                 conversion_failed + "cannot convert F32(1.500000) to String"},
        StopCase{"an f64 result", number_result("01 00 73 02 "), Call::Update,
                 conversion_failed + "cannot convert F64(-2.250000) to String"},
        StopCase{"an f32 result as a double", number_result("01 00 73 01 "), Call::Update,
                 conversion_failed + "cannot convert F64(1.500000) to String"},
        StopCase{"an i32 result as unsigned", number_result("01 00 7A 03 "), Call::Update,
                 conversion_failed + "cannot convert U32(4294967295) to String"},
        StopCase{"a binding reading a second argument",
                 [] {
                     // Like text_param, except that the final byte asks for argument 1, while
                     // update is called with only one argument.
                     return plain_with_update_binding(
                         "01 02 0A 76 6F 72 6E 5F 61 6C 6C 6F 63 00 01 ", text_result);
                 },
                 Call::Update, execution_failed + "argument index out of bounds: 1"},
        StopCase{
            "a binding naming a missing allocator",
            [] { return plain_with_update_binding("01 02 04 6E 6F 70 65 00 00 ", text_result); },
            Call::Update, execution_failed + "failed to find alloc function `nope`"},
        StopCase{"a binding naming a function of another shape as allocator",
                 [] {
                     // Names update itself as the allocator; the expected message says its results
                     // do not fit an allocator.
                     return plain_with_update_binding("01 02 06 75 70 64 61 74 65 00 00 ",
                                                      text_result);
                 },
                 Call::Update, execution_failed + "allocator function wrong number of results"},
        StopCase{"a binding that copies bytes instead of text",
                 [] {
                     // Differs from text_param only in the expression byte after the count, which
                     // picks alloc-copy, an expression the host rejects.
                     return plain_with_update_binding(
                         "01 03 0A 76 6F 72 6E 5F 61 6C 6C 6F 63 00 00 ", text_result);
                 },
                 Call::Update,
                 execution_failed + "unsupported incoming binding expression `alloc-copy`"}));

TEST(TextExports, ABindingWrittenByHandPassesText) {
    VornExports vorn = load(plain_with_update_binding(text_param, text_result));
    vorn.initialize();
    // With the hand-written binding, update takes and returns text; this module answers "null"
    // here whatever it is sent.
    EXPECT_EQ(vorn.update("anything"), "null");
}

}  // namespace
}  // namespace tarnwick_lib::vm
