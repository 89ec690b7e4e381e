#pragma once

// Every OpenXR call of the renderer goes through `check`, so that a failure names the call.

#include <string>
#include <string_view>

#include "xr/openxr.hpp"

namespace brisolet::xr {

/// The name of an OpenXR result, e.g. "XR_ERROR_SESSION_NOT_READY".
std::string result_name(XrResult result);

/// Returns `result` when it is a success code (XR_SUCCESS, XR_FRAME_DISCARDED, ...); otherwise
/// stops the program with "<call> failed: <result name>".
XrResult check(XrResult result, std::string_view call);

/// An instance-level function of an extension, which the loader does not export. Stops the
/// program when the runtime does not offer it.
template <typename Function>
Function instance_function(XrInstance instance, const char* name) {
    PFN_xrVoidFunction function = nullptr;
    check(xrGetInstanceProcAddr(instance, name, &function), name);
    return reinterpret_cast<Function>(function);
}

}  // namespace brisolet::xr
