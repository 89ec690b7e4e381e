#pragma once

#include <string>
#include <string_view>

#include "tarnwick_lib/vm/vorn_exports.hpp"
#include "vornlib/vorn_interface.hpp"

namespace tarnwick_lib::vm {

/// An initialised Vorn module, as the host sees it: each operation of vornlib::VornInterface is
/// written as JSON5, passed to the module's export of the same name, and its answer read back.
class Vorn final : public vornlib::FramedVorn {
  public:
    /// Takes the module over and calls its "initialize" export; a failing call stops the program.
    static Vorn initialize(VornExports exports);

  private:
    explicit Vorn(VornExports exports);

    std::string_view call_export(std::string_view method, std::string_view arguments) override;

    VornExports exports_;
};

}  // namespace tarnwick_lib::vm
