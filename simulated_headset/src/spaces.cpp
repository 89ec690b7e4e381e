// Reference spaces and tracking. The head stands still at the configured pose in the STAGE space
// (origin on the floor at the centre of the play area); LOCAL sits at the head, turned only about
// the vertical; VIEW is the head itself. The eyes sit half the eye distance to either side of it.
#include <array>

#include "api.hpp"
#include "pose.hpp"
#include "runtime.hpp"

namespace simulated_headset::api {
namespace {

/// Distance between the centres of the eyes, in metres.
constexpr float eye_distance = 0.063f;

/// Each eye's field of view, in radians: wider towards its own side.
constexpr std::array<XrFovf, view_count> eye_fov = {{
    {-0.8727f, 0.7854f, 0.8378f, -0.8727f},
    {-0.7854f, 0.8727f, 0.8378f, -0.8727f},
}};

// The list enumerate_reference_spaces reports; create_reference_space accepts exactly these three
// types.
constexpr std::array<XrReferenceSpaceType, 3> reference_spaces = {
    XR_REFERENCE_SPACE_TYPE_VIEW, XR_REFERENCE_SPACE_TYPE_LOCAL, XR_REFERENCE_SPACE_TYPE_STAGE};

/// Where a reference space's own origin lies in the STAGE space.
XrPosef origin_in_stage(XrReferenceSpaceType type, const XrPosef& head) {
    // VIEW follows the whole head pose; LOCAL keeps the head's position but only its heading, so
    // it stays level; STAGE and any other type give the identity, since STAGE is the frame all
    // poses here are expressed in.
    switch (type) {
        case XR_REFERENCE_SPACE_TYPE_VIEW:
            return head;
        case XR_REFERENCE_SPACE_TYPE_LOCAL:
            return {pose::yaw_only(head.orientation), head.position};
        default:
            return pose::identity();
    }
}

/// Where a space created with an offset pose lies in the STAGE space.
XrPosef space_in_stage(const Space& space, const XrPosef& head) {
    // The offset is applied inside the reference space: a LOCAL space with an offset one metre
    // along -Z lies one metre ahead along the head's heading.
    return pose::compose(origin_in_stage(space.type, head), space.pose_in_reference_space);
}

// Callers already hold the runtime mutex when they read this.
const XrPosef& head_pose() {
    return runtime().instance->settings.head_pose;
}

// locate_space reports these four bits for every pair of spaces.
constexpr XrSpaceLocationFlags fully_tracked =
    XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT |
    XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT | XR_SPACE_LOCATION_POSITION_TRACKED_BIT;

}  // namespace

XrResult XRAPI_CALL enumerate_reference_spaces(XrSession session, uint32_t capacity,
                                               uint32_t* count, XrReferenceSpaceType* types) {
    std::lock_guard lock(runtime().mutex);
    if (find_session(session, "xrEnumerateReferenceSpaces") == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    // Uses two_call, which is handed the total count, whether an output array was given, and a
    // writer for one element.
    return two_call(capacity, count, types != nullptr, reference_spaces.size(), [&](uint32_t i) {
        types[i] = reference_spaces[i];
        return XR_SUCCESS;
    });
}

XrResult XRAPI_CALL create_reference_space(XrSession session,
                                           const XrReferenceSpaceCreateInfo* info, XrSpace* space) {
    Runtime& r = runtime();
    std::lock_guard lock(r.mutex);
    if (find_session(session, "xrCreateReferenceSpace") == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (info == nullptr || space == nullptr || info->type != XR_TYPE_REFERENCE_SPACE_CREATE_INFO) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    switch (info->referenceSpaceType) {
        case XR_REFERENCE_SPACE_TYPE_VIEW:
        case XR_REFERENCE_SPACE_TYPE_LOCAL:
        case XR_REFERENCE_SPACE_TYPE_STAGE:
            break;
        default:
            return XR_ERROR_REFERENCE_SPACE_UNSUPPORTED;
    }
    // The offset is stored as given and later used by space_in_stage.
    if (!pose::is_valid(info->poseInReferenceSpace)) {
        return XR_ERROR_POSE_INVALID;
    }
    const XrSpace handle = r.new_handle<XrSpace>();
    // The space records its session so locate_space and locate_views can refuse spaces that belong
    // to another session.
    r.instance->spaces[handle] = {session, info->referenceSpaceType, info->poseInReferenceSpace};
    *space = handle;
    return XR_SUCCESS;
}

XrResult XRAPI_CALL destroy_space(XrSpace space) {
    std::lock_guard lock(runtime().mutex);
    if (find_space(space, "xrDestroySpace") == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    runtime().instance->spaces.erase(space);
    return XR_SUCCESS;
}

XrResult XRAPI_CALL locate_space(XrSpace space, XrSpace base, XrTime time,
                                 XrSpaceLocation* location) {
    std::lock_guard lock(runtime().mutex);
    const Space* located = find_space(space, "xrLocateSpace");
    const Space* reference = find_space(base, "xrLocateSpace");
    if (located == nullptr || reference == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (location == nullptr || location->type != XR_TYPE_SPACE_LOCATION ||
        located->session != reference->session) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    // Any positive time gives the same answer, since the head does not move.
    if (time <= 0) {
        return XR_ERROR_TIME_INVALID;
    }
    const XrPosef& head = head_pose();
    location->locationFlags = fully_tracked;
    // Both spaces are taken into STAGE and the located one is expressed in the base: with the
    // default head at (0, 1.6, 0) and identity orientation, STAGE located in VIEW comes out at (0,
    // -1.6, 0) with identity orientation.
    location->pose = pose::compose(pose::inverse(space_in_stage(*reference, head)),
                                   space_in_stage(*located, head));
    return XR_SUCCESS;
}

XrResult XRAPI_CALL locate_views(XrSession session, const XrViewLocateInfo* info,
                                 XrViewState* state, uint32_t capacity, uint32_t* count,
                                 XrView* views) {
    std::lock_guard lock(runtime().mutex);
    if (find_session(session, "xrLocateViews") == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (info == nullptr || state == nullptr || info->type != XR_TYPE_VIEW_LOCATE_INFO ||
        state->type != XR_TYPE_VIEW_STATE) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    const Space* space = find_space(info->space, "xrLocateViews");
    if (space == nullptr || space->session != session) {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (info->viewConfigurationType != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO) {
        return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
    }
    if (info->displayTime <= 0) {
        return XR_ERROR_TIME_INVALID;
    }
    const XrPosef& head = head_pose();
    // Computed once so that each eye needs only one more compose.
    const XrPosef stage_to_space = pose::inverse(space_in_stage(*space, head));
    const XrResult result =
        two_call(capacity, count, views != nullptr, view_count, [&](uint32_t i) {
            if (views[i].type != XR_TYPE_VIEW) {
                return XR_ERROR_VALIDATION_FAILURE;
            }
            // View 0 is the left eye, offset -0.0315 m along the head's own X axis, and view 1 is
            // offset +0.0315 m; composing with head turns the offset with the head.
            const float side = i == 0 ? -0.5f : 0.5f;
            const XrPosef eye =
                pose::compose(head, {{0.0f, 0.0f, 0.0f, 1.0f}, {side * eye_distance, 0.0f, 0.0f}});
            views[i].pose = pose::compose(stage_to_space, eye);
            views[i].fov = eye_fov[i];
            return XR_SUCCESS;
        });
    // With tracking set to lost, all four bits are cleared, while the poses are still filled in
    // the same way.
    state->viewStateFlags =
        runtime().instance->settings.tracking
            ? XR_VIEW_STATE_ORIENTATION_VALID_BIT | XR_VIEW_STATE_POSITION_VALID_BIT |
                  XR_VIEW_STATE_ORIENTATION_TRACKED_BIT | XR_VIEW_STATE_POSITION_TRACKED_BIT
            : 0;
    return result;
}

}  // namespace simulated_headset::api
