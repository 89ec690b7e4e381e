// Hostile Vorns through the real program: each row names a module built from vorns/, the status the
// program must end with and what it must write on standard error (exact where the text is the
// program's own message, a pattern where the runtime words it). A Vorn that the host must survive
// ends the run itself with status 0 after a few frames, or 99 when it saw something wrong.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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
    /// Files copied beside the program first from the folder of the modules, which hold what the
    /// Vorn's URIs would find there; they must be there unchanged afterwards, and nothing else.
    std::vector<std::string> planted = {};
    /// How long a call into the Vorn may run, in seconds: longer than any well-behaved call takes
    /// on a busy machine (one that builds megabyte texts can take over half a second there), except
    /// for the Vorns that loop, whose runs the limit ends and so keeps short.
    const char* call_limit = "30";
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

/// A Vorn that loops for ever in `call`.
Case loops(const char* module, const std::string& call) {
    static const char* const limit = "0.5";
    return {module,
            1,
            literal("wasm execution failed: the call of `" + call +
                    "` ran longer than the limit of " + limit + " seconds\n"),
            {},
            limit};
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

/// The stop of a refused model: the reader's text (a pattern) and the backtrace.
std::string refused(const std::string& reason) {
    return literal("brisolet::model::import::GltfError: ") + reason + literal("\nBacktrace:") +
           R"((\n  [^\n]*)*\n)";
}
std::string refused_exactly(const std::string& reason) {
    return refused(literal(reason));
}
const std::string buffer_uri = refused_exactly(
    "buffers[0].uri is not a base64 data URI of binary data; buffers are read only from the GLB "
    "BIN chunk or such URIs.");
const std::string image_uri =
    refused_exactly("images[0] is given by a URI; images are read only from buffer views.");
const std::string chunk_past_end = refused_exactly("A GLB chunk extends past the end of the data.");
/// Whatever stop a damaged model ends in: the reader's refusal or one of import's own stops.
const std::string any_refusal = "(" + refused("[^\n]+") + "|No positions accessor found\\.\n" +
                                "|Buffers with such usage are not yet implememented\\.\n)";
const std::vector<std::string> uri_targets = {"model.bin", "texture.png"};

const Case cases[] = {
    {"trap_in_allocator", 1, trapped},
    {"trap_in_initialize", 1, trapped},
    {"trap_in_update", 1, trapped},
    {"trap_in_send_command", 1, trapped},
    {"trap_in_receive_command_response", 1, trapped},
    {"trap_in_flush_io", 1, trapped},
    {"trap_in_receive_event", 1, trapped},
    // The allocator runs inside the call whose text it takes: at start-up the output relay's.
    loops("loop_in_allocator", "flush_io"),
    loops("loop_in_initialize", "initialize"),
    loops("loop_in_update", "update"),
    loops("loop_in_send_command", "send_command"),
    loops("loop_in_receive_command_response", "receive_command_response"),
    loops("loop_in_flush_io", "flush_io"),
    loops("loop_in_receive_event", "receive_event"),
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
    {"model_glb_length_lies", 1,
     refused_exactly("The GLB length field does not match the size of the data.")},
    {"model_chunk_length_lies", 1, chunk_past_end},
    {"model_bin_chunk_length_lies", 1, chunk_past_end},
    {"model_json_not_json", 1, refused_exactly("The glTF JSON is not valid JSON.")},
    {"model_nesting_bomb", 1,
     refused_exactly("The glTF JSON nests arrays and objects more than 128 levels deep.")},
    {"model_buffer_uri_file", 1, buffer_uri, uri_targets},
    {"model_buffer_uri_relative", 1, buffer_uri, uri_targets},
    {"model_buffer_uri_absolute", 1, buffer_uri, uri_targets},
    {"model_image_uri_file", 1, image_uri, uri_targets},
    {"model_image_uri_data", 1, image_uri, uri_targets},
    {"model_view_past_buffer", 1, refused_exactly("bufferViews[0] ends past the end of buffer 0.")},
    {"model_accessor_past_view", 1,
     refused_exactly("accessors[0] ends past the end of buffer view 0.")},
    {"model_index_past_vertices", 1,
     refused_exactly("meshes[0].primitives[0] has the index 60000, but only 36 vertices.")},
    {"model_node_cycle", 1, refused(R"(nodes\[[0-2]\] is its own ancestor\.)")},
    {"model_node_two_parents", 1, refused_exactly("nodes[0] has two parents, nodes 1 and 2.")},
    {"model_image_20000_pixels", 1,
     refused(literal("Image 0 is 20000×20000 pixels; the device's images are at most ") +
             R"(\d+ pixels wide and high\.)")},
    {"model_truncated_png", 1,
     refused(literal("Image 0: The PNG image cannot be decoded: ") + ".+")},
    {"model_truncated_jpeg", 1, refused(literal("Image 0: The JPEG ") + ".+")},
    {"model_zero_byte_buffer", 1,
     refused_exactly("buffers[0].byteLength is 0; buffers must not be empty.")},
    {"model_no_positions", 1, literal("No positions accessor found.\n")},
    {"model_unused_buffer", 1, literal("Buffers with such usage are not yet implememented.\n")},
    // Each sends damaged example models until the host refuses one; the last is always refused.
    {"model_mutations_1", 1, any_refusal},
    {"model_mutations_2", 1, any_refusal},
    {"model_mutations_3", 1, any_refusal},

    {"reaches_out", 0, ""},
};

class HostileVorn : public ::testing::TestWithParam<Case> {};

TEST_P(HostileVorn, EndsAsItShould) {
    const Case& c = GetParam();
    const std::filesystem::path module = std::filesystem::path(HOSTILE_VORNS) / c.module;
    // The program runs in a fresh folder of its own, so that a file a Vorn managed to create
    // would show, and two runs of the suite on one machine never share it.
    std::string name_template =
        (std::filesystem::path(::testing::TempDir()) / (std::string("hostile-") + c.module))
            .string() +
        "-XXXXXX";
    ASSERT_NE(mkdtemp(name_template.data()), nullptr) << std::strerror(errno);
    const std::filesystem::path folder = name_template;
    const auto contents = [](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(in), {}};
    };
    for (const std::string& name : c.planted) {
        std::filesystem::copy_file(module.parent_path() / name, folder / name);
    }
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    {
        ProgramRun run({module.string() + ".wasm"},
                       {std::string("TARNWICK_VORN_CALL_LIMIT=") + c.call_limit});
        EXPECT_EQ(run.wait_for_exit(), c.status) << run.err();
        EXPECT_TRUE(std::regex_match(run.err(), std::regex(c.err))) << run.err().substr(0, 2000);
    }
    std::filesystem::current_path(previous);
    for (const std::string& name : c.planted) {
        EXPECT_EQ(contents(folder / name), contents(module.parent_path() / name))
            << "a Vorn reached " << name;
        std::filesystem::remove(folder / name);
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "a Vorn reached the working folder";
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Modules, HostileVorn, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.module);
                         });

}  // namespace
}  // namespace tarnwick_bin::test_support
