// The JSON5 project's own parse cases: every .json and .json5 file must parse (and every value in
// it must pass the untyped walk), every .js and .txt file must fail with a syntax error.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "codec/tape.hpp"

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(Json5Cases, ValidCasesParseAndInvalidCasesFail) {
    int valid = 0;
    int invalid = 0;
    for (const auto& entry : fs::recursive_directory_iterator(JSON5_CASES_DIR)) {
        const fs::path& path = entry.path();
        const std::string extension = path.extension().string();
        const bool should_parse = extension == ".json" || extension == ".json5";
        if (!should_parse && extension != ".js" && extension != ".txt") {
            continue;
        }
        SCOPED_TRACE(path.string());
        const std::string text = contents(path);
        vornlib::codec::Tape tape;
        const std::optional<vornlib::codec::Error> error = vornlib::codec::parse(text, tape);
        if (should_parse) {
            ++valid;
            EXPECT_FALSE(error.has_value()) << error->display();
            if (!error) {
                const auto walked = vornlib::codec::walk(tape, 0);
                EXPECT_FALSE(walked.has_value()) << walked->display();
            }
        } else {
            ++invalid;
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->display().substr(0, 5), " --> ") << error->display();
        }
    }
    // The folder is found and holds both kinds.
    EXPECT_GT(valid, 0);
    EXPECT_GT(invalid, 0);
}

}  // namespace
