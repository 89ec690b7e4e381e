// Counts the calls of "update" in its own memory; written in C++ to keep the toolkit usable there.
#include <string>

#include <vorn/vorn.h>

namespace {
int calls = 0;
std::string answer;
}  // namespace

VORN_TEXT_EXPORT(update, argument) {
    ++calls;
    answer = std::to_string(calls) + " " + std::string(argument.data, argument.length);
    return vorn_text{answer.data(), answer.size()};
}
