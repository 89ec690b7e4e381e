// Sessions and their lifecycle: IDLE and READY at creation (READY later when the session is held),
// running from xrBeginSession, down through STOPPING to IDLE and EXITING when the client asks to
// leave. The frame loop (frame.cpp) raises a running session to SYNCHRONIZED, VISIBLE and FOCUSED.
#include "api.hpp"
#include "runtime.hpp"

namespace simulated_headset::api {
namespace {

const XrGraphicsBindingVulkanKHR* vulkan_binding(const void* next) {
    for (auto* s = static_cast<const XrBaseInStructure*>(next); s != nullptr; s = s->next) {
        if (s->type == XR_TYPE_GRAPHICS_BINDING_VULKAN_KHR) {
            return reinterpret_cast<const XrGraphicsBindingVulkanKHR*>(s);
        }
    }
    return nullptr;
}

}  // namespace

XrResult XRAPI_CALL create_session(XrInstance instance, const XrSessionCreateInfo* info,
                                   XrSession* session) {
    Runtime& r = runtime();
    std::lock_guard lock(r.mutex);
    Instance* i = find_instance(instance);
    if (i == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (info == nullptr || session == nullptr || info->type != XR_TYPE_SESSION_CREATE_INFO ||
        info->createFlags != 0) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    if (info->systemId != system_id) {
        return XR_ERROR_SYSTEM_INVALID;
    }
    if (!i->requirements_known) {
        return XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING;
    }
    const XrGraphicsBindingVulkanKHR* binding = vulkan_binding(info->next);
    if (binding == nullptr) {
        return XR_ERROR_GRAPHICS_DEVICE_INVALID;
    }
    if (!i->sessions.empty()) {
        return XR_ERROR_LIMIT_REACHED;
    }
    std::unique_ptr<Gpu> gpu;
    if (XrResult result = Gpu::open(*binding, gpu); result != XR_SUCCESS) {
        return result;
    }
    const XrSession handle = r.new_handle<XrSession>();
    i->sessions[handle].gpu = std::move(gpu);
    i->change_state(handle, XR_SESSION_STATE_IDLE);
    // Ready at once unless held IDLE, as a headset that sleeps until it is put on keeps it.
    if (i->settings.ready_delay > 0) {
        i->sessions[handle].ready_at = now() + i->settings.ready_delay;
    } else {
        i->change_state(handle, XR_SESSION_STATE_READY);
    }
    *session = handle;
    return XR_SUCCESS;
}

XrResult XRAPI_CALL destroy_session(XrSession session) {
    Runtime& r = runtime();
    std::lock_guard lock(r.mutex);
    if (find_session(session, "xrDestroySession") == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    r.instance->destroy_session(session);
    r.frame_begun.notify_all();
    return XR_SUCCESS;
}

XrResult XRAPI_CALL begin_session(XrSession session, const XrSessionBeginInfo* info) {
    Runtime& r = runtime();
    std::lock_guard lock(r.mutex);
    Session* s = find_session(session, "xrBeginSession");
    if (s == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (info == nullptr || info->type != XR_TYPE_SESSION_BEGIN_INFO) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    if (info->primaryViewConfigurationType != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO) {
        return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
    }
    if (s->running) {
        return XR_ERROR_SESSION_RUNNING;
    }
    r.instance->wake_sessions();
    if (s->state != XR_SESSION_STATE_READY) {
        return XR_ERROR_SESSION_NOT_READY;
    }
    s->running = true;
    return XR_SUCCESS;
}

XrResult XRAPI_CALL request_exit_session(XrSession session) {
    Runtime& r = runtime();
    std::lock_guard lock(r.mutex);
    Session* s = find_session(session, "xrRequestExitSession");
    if (s == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (!s->running) {
        return XR_ERROR_SESSION_NOT_RUNNING;
    }
    // Down the state ladder one step at a time, as the client expects to see it.
    if (s->state == XR_SESSION_STATE_FOCUSED) {
        r.instance->change_state(session, XR_SESSION_STATE_VISIBLE);
    }
    if (s->state == XR_SESSION_STATE_VISIBLE || s->state == XR_SESSION_STATE_READY) {
        r.instance->change_state(session, XR_SESSION_STATE_SYNCHRONIZED);
    }
    if (s->state == XR_SESSION_STATE_SYNCHRONIZED) {
        r.instance->change_state(session, XR_SESSION_STATE_STOPPING);
    }
    return XR_SUCCESS;
}

XrResult XRAPI_CALL end_session(XrSession session) {
    Runtime& r = runtime();
    std::lock_guard lock(r.mutex);
    Session* s = find_session(session, "xrEndSession");
    if (s == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (!s->running) {
        return XR_ERROR_SESSION_NOT_RUNNING;
    }
    if (s->state != XR_SESSION_STATE_STOPPING) {
        return XR_ERROR_SESSION_NOT_STOPPING;
    }
    s->running = false;
    s->waited_frame.reset();
    s->begun_frame.reset();
    // The headset never stops a session by itself, so a stopped session was asked to exit.
    r.instance->change_state(session, XR_SESSION_STATE_IDLE);
    r.instance->change_state(session, XR_SESSION_STATE_EXITING);
    r.frame_begun.notify_all();
    return XR_SUCCESS;
}

}  // namespace simulated_headset::api
