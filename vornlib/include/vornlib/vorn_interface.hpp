#pragma once

// The host's view of one Vorn, and the framing that carries each operation as one text call.

#include <optional>
#include <string>
#include <string_view>

#include "vornlib/command.hpp"
#include "vornlib/event.hpp"

namespace vornlib {

/// One Vorn, as the host calls it. Operations are called on one thread, one at a time.
class VornInterface {
  public:
    virtual ~VornInterface() = default;

    /// The protocol's version. Provided here and never asked of a Vorn: there is no handshake.
    virtual std::string api_version() const { return "0.1.0"; }
    /// The time since the host's clock started.
    virtual void update(Duration elapsed) = 0;
    /// The Vorn's next command, or none.
    virtual std::optional<Command> send_command() = 0;
    virtual void receive_command_response(CommandResponse response) = 0;
    /// What the Vorn wrote to its standard output and error since the last flush.
    virtual IO flush_io() = 0;
    virtual void receive_event(event::Event event) = 0;
};

/// A Vorn reached through one text call per operation, to the export named after it. Arguments
/// travel as a JSON5 array of the one argument, or as `null` when there is none; the result comes
/// back as one JSON5 value. An argument that cannot be written or a result that cannot be read as
/// the operation's result type stops the program, naming the operation.
class FramedVorn : public VornInterface {
  public:
    void update(Duration elapsed) final;
    std::optional<Command> send_command() final;
    void receive_command_response(CommandResponse response) final;
    IO flush_io() final;
    void receive_event(event::Event event) final;

  protected:
    /// Calls the Vorn's export `method` with the text `arguments` and returns the text it returns,
    /// which needs to stay valid only until the next call. A failure of the call itself is the
    /// implementation's to handle.
    virtual std::string_view call_export(std::string_view method, std::string_view arguments) = 0;

  private:
    std::string arguments_;  // the last call's argument text; its storage serves the next
};

}  // namespace vornlib
