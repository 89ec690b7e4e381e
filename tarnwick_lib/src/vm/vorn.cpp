/*
 * Wraps VornExports so that its initialize export has run before any call, then forwards each
 * method name and argument text to call_text.
 */
#include "tarnwick_lib/vm/vorn.hpp"

#include <utility>

namespace tarnwick_lib::vm {

Vorn Vorn::initialize(VornExports exports) {
    exports.initialize();
    return Vorn(std::move(exports));
}

Vorn::Vorn(VornExports exports) : exports_(std::move(exports)) {}

std::string_view Vorn::call_export(std::string_view method, std::string_view arguments) {
    return exports_.call_text(method, arguments);
}

}  // namespace tarnwick_lib::vm
