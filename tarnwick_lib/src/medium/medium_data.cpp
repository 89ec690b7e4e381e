/*
 * Holds a medium's data as a uniform part, shared by both kinds of medium, and a specialized part
 * that is either a window or a headset, and routes each frame's work by which one it holds.
 * handle_events sends the work to the window handling or the XR handling. get_camera_transforms
 * derives a view's position, view matrix and projection from the shared camera. The attach
 * functions fill in the window surface or the OpenXR handles later, and they ignore a medium of
 * the other kind.
 */
#include "tarnwick_lib/medium/medium_data.hpp"

#include <utility>

#include "medium/handling.hpp"
#include "tarnwick_lib/window/cursor.hpp"

namespace tarnwick_lib::medium {

namespace {

// These are the near and far planes of every projection built below.
constexpr float near_distance = 0.001f;
constexpr float far_distance = 1000.0f;

}  // namespace

UniformMediumData UniformMediumData::new_(std::shared_ptr<brisolet::camera::Camera> camera,
                                          std::shared_ptr<vm::event::DeviceStore> device_store,
                                          vm::event::EventSender event_sender) {
    return {std::move(camera), std::move(device_store), std::move(event_sender)};
}

SpecializedMediumData SpecializedMediumData::new_window(
    std::shared_ptr<window::EventLoop> event_loop) {
    WindowMediumData data;
    data.event_loop = std::move(event_loop);
    return {std::move(data)};
}

SpecializedMediumData SpecializedMediumData::new_headset() {
    return {HeadsetMediumData{}};
}

MediumData::MediumData(UniformMediumData uniform, SpecializedMediumData specialized)
    : uniform(std::move(uniform)), specialized(std::move(specialized)) {}

brisolet::HandleEventsCommands MediumData::handle_events(std::chrono::nanoseconds delta) {
    // The conversion registers devices: the store is held for the whole call.
    vm::event::DeviceStore& devices = *uniform.device_store;
    if (auto* window = std::get_if<WindowMediumData>(&specialized.value)) {
        return handle_window_events(*window, uniform, devices, delta);
    }
    // Anything that is not a window is taken to be a headset. The XR path adds no commands, so it
    // returns an empty list.
    handle_xr_events(std::get<HeadsetMediumData>(specialized.value), uniform.event_sender);
    return {};
}

brisolet::CameraTransforms MediumData::get_camera_transforms(
    std::size_t, const brisolet::View& view, std::array<std::uint32_t, 2>) const {
    const brisolet::camera::Camera& camera = *uniform.camera;
    const brisolet_math::Mat4 camera_view = camera.get_view_matrix();
    const brisolet_math::Mat4 rotation = camera.get_view_rotation_matrix();
    const brisolet_math::Vec3& p = view.position;
    // In offset * camera_view the camera's view applies first, then the view's translation, then
    // its orientation.
    const brisolet_math::Mat4 offset =
        view.orientation.to_homogeneous() * brisolet_math::Mat4::translation(p.x, p.y, p.z);
    // Where the view sits in the world: the camera's position plus the view's own offset, turned
    // back from view space into world space.
    const brisolet_math::Vec3 position =
        camera.get_position() +
        (rotation.transpose() * (-p).into_homogeneous_position()).into_projected();
    const auto& [left, right, up, down] = view.fov;
    // The fov is unpacked as left, right, up, down but passed to the projection as right, up,
    // left, down.
    return {position, offset * camera_view,
            brisolet::construct_perspective_projection_matrix_asymmetric(
                near_distance, far_distance, right, up, left, down)};
}

void attach_window(const WindowSurface& surface, MediumData& data) {
    if (auto* window = std::get_if<WindowMediumData>(&data.specialized.value)) {
        window->window_surface = surface;
    }
    window::hide_cursor();
}

bool quit_requested(MediumData& data) {
    auto* window = std::get_if<WindowMediumData>(&data.specialized.value);
    // A headset never reports a quit here. For a window, the check also holds the pending events
    // for the next pump.
    return window != nullptr && window_quit_requested(*window);
}

void attach_xr_session(XrInstance instance, XrSession session, MediumData& data) {
    // Handles given to a medium that is not a headset are dropped.
    if (auto* headset = std::get_if<HeadsetMediumData>(&data.specialized.value)) {
        headset->instance = instance;
        headset->session = session;
    }
}

}  // namespace tarnwick_lib::medium
