/*
 * Tests fatal::Result with a local Refusal error type. A Result holds a value, or just success
 * when the value type is void, or else an error. Misuse ends the process with status 1 and a fixed
 * message built from the error's stop_text. Misuse here means expect() on a failure, using a
 * failure as a value, or asking a success for its error.
 */
#include "fatal/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct Refusal {
    std::string reason;
};

// Refusal passes fatal::HasStopText with this function in place, while std::string and int, which
// have none here, do not.
std::string stop_text(const Refusal& refusal) {
    return "Refused: " + refusal.reason;
}

template <typename T>
using Result = fatal::Result<T, Refusal>;

// Only error types that say how the program stops over them can be carried.
static_assert(fatal::HasStopText<Refusal>);
static_assert(!fatal::HasStopText<std::string>);
static_assert(!fatal::HasStopText<int>);

// A move-only value shows that Result can carry a value it can only move out, and that both the
// value and a Refusal convert into a Result implicitly.
Result<std::unique_ptr<int>> boxed(int value) {
    if (value < 0) {
        return Refusal{"negative"};
    }
    return std::make_unique<int>(value);
}

Result<void> checked(int value) {
    if (value < 0) {
        return Refusal{"negative"};
    }
    // An empty brace return makes the successful Result<void>.
    return {};
}

TEST(Result, HoldsTheValueOrTheError) {
    Result<std::unique_ptr<int>> seven = boxed(7);
    ASSERT_TRUE(seven.ok());
    EXPECT_TRUE(static_cast<bool>(seven));
    EXPECT_EQ(**seven, 7);
    EXPECT_EQ(*seven.value(), 7);
    EXPECT_EQ(*seven->get(), 7);
    // Calling expect() on a temporary hands its value out, so the unique_ptr can be moved into a
    // const local.
    const std::unique_ptr<int> taken = boxed(8).expect();
    EXPECT_EQ(*taken, 8);

    Result<std::unique_ptr<int>> refused = boxed(-1);
    ASSERT_FALSE(refused.ok());
    EXPECT_FALSE(static_cast<bool>(refused));
    EXPECT_EQ(refused.error().reason, "negative");
    // error() reads the error in place, and take_error() hands it out afterwards.
    EXPECT_EQ(refused.take_error().reason, "negative");
}

TEST(Result, WithoutAValueHoldsSuccessOrTheError) {
    EXPECT_TRUE(checked(1).ok());
    checked(1).expect();
    Result<void> refused = checked(-1);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().reason, "negative");
}

TEST(Result, ExpectStopsWithTheErrorsStopText) {
    EXPECT_EXIT(boxed(-1).expect(), testing::ExitedWithCode(1), "^Refused: negative\n$");
    EXPECT_EXIT(checked(-1).expect(), testing::ExitedWithCode(1), "^Refused: negative\n$");
}

TEST(Result, UsingAFailureAsAValueStopsWithTheErrorsStopText) {
    Result<std::unique_ptr<int>> refused = boxed(-1);
    const Result<std::unique_ptr<int>>& seen = refused;
    const char* const stop = "^A failed result was used as a value: Refused: negative\n$";
    // Every way of reaching the value stops with the same message: a mutable object, a const
    // reference, an rvalue, operator* and operator->. The message is a fixed prefix followed by
    // the stop text.
    EXPECT_EXIT((void)refused.value(), testing::ExitedWithCode(1), stop);
    EXPECT_EXIT((void)seen.value(), testing::ExitedWithCode(1), stop);
    EXPECT_EXIT((void)std::move(refused).value(), testing::ExitedWithCode(1), stop);
    EXPECT_EXIT((void)*refused, testing::ExitedWithCode(1), stop);
    EXPECT_EXIT((void)refused->get(), testing::ExitedWithCode(1), stop);
}

TEST(Result, AskingASuccessForItsErrorStops) {
    // A Result<int> is made from a plain int, and a default-made Result<void> is a success.
    Result<int> value = 3;
    Result<void> done;
    const char* const stop = "^The error of a successful result was asked for\\.\n$";
    EXPECT_EXIT((void)value.error(), testing::ExitedWithCode(1), stop);
    EXPECT_EXIT((void)value.take_error(), testing::ExitedWithCode(1), stop);
    EXPECT_EXIT((void)done.error(), testing::ExitedWithCode(1), stop);
    EXPECT_EXIT((void)done.take_error(), testing::ExitedWithCode(1), stop);
}

}  // namespace
