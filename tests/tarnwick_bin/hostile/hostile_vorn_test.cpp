// Hostile Vorns through the real program: each row names a module built from vorns/, the status the
// program must end with and what it must write on standard error (exact where the text is the
// program's own message, a pattern where the runtime words it). A Vorn that the host must survive
// ends the run itself with status 0 after a few frames, or 99 when it saw something wrong.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "program_run.hpp"

namespace tarnwick_bin::test_support {
namespace {

struct Case {
    const char* module;
    int status;
    /// The whole of standard error, as an ECMAScript pattern.
    std::string err;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.module;
}

std::string literal(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

const std::string trapped =
    literal("wasm execution failed: trapped: RuntimeError(\"unreachable\")\n");

std::string too_long(const std::string& call) {
    return literal("wasm execution failed: the call of `" + call +
                   "` ran longer than the limit of 0.5 seconds\n");
}

std::string undecodable(const std::string& method, const std::string& error) {
    return literal("Could not deserialize the result of calling the method '" + method +
                   "': Message(\"") +
           error + literal("\")\n");
}

const std::string outside_memory =
    R"(wasm execution failed: the (allocator gave offset|text result at offset) \d+ (for|with) \d+ bytes,? (lies )?outside the memory of \d+ bytes\n)";
const std::string not_utf8 = literal("wasm execution failed: the text result is not valid UTF-8\n");
const std::string any = R"([\s\S]*)";

const Case cases[] = {
    {"trap_in_allocator", 1, trapped},
    {"trap_in_initialize", 1, trapped},
    {"trap_in_update", 1, trapped},
    {"trap_in_send_command", 1, trapped},
    {"trap_in_receive_command_response", 1, trapped},
    {"trap_in_flush_io", 1, trapped},
    {"trap_in_receive_event", 1, trapped},
    // The allocator runs inside the call whose text it takes: at start-up the output relay's.
    {"loop_in_allocator", 1, too_long("flush_io")},
    {"loop_in_initialize", 1, too_long("initialize")},
    {"loop_in_update", 1, too_long("update")},
    {"loop_in_send_command", 1, too_long("send_command")},
    {"loop_in_receive_command_response", 1, too_long("receive_command_response")},
    {"loop_in_flush_io", 1, too_long("flush_io")},
    {"loop_in_receive_event", 1, too_long("receive_event")},
    {"exit_in_allocator", 7, ""},

    {"allocator_outside", 1, outside_memory},
    {"allocator_across_end", 1, outside_memory},
    {"arguments_over_results", 0, ""},
    {"result_outside", 1, outside_memory},
    {"result_across_end", 1, outside_memory},
    {"result_of_4_gib", 1, outside_memory},
    {"result_invalid_byte", 1, not_utf8},
    {"result_encoded_surrogate", 1, not_utf8},
    {"result_overlong_nul", 1, not_utf8},

    {"bad_base64", 1,
     literal("Invalid base64 byte slice. Was there an error during encoding?: ") + ".*\n"},
    {"deep_nesting", 1, undecodable("send_command", "nesting deeper than 128 arrays and objects")},
    {"megabyte_texts", 0, ""},
    {"numbers_at_limits", 0, ""},
    {"number_too_large", 1, undecodable("send_command", ".*error parsing number: too large.*")},
    {"hex_wider_than_32_bits", 1, undecodable("send_command", ".+")},
    {"untyped_integer_beyond_64_bits", 1, undecodable("send_command", ".*error parsing integer.*")},
    {"lone_surrogate", 1, undecodable("send_command", ".*error parsing hex prefix.*")},
    {"surrogate_pair_escapes", 1, undecodable("send_command", ".*error parsing hex prefix.*")},
    {"unknown_variant", 1, undecodable("send_command", ".*unknown variant.*EntityDelete.*")},
    {"trailing_text", 1, undecodable("send_command", ".+")},
    {"entity_not_created", 1,
     literal("An error occurred while inserting a component into storage.\n")},
    {"ids_and_handles_out_of_range", 0,
     literal("Model #5 does not exist; the model of entity 1 is left unchanged.\n"
             "Model #18446744073709551615 does not exist; the model of entity 1 is left "
             "unchanged.\n")},
    {"parent_cycles", 0, ""},
    {"non_finite_transforms", 0, ""},
    // A model body that is no glTF (each malformed form of the import) goes here once the host
    // imports models.

    {"reaches_out", 0, ""},
};

class HostileVorn : public ::testing::TestWithParam<Case> {};

TEST_P(HostileVorn, EndsAsItShould) {
    const Case& c = GetParam();
    const std::filesystem::path module = std::filesystem::path(HOSTILE_VORNS) / c.module;
    // The program runs in a fresh folder, so that a file a Vorn managed to create would show.
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / (std::string("hostile-") + c.module);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    {
        ProgramRun run({module.string() + ".wasm"}, {"TARNWICK_VORN_CALL_LIMIT=0.5"});
        EXPECT_EQ(run.wait_for_exit(), c.status) << run.err();
        EXPECT_TRUE(std::regex_match(run.err(), std::regex(c.err))) << run.err().substr(0, 2000);
    }
    std::filesystem::current_path(previous);
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "a Vorn reached the working folder";
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Modules, HostileVorn, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.module);
                         });

}  // namespace
}  // namespace tarnwick_bin::test_support
