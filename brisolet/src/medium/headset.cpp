/*
 * Runs the OpenXR frame loop for a stereo headset. wait_for_frame waits for the runtime, locates
 * one view per swapchain in spaces_[2] and begins the frame. finalize_frame ends that frame with a
 * projection layer built from those views. frame_state_ and located_views_ carry the state from
 * the first call to the second, so the two must alternate, and both are cleared at the end of each
 * frame.
 */
#include "medium/headset.hpp"

#include "fatal/stop.hpp"
#include "swapchain/headset.hpp"
#include "xr/check.hpp"

namespace brisolet {

namespace {

// A pose counts only when orientation and position are both valid.
constexpr XrViewStateFlags valid_pose =
    XR_VIEW_STATE_ORIENTATION_VALID_BIT | XR_VIEW_STATE_POSITION_VALID_BIT;

}  // namespace

XrMedium::XrMedium(std::unique_ptr<MediumData> data, std::shared_ptr<xr::Session> session,
                   std::array<std::unique_ptr<xr::Space>, 3> spaces,
                   std::vector<std::unique_ptr<ViewSwapchain>> swapchains)
    : Medium(std::move(data), std::move(swapchains)),
      session_(std::move(session)),
      spaces_(std::move(spaces)) {}

std::optional<std::vector<View>> XrMedium::wait_for_frame() {
    auto wait = xr::typed<XrFrameWaitInfo>(XR_TYPE_FRAME_WAIT_INFO);
    auto state = xr::typed<XrFrameState>(XR_TYPE_FRAME_STATE);
    xr::check(xrWaitFrame(session_->handle(), &wait, &state), "xrWaitFrame");
    // Kept so that finalize_frame can end the frame at the runtime's predicted display time.
    frame_state_ = state;
    // Cleared so that a frame that is not rendered cannot reuse the previous frame's views.
    located_views_.reset();

    std::vector<XrView> located;
    if (state.shouldRender) {
        auto info = xr::typed<XrViewLocateInfo>(XR_TYPE_VIEW_LOCATE_INFO);
        info.viewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
        info.displayTime = state.predictedDisplayTime;
        info.space = spaces_[2]->handle();
        auto view_state = xr::typed<XrViewState>(XR_TYPE_VIEW_STATE);
        // One view is requested per swapchain.
        const auto count = static_cast<uint32_t>(swapchains().size());
        located.assign(count, xr::typed<XrView>(XR_TYPE_VIEW));
        uint32_t found = 0;
        xr::check(
            xrLocateViews(session_->handle(), &info, &view_state, count, &found, located.data()),
            "xrLocateViews");
        // A mismatch is fatal; for example, finding 1 view for 2 swapchains stops the program.
        if (found != count) {
            fatal::stop("The headset located " + std::to_string(found) + " views for " +
                        std::to_string(count) + " swapchains.");
        }
        // Poses that are not valid would be submitted as they are; such a frame shows nothing.
        if ((view_state.viewStateFlags & valid_pose) != valid_pose) {
            located.clear();
        }
    }
    auto begin = xr::typed<XrFrameBeginInfo>(XR_TYPE_FRAME_BEGIN_INFO);
    // The frame is begun even when there is nothing to render, so the xrEndFrame in finalize_frame
    // always closes a frame that was begun.
    xr::check(xrBeginFrame(session_->handle(), &begin), "xrBeginFrame");
    if (located.empty()) {
        return std::nullopt;
    }
    auto views = views_from_located(located);
    // Stored for finalize_frame, where view i supplies the pose and field of view for swapchain i.
    located_views_ = std::move(located);
    return views;
}

void XrMedium::finalize_frame() {
    // Falls back to 0 when no frame state was recorded.
    const XrTime display_time = frame_state_ ? frame_state_->predictedDisplayTime : 0;
    std::vector<XrCompositionLayerProjectionView> projection_views;
    if (located_views_) {
        const auto& eyes = swapchains();
        for (std::size_t i = 0; i < eyes.size(); ++i) {
            const auto& swapchain = *eyes[i]->swapchain;
            const auto [width, height] = swapchain.dimensions();
            auto view = xr::typed<XrCompositionLayerProjectionView>(
                XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW);
            view.pose = (*located_views_)[i].pose;
            view.fov = (*located_views_)[i].fov;
            // The runtime's own swapchain handle is taken from the XR swapchain wrapper.
            view.subImage.swapchain = static_cast<const swapchain::XrSwapchain&>(swapchain).inner();
            // The whole image, starting at its origin, is submitted.
            view.subImage.imageRect = {{0, 0},
                                       {static_cast<int32_t>(width), static_cast<int32_t>(height)}};
            view.subImage.imageArrayIndex = 0;
            projection_views.push_back(view);
        }
    }
    auto layer = xr::typed<XrCompositionLayerProjection>(XR_TYPE_COMPOSITION_LAYER_PROJECTION);
    layer.layerFlags = 0;
    layer.space = spaces_[2]->handle();
    layer.viewCount = static_cast<uint32_t>(projection_views.size());
    layer.views = projection_views.data();
    const XrCompositionLayerBaseHeader* layers[] = {
        reinterpret_cast<const XrCompositionLayerBaseHeader*>(&layer)};

    auto end = xr::typed<XrFrameEndInfo>(XR_TYPE_FRAME_END_INFO);
    end.displayTime = display_time;
    end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    // With no located views, the frame ends with zero layers and a null layer list.
    end.layerCount = projection_views.empty() ? 0 : 1;
    end.layers = projection_views.empty() ? nullptr : layers;
    // The state is cleared before xrEndFrame; the pose and field of view were already copied into
    // projection_views.
    frame_state_.reset();
    located_views_.reset();
    xr::check(xrEndFrame(session_->handle(), &end), "xrEndFrame");
}

std::array<std::uint32_t, 2> XrMedium::get_dimensions() const {
    // Always stops the program.
    fatal::stop("not implemented");
}

}  // namespace brisolet
