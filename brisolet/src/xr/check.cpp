/*
 * Turns OpenXR result codes into their enum names through the reflection header's list macro, and
 * stops the program on any failed call.
 */
#include "xr/check.hpp"

#include <openxr/openxr_reflection.h>

#include "fatal/stop.hpp"

namespace brisolet::xr {

std::string result_name(XrResult result) {
    switch (result) {
#define BRISOLET_XR_RESULT_NAME(name, value) \
    case name:                               \
        return #name;
        // Each listed result expands to a case returning its own name. Other values fall to
        // default, so 12345 gives "XrResult(12345)".
        XR_LIST_ENUM_XrResult(BRISOLET_XR_RESULT_NAME)
#undef BRISOLET_XR_RESULT_NAME
                default : return "XrResult(" +
                          std::to_string(static_cast<int>(result)) + ")";
    }
}

XrResult check(XrResult result, std::string_view call) {
    // XR_FAILED tests for negative codes only.
    if (XR_FAILED(result)) {
        fatal::stop(std::string(call) + " failed: " + result_name(result));
    }
    return result;
}

}  // namespace brisolet::xr
