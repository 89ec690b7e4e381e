/*
 * Holds the runtime's single process-wide state and the instance-level OpenXR calls: creating and
 * destroying the one instance, reporting its properties, draining its event queue and naming
 * results and structure types. Each call that looks up a handle holds the runtime's mutex while it
 * does, and a lookup matches the numbers that new_handle handed out rather than following
 * pointers. Destroying a session also removes its spaces, swapchains and queued events, and
 * records each handle in the instance's gone map so that a later lookup can report what became of
 * it. A session held IDLE becomes READY only when wake_sessions runs, as xrPollEvent does before
 * it reads the queue.
 */
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include <openxr/openxr_reflection.h>

#include "api.hpp"
#include "runtime.hpp"

namespace simulated_headset {
namespace {

constexpr const char* runtime_name = "tarnwick simulated headset";
constexpr XrVersion runtime_version = XR_MAKE_VERSION(0, 1, 0);

// The names that xrResultToString and xrStructureTypeToString give; null for a value without one.
#define SIMULATED_HEADSET_NAME(name, number) \
    case name:                               \
        return #name;

// Each enumerant in the reflection header's list becomes a case that returns its own spelling. A
// value outside the list falls through to null, and the callers then format an XR_UNKNOWN_ name
// instead.
const char* name_of(XrResult value) {
    switch (value) { XR_LIST_ENUM_XrResult(SIMULATED_HEADSET_NAME) }
    return nullptr;
}

const char* name_of(XrStructureType value) {
    switch (value) { XR_LIST_ENUM_XrStructureType(SIMULATED_HEADSET_NAME) }
    return nullptr;
}

#undef SIMULATED_HEADSET_NAME

/// Records in the capture folder what the client's instance was created with, so that a test can
/// see what the client asked for (the OpenXR version above all, which any 1.0.x satisfies).
bool write_application_info(const std::string& folder, const XrApplicationInfo& application) {
    // A null file or a negative fprintf result leaves written false, and the path is reported on
    // standard error either way.
    const std::string path = folder + "/application-info.txt";
    std::FILE* file = std::fopen(path.c_str(), "w");
    const bool written =
        file != nullptr &&
        std::fprintf(file,
                     "applicationName: %s\napplicationVersion: %u\nengineName: %s\n"
                     "engineVersion: %u\napiVersion: %u.%u.%u\n",
                     application.applicationName, application.applicationVersion,
                     application.engineName, application.engineVersion,
                     static_cast<unsigned>(XR_VERSION_MAJOR(application.apiVersion)),
                     static_cast<unsigned>(XR_VERSION_MINOR(application.apiVersion)),
                     static_cast<unsigned>(XR_VERSION_PATCH(application.apiVersion))) > 0;
    // The short-circuit skips fclose when the open failed. A failed close counts as a failure
    // because buffered output may only reach the file at that point.
    if (file == nullptr || std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "simulated headset: could not write %s\n", path.c_str());
        return false;
    }
    return true;
}

/// Whether `instance` names the live instance.
bool is_alive(XrInstance instance) {
    // This takes the lock itself because the string calls hold none. It lets go before they
    // format, which needs no instance state.
    std::lock_guard lock(runtime().mutex);
    return find_instance(instance) != nullptr;
}

}  // namespace

Runtime& runtime() {
    // A function-local static is built on first use, and C++ makes that initialisation
    // thread-safe, so the mutex exists before any entry point locks it.
    static Runtime state;
    return state;
}

XrTime now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    // Converting tv_sec to XrTime before multiplying keeps the product in 64 bits: for example, 5
    // s and 250 ns give 5'000'000'250.
    return XrTime{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

Instance* find_instance(XrInstance handle) {
    Runtime& r = runtime();
    // The caller must already hold the runtime's mutex. A null handle never matches, and
    // handed-out numbers start at 1.
    return r.instance && handle != XR_NULL_HANDLE && r.instance->handle == handle ? &*r.instance
                                                                                  : nullptr;
}

namespace {

// Handles are the numbers new_handle produced, so this recovers that number as the key of the gone
// map.
uint64_t number_of(const void* handle) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
}

template <class Handle, class Object>
Object* find_in(std::map<Handle, Object> Instance::*objects, Handle handle, const char* call) {
    // The pointer to member picks which of the instance's maps to search, so one body serves
    // sessions, spaces and swapchains.
    Runtime& r = runtime();
    if (!r.instance) {
        return nullptr;
    }
    auto& map = (*r.instance).*objects;
    if (const auto found = map.find(handle); found != map.end()) {
        return &found->second;
    }
    // A handle missing from the live map but listed in gone is reported on standard error. A
    // handle that is neither returns null silently.
    if (const auto gone = r.instance->gone.find(number_of(handle));
        gone != r.instance->gone.end()) {
        std::fprintf(stderr, "simulated headset: %s names %s\n", call, gone->second.c_str());
    }
    return nullptr;
}

}  // namespace

Session* find_session(XrSession handle, const char* call) {
    return find_in(&Instance::sessions, handle, call);
}

Space* find_space(XrSpace handle, const char* call) {
    return find_in(&Instance::spaces, handle, call);
}

Swapchain* find_swapchain(XrSwapchain handle, const char* call) {
    return find_in(&Instance::swapchains, handle, call);
}

void Instance::change_state(XrSession session, XrSessionState state) {
    // at() throws when the session is not in the map, so callers pass only live sessions. The
    // event records the session, the new state and the current time.
    sessions.at(session).state = state;
    // Bounded without a limit: one session at a time, whose events go with it.
    events.push_back({XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED, nullptr, session, state, now()});
}

void Instance::wake_sessions() {
    const XrTime t = now();
    for (auto& [handle, session] : sessions) {
        // The hold ends once ready_at is at or before now. Resetting it first means READY is
        // queued once, not on every later poll.
        if (session.ready_at && *session.ready_at <= t) {
            session.ready_at.reset();
            change_state(handle, XR_SESSION_STATE_READY);
        }
    }
}

void Instance::destroy_swapchain(XrSwapchain handle) {
    Swapchain& swapchain = swapchains.at(handle);
    // The images are freed through the owning session's Gpu, so the session must still be in the
    // map when this runs.
    sessions.at(swapchain.session).gpu->destroy_images(swapchain.images);
    swapchains.erase(handle);
}

void Instance::destroy_session(XrSession handle) {
    // For example, session 7 yields ", which went with its destroyed session 7", which is appended
    // to each removed space and swapchain.
    const std::string with_session =
        ", which went with its destroyed session " + std::to_string(number_of(handle));
    std::erase_if(spaces, [&](const auto& entry) {
        if (entry.second.session != handle) {
            return false;
        }
        gone[number_of(entry.first)] =
            "space " + std::to_string(number_of(entry.first)) + with_session;
        return true;
    });
    // Handles are gathered first because destroy_swapchain erases from the map this loop would
    // otherwise be walking.
    std::vector<XrSwapchain> owned;
    for (const auto& [swapchain, object] : swapchains) {
        if (object.session == handle) {
            owned.push_back(swapchain);
        }
    }
    for (XrSwapchain swapchain : owned) {
        destroy_swapchain(swapchain);
        gone[number_of(swapchain)] =
            "swapchain " + std::to_string(number_of(swapchain)) + with_session;
    }
    // The client will never look at events of a session it destroyed; their handle would dangle.
    std::erase_if(events, [&](const auto& event) { return event.session == handle; });
    // The session is erased last, after its swapchains have released their images through its Gpu.
    sessions.erase(handle);
    gone[number_of(handle)] =
        "session " + std::to_string(number_of(handle)) + ", which was destroyed";
}

namespace api {

XrResult XRAPI_CALL enumerate_instance_extension_properties(const char* layer, uint32_t capacity,
                                                            uint32_t* count,
                                                            XrExtensionProperties* properties) {
    // The runtime offers no API layers of its own, so any named layer is absent.
    if (layer != nullptr) {
        return XR_ERROR_API_LAYER_NOT_PRESENT;
    }
    // There is exactly one extension, so size 1: a capacity of 0 only reports the count, and a
    // capacity of 1 or more fills the first element.
    return two_call(capacity, count, properties != nullptr, 1, [&](uint32_t i) {
        // Each element's type is checked before it is written.
        if (properties[i].type != XR_TYPE_EXTENSION_PROPERTIES) {
            return XR_ERROR_VALIDATION_FAILURE;
        }
        std::snprintf(properties[i].extensionName, XR_MAX_EXTENSION_NAME_SIZE, "%s",
                      XR_KHR_VULKAN_ENABLE_EXTENSION_NAME);
        properties[i].extensionVersion = XR_KHR_vulkan_enable_SPEC_VERSION;
        return XR_SUCCESS;
    });
}

XrResult XRAPI_CALL create_instance(const XrInstanceCreateInfo* info, XrInstance* instance) {
    if (info == nullptr || instance == nullptr || info->type != XR_TYPE_INSTANCE_CREATE_INFO ||
        info->createFlags != 0 ||
        (info->enabledExtensionCount > 0 && info->enabledExtensionNames == nullptr)) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    const XrApplicationInfo& application = info->applicationInfo;
    // Only major and minor tell versions apart: every 1.0.x is the 1.0 the runtime implements.
    if (XR_VERSION_MAJOR(application.apiVersion) != XR_VERSION_MAJOR(api_version) ||
        XR_VERSION_MINOR(application.apiVersion) != XR_VERSION_MINOR(api_version)) {
        return XR_ERROR_API_VERSION_UNSUPPORTED;
    }
    // strnlen is bounded by the array size. A name that fills the whole array has no terminator,
    // so it fails validation.
    const size_t name_length = strnlen(application.applicationName, XR_MAX_APPLICATION_NAME_SIZE);
    if (name_length == XR_MAX_APPLICATION_NAME_SIZE ||
        strnlen(application.engineName, XR_MAX_ENGINE_NAME_SIZE) == XR_MAX_ENGINE_NAME_SIZE) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    // An empty application name is a naming error rather than a malformed structure.
    if (name_length == 0) {
        return XR_ERROR_NAME_INVALID;
    }
    bool vulkan = false;
    // Any name other than the Vulkan extension fails the whole call. Naming that extension twice
    // is accepted.
    for (uint32_t i = 0; i < info->enabledExtensionCount; ++i) {
        const char* name = info->enabledExtensionNames[i];
        if (name == nullptr) {
            return XR_ERROR_VALIDATION_FAILURE;
        }
        if (std::string_view(name) != XR_KHR_VULKAN_ENABLE_EXTENSION_NAME) {
            return XR_ERROR_EXTENSION_NOT_PRESENT;
        }
        vulkan = true;
    }
    // API layers are the loader's business: it has put them in front of the runtime already.

    Runtime& r = runtime();
    std::lock_guard lock(r.mutex);
    // A second instance is refused while one is alive.
    if (r.instance) {
        return XR_ERROR_LIMIT_REACHED;
    }
    Settings settings;
    // The settings are read afresh for each instance, and a complaint about them goes to standard
    // error.
    if (const auto complaint = read_settings(settings)) {
        std::fprintf(stderr, "%s\n", complaint->c_str());
        return XR_ERROR_INITIALIZATION_FAILED;
    }
    // An empty capture folder means that nothing is recorded.
    if (!settings.capture_dir.empty() &&
        !write_application_info(settings.capture_dir, application)) {
        return XR_ERROR_RUNTIME_FAILURE;
    }
    // The instance is built only after every check has passed, so a failed call leaves the runtime
    // without one.
    r.instance.emplace();
    r.instance->handle = r.new_handle<XrInstance>();
    r.instance->settings = std::move(settings);
    r.instance->vulkan_enabled = vulkan;
    *instance = r.instance->handle;
    return XR_SUCCESS;
}

XrResult XRAPI_CALL destroy_instance(XrInstance instance) {
    Runtime& r = runtime();
    std::lock_guard lock(r.mutex);
    Instance* i = find_instance(instance);
    if (i == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    // Each pass destroys the first remaining session, because destroy_session erases it from the
    // map.
    while (!i->sessions.empty()) {
        i->destroy_session(i->sessions.begin()->first);
    }
    r.instance.reset();
    // This wakes any thread waiting on frame_begun so that it can find the instance gone.
    r.frame_begun.notify_all();
    return XR_SUCCESS;
}

XrResult XRAPI_CALL get_instance_properties(XrInstance instance, XrInstanceProperties* properties) {
    std::lock_guard lock(runtime().mutex);
    if (find_instance(instance) == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (properties == nullptr || properties->type != XR_TYPE_INSTANCE_PROPERTIES) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    properties->runtimeVersion = runtime_version;
    std::snprintf(properties->runtimeName, XR_MAX_RUNTIME_NAME_SIZE, "%s", runtime_name);
    return XR_SUCCESS;
}

XrResult XRAPI_CALL poll_event(XrInstance instance, XrEventDataBuffer* event) {
    std::lock_guard lock(runtime().mutex);
    Instance* i = find_instance(instance);
    if (i == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (event == nullptr || event->type != XR_TYPE_EVENT_DATA_BUFFER) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    i->wake_sessions();
    if (i->events.empty()) {
        return XR_EVENT_UNAVAILABLE;
    }
    // Only the size of a state-change event is copied, which covers the type field, and the rest
    // of the client's buffer is left as it was. Events leave the queue oldest first.
    std::memcpy(event, &i->events.front(), sizeof(XrEventDataSessionStateChanged));
    i->events.pop_front();
    return XR_SUCCESS;
}

XrResult XRAPI_CALL result_to_string(XrInstance instance, XrResult value,
                                     char buffer[XR_MAX_RESULT_STRING_SIZE]) {
    if (!is_alive(instance)) {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (buffer == nullptr) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    if (const char* name = name_of(value)) {
        std::snprintf(buffer, XR_MAX_RESULT_STRING_SIZE, "%s", name);
    } else {
        // A positive or zero code counts as success: for example, 7 gives XR_UNKNOWN_SUCCESS_7 and
        // -99 gives XR_UNKNOWN_FAILURE_-99.
        std::snprintf(buffer, XR_MAX_RESULT_STRING_SIZE, "XR_UNKNOWN_%s_%d",
                      value >= 0 ? "SUCCESS" : "FAILURE", static_cast<int>(value));
    }
    return XR_SUCCESS;
}

XrResult XRAPI_CALL structure_type_to_string(XrInstance instance, XrStructureType value,
                                             char buffer[XR_MAX_STRUCTURE_NAME_SIZE]) {
    if (!is_alive(instance)) {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (buffer == nullptr) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    if (const char* name = name_of(value)) {
        std::snprintf(buffer, XR_MAX_STRUCTURE_NAME_SIZE, "%s", name);
    } else {
        // For example, 9999 with no known name gives XR_UNKNOWN_STRUCTURE_TYPE_9999.
        std::snprintf(buffer, XR_MAX_STRUCTURE_NAME_SIZE, "XR_UNKNOWN_STRUCTURE_TYPE_%d",
                      static_cast<int>(value));
    }
    return XR_SUCCESS;
}

}  // namespace api
}  // namespace simulated_headset
