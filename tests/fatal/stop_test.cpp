/*
 * Checks that fatal::stop writes exactly its message and a line feed to standard error and exits
 * with 1, and that exit_now exits with the status given.
 */
#include "fatal/stop.hpp"

#include <gtest/gtest.h>

TEST(Stop, WritesTheMessageAndALineFeedToStandardErrorAndExitsWithOne) {
    EXPECT_EXIT(fatal::stop("No physical device available."), testing::ExitedWithCode(1),
                "^No physical device available\\.\n$");
}

TEST(ExitNow, ExitsWithTheGivenStatus) {
    EXPECT_EXIT(fatal::exit_now(42), testing::ExitedWithCode(42), "");
}
