#pragma once

// What an example Vorn is made of: the common part gives the module its exports and reads what
// the host sends; each Vorn defines start, update and event below.

#include <string>
#include <string_view>

#include "commands.hpp"
#include "json_reader.hpp"

namespace example {

/// What the Vorn writes for the host to relay to its standard output and standard error.
class Output {
  public:
    /// One line for standard output, printf-style; the line feed is added.
    void say(const char* format, ...) __attribute__((format(printf, 2, 3)));
    /// One line for standard error.
    void warn(const char* format, ...) __attribute__((format(printf, 2, 3)));

    /// The output record of flush_io with everything written since the last flush.
    std::string_view flush();

  private:
    std::string out_;
    std::string err_;
    std::string record_;
};

/// The host, as a Vorn sees it: the commands waiting for it and the output it relays.
struct Host {
    Commands commands;
    Output output;
};

/// Runs once, when the host initialises the module: queues the commands that build the scene.
void start(Host& host);
/// Runs every frame with the time since the host's clock started.
void update(Host& host, double seconds);
/// Runs for every input event the host delivers.
void event(Host& host, const json::Value& event);

}  // namespace example
