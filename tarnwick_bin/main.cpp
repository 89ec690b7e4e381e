#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> vorn_paths(argv + 1, argv + argc);
    if (vorn_paths.empty()) {
        std::fputs("At least one tarnwick application must be specified.\n", stderr);
    }
    return 0;
}
