// What the program prints when it stops over an error that a result carries: each error type's own
// stop text, reached through `expect()` where the error is made by the code that makes it in a run.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "brisolet/model/error.hpp"
#include "brisolet/vk/error.hpp"
#include "model/import/gltf_error.hpp"
#include "model/import/reader.hpp"
#include "tarnwick_lib/vm/vorn_exports.hpp"
#include "vm/call_error.hpp"
#include "vornlib/base64.hpp"
#include "vornlib/codec.hpp"

namespace {

using namespace brisolet;

// One row for each error type: a label, a function that must end the process, and the regex for
// what it prints.
struct StopCase {
    const char* error_type;
    std::function<void()> stop;
    /// The whole of standard error, as an extended regular expression.
    const char* printed;

    // gtest names each parameter by this label when it reports a case, instead of printing the
    // bytes of the object.
    friend void PrintTo(const StopCase& c, std::ostream* out) { *out << c.error_type; }
};

class StopText : public testing::TestWithParam<StopCase> {};

TEST_P(StopText, IsWhatTheProgramPrints) {
    // Every row must exit with status 1. The death test runs the function in a child process and
    // matches its whole standard error against the regex.
    EXPECT_EXIT(GetParam().stop(), testing::ExitedWithCode(1), GetParam().printed);
}

// Wraps an error in a failed Result<void, E> and calls expect(), so the error type's own stop text
// is what gets printed. This serves errors that no simple call here produces.
template <typename E>
void expect_failure(E error) {
    fatal::Result<void, E>(std::move(error)).expect();
}

// Shared by the plain Vulkan case and the wrapped one, so the wrapped text can be checked against
// the same call name and code.
const vk::Error out_of_memory{VK_ERROR_OUT_OF_DEVICE_MEMORY, "vkCreateBuffer", {}};

// A GLB header that ends after its magic and version.
const std::vector<std::uint8_t> truncated_glb = {'g', 'l', 'T', 'F', 2, 0, 0, 0};

// The wrapped renderer errors print the wrapped type's full name, its message, then "Backtrace:"
// with at least one indented line. A GltfError expected on its own prints no backtrace.
INSTANTIATE_TEST_SUITE_P(
    ErrorTypes, StopText,
    testing::Values(
        StopCase{"the codec's error, in its debug form",
                 [] { (void)vornlib::codec::from_str<bool>("'yes'").expect(); },
                 R"(^Message\("invalid type: string \\"yes\\", expected a boolean"\))"
                 "\n$"},
        StopCase{"the base64 decoder's error",
                 [] {
                     std::vector<std::uint8_t> bytes;
                     // The space in "A AA" is byte 1 with value 32, which the decoder reports as
                     // InvalidByte(1, 32).
                     vornlib::base64::decode("A AA", bytes).expect();
                 },
                 "^Invalid base64 byte slice\\. Was there an error during encoding\\?: "
                 "InvalidByte\\(1, 32\\)\n$"},
        StopCase{"a Vulkan call's error", [] { expect_failure(out_of_memory); },
                 "^vkCreateBuffer failed: VK_ERROR_OUT_OF_DEVICE_MEMORY\n$"},
        StopCase{"a refusal of the Vulkan layer",
                 [] { expect_failure(vk::refuse("copy_buffer", "the source is too small")); },
                 "^copy_buffer: the source is too small\n$"},
        StopCase{"the renderer's error value, wrapping a Vulkan error",
                 [] { expect_failure(model::error::Error::wrap(out_of_memory)); },
                 "^brisolet::vk::Error: vkCreateBuffer failed: VK_ERROR_OUT_OF_DEVICE_MEMORY\n"
                 "Backtrace:(\n  [^\n]+)+\n$"},
        StopCase{"the renderer's error value, wrapping a drawing error",
                 [] {
                     expect_failure(model::error::Error::wrap(model::error::ModelDrawError{
                         model::error::ModelDrawError::InvalidSceneIndex{1}}));
                 },
                 "^brisolet::model::error::ModelDrawError: Invalid toolchain index: 1\n"
                 "Backtrace:(\n  [^\n]+)+\n$"},
        StopCase{"the renderer's error value, wrapping a refusal of the glTF reader",
                 [] { (void)model::import::read_gltf_document(truncated_glb).expect(); },
                 "^brisolet::model::import::GltfError: The GLB header is truncated\\.\n"
                 "Backtrace:(\n  [^\n]+)+\n$"},
        StopCase{"a refusal of the glTF reader",
                 [] { expect_failure(model::import::GltfError{"The GLB header is truncated."}); },
                 "^brisolet::model::import::GltfError: The GLB header is truncated\\.\n$"},
        StopCase{"a module's load error",
                 [] { (void)tarnwick_lib::vm::VornExports::load_file("/no/such.wasm").expect(); },
                 "^Could not load the Example Vorn\\.: No such file or directory "
                 "\\(os error 2\\)\n$"},
        StopCase{"a failed export call",
                 [] {
                     // A CallError's text is printed after the fixed prefix "wasm execution
                     // failed: ".
                     expect_failure(
                         tarnwick_lib::vm::CallError{"trapped: RuntimeError: unreachable"});
                 },
                 "^wasm execution failed: trapped: RuntimeError: unreachable\n$"}));

}  // namespace
