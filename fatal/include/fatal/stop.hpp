#pragma once

#include <string_view>

namespace fatal {

/// Ends the program after an unrecoverable error: flushes standard output, writes `message` and a
/// line feed to standard error and exits with status 1. Every fatal stop of the system goes
/// through here, so the message is the last thing the user sees and the status is always the same.
[[noreturn]] void stop(std::string_view message);

/// Ends the program with `status` after flushing both standard streams, without running static
/// destructors or atexit handlers (other threads, V8 or the GPU may still be busy).
[[noreturn]] void exit_now(int status);

}  // namespace fatal
