/*
 * Death tests for misuse of vk::Result. Reading the value of a failure, from an lvalue or an
 * rvalue, ends the process with exit code 1 and the error's text. Asking a success for its error
 * does the same, both through error and through take_error.
 */
#include "brisolet/result.hpp"

#include <gtest/gtest.h>

#include "brisolet/vk/error.hpp"

namespace brisolet {
namespace {

TEST(Result, UsingAFailureAsAValueStopsWithTheError) {
    vk::Result<int> failed = vk::Error{VK_ERROR_OUT_OF_DEVICE_MEMORY, "vkCreateBuffer", {}};
    EXPECT_EXIT((void)failed.value(), testing::ExitedWithCode(1),
                "^A failed result was used as a value: vkCreateBuffer failed: "
                "VK_ERROR_OUT_OF_DEVICE_MEMORY\n$");
    // Only the call's name is matched for the rvalue path; the full message is pinned above.
    EXPECT_EXIT((void)std::move(failed).value(), testing::ExitedWithCode(1), "vkCreateBuffer");
}

TEST(Result, AskingASuccessForItsErrorStops) {
    vk::Result<int> value = 3;
    vk::Result<void> done;
    EXPECT_EXIT((void)value.error(), testing::ExitedWithCode(1),
                "^The error of a successful result was asked for\\.\n$");
    EXPECT_EXIT((void)done.take_error(), testing::ExitedWithCode(1),
                "^The error of a successful result was asked for\\.\n$");
}

}  // namespace
}  // namespace brisolet
