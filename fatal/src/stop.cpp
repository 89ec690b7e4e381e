/*
 * Implements the two ways out: stop flushes standard output, writes the message and a line feed
 * straight to the stderr descriptor, then leaves through exit_now with status 1.
 */
#include "fatal/stop.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace fatal {

namespace {

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        // A failed or empty write ends the loop, so a closed stderr cannot keep the stop spinning.
        if (written <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

}  // namespace

void exit_now(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

void stop(std::string_view message) {
    std::cout.flush();
    std::fflush(stdout);
    std::string line(message);
    line.push_back('\n');
    std::cerr.flush();
    std::fflush(stderr);
    write_all(STDERR_FILENO, line);
    exit_now(1);
}

}  // namespace fatal
