// xrEndFrame checks what it is given; a refused submission leaves the frame open for a good one.
#include <climits>
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "client.hpp"

namespace headset_test {
namespace {

/// A frame end as the renderer submits it: one projection layer over both eyes.
struct Submission {
    // The members point into one another: info.layers points into `layers`, and the layer's views
    // point into `views`. A Submission is therefore filled in place and never copied.
    XrFrameEndInfo info;
    XrCompositionLayerProjection layer;
    std::vector<XrCompositionLayerProjectionView> views;
    // Holds the one projection layer as a base-header pointer, which is the form XrFrameEndInfo
    // takes.
    std::vector<const XrCompositionLayerBaseHeader*> layers;
};

struct SubmissionCase {
    const char* name;
    // Changes exactly one thing in an otherwise valid submission.
    std::function<void(Submission&)> spoil;
    XrResult expected;
};

void PrintTo(const SubmissionCase& c, std::ostream* out) {
    *out << c.name;
}

// The right eye's rectangle. The cases below show that it fills the whole 16x16 image: an offset
// of 1 or one more row is enough to push it past an edge.
XrRect2Di& rect(Submission& s) {
    return s.views[1].subImage.imageRect;
}

// The cases are checked in no particular order; each row's error is the only one its spoil
// introduces. For RectWhoseEndOverflows, offset plus width is INT32_MAX + INT32_MAX, beyond the
// int32 range, so a 32-bit sum would wrap.
const SubmissionCase submission_cases[] = {
    {"AdditiveBlendMode",
     [](Submission& s) { s.info.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_ADDITIVE; },
     XR_ERROR_ENVIRONMENT_BLEND_MODE_UNSUPPORTED},
    {"UnknownBlendMode",
     [](Submission& s) { s.info.environmentBlendMode = XrEnvironmentBlendMode(77); },
     XR_ERROR_VALIDATION_FAILURE},
    {"ZeroDisplayTime", [](Submission& s) { s.info.displayTime = 0; }, XR_ERROR_TIME_INVALID},
    {"SeventeenLayers",
     [](Submission& s) {
         // Seventeen copies of the one valid layer pointer, so the count is the only thing wrong.
         // The vector may reallocate, so info.layers is re-pointed.
         s.layers.assign(17, s.layers[0]);
         s.info.layerCount = 17;
         s.info.layers = s.layers.data();
     },
     XR_ERROR_LAYER_LIMIT_EXCEEDED},
    {"MissingLayerArray", [](Submission& s) { s.info.layers = nullptr; },
     XR_ERROR_VALIDATION_FAILURE},
    {"NullLayer", [](Submission& s) { s.layers[0] = nullptr; }, XR_ERROR_LAYER_INVALID},
    {"QuadLayer", [](Submission& s) { s.layer.type = XR_TYPE_COMPOSITION_LAYER_QUAD; },
     XR_ERROR_LAYER_INVALID},
    {"UnknownLayerFlag", [](Submission& s) { s.layer.layerFlags = 0x100; },
     XR_ERROR_VALIDATION_FAILURE},
    {"UnknownSpace",
     [](Submission& s) { s.layer.space = reinterpret_cast<XrSpace>(uintptr_t{0xBAD}); },
     XR_ERROR_HANDLE_INVALID},
    {"OneView", [](Submission& s) { s.layer.viewCount = 1; }, XR_ERROR_VALIDATION_FAILURE},
    {"ThreeViews",
     [](Submission& s) {
         // push_back may reallocate, so layer.views is re-pointed at the new storage.
         s.views.push_back(s.views[1]);
         s.layer.views = s.views.data();
         s.layer.viewCount = 3;
     },
     XR_ERROR_VALIDATION_FAILURE},
    {"MistypedView", [](Submission& s) { s.views[1].type = XR_TYPE_VIEW; },
     XR_ERROR_VALIDATION_FAILURE},
    {"UnknownSwapchain",
     [](Submission& s) {
         s.views[1].subImage.swapchain = reinterpret_cast<XrSwapchain>(uintptr_t{0xBAD});
     },
     XR_ERROR_HANDLE_INVALID},
    {"UnnormalisedOrientation",
     [](Submission& s) {
         // Here a quaternion of length 2 is refused, whereas the environment's head orientation of
         // the same length is normalised.
         s.views[0].pose.orientation = {0, 0, 0, 2};
     },
     XR_ERROR_POSE_INVALID},
    {"NonFinitePosition", [](Submission& s) { s.views[0].pose.position.y = NAN; },
     XR_ERROR_POSE_INVALID},
    {"RectBeyondRightEdge", [](Submission& s) { rect(s).offset.x = 1; },
     XR_ERROR_SWAPCHAIN_RECT_INVALID},
    {"RectBeyondBottomEdge", [](Submission& s) { rect(s).extent.height += 1; },
     XR_ERROR_SWAPCHAIN_RECT_INVALID},
    {"NegativeOffset", [](Submission& s) { rect(s).offset.y = -1; },
     XR_ERROR_SWAPCHAIN_RECT_INVALID},
    {"EmptyRect", [](Submission& s) { rect(s).extent.width = 0; }, XR_ERROR_SWAPCHAIN_RECT_INVALID},
    {"RectWhoseEndOverflows",
     [](Submission& s) {
         rect(s).offset.x = INT32_MAX;
         rect(s).extent.width = INT32_MAX;
     },
     XR_ERROR_SWAPCHAIN_RECT_INVALID},
    {"SecondArrayLayerOfOneLayer", [](Submission& s) { s.views[1].subImage.imageArrayIndex = 1; },
     XR_ERROR_VALIDATION_FAILURE},
};

// The second argument of set_headset is passed through as the shown code gives it.
class Submit : public testing::TestWithParam<SubmissionCase> {};

TEST_P(Submit, IsRefusedAndTheFrameStaysOpen) {
    set_headset("16x16", false);
    Client client;
    client.start();
    // The first frame only synchronises, so the second frame is the one asked to render.
    client.run_frame({});
    ASSERT_TRUE(client.wait_and_begin().shouldRender);
    // Clears the left eye to red and the right eye to blue before the layer is built.
    client.render({{1, 0, 0}, {0, 0, 1}});

    Submission s;
    client.fill_layer(s.layer, s.views);
    s.layers = {reinterpret_cast<const XrCompositionLayerBaseHeader*>(&s.layer)};
    s.info = typed<XrFrameEndInfo>(XR_TYPE_FRAME_END_INFO);
    s.info.displayTime = client.frame_state.predictedDisplayTime;
    s.info.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    s.info.layerCount = 1;
    s.info.layers = s.layers.data();
    GetParam().spoil(s);
    EXPECT_EQ(xrEndFrame(client.session, &s.info), GetParam().expected);

    // A fresh, unspoiled layer for the same frame. It must be accepted, which shows the refused
    // call left the frame begun.
    XrCompositionLayerProjection layer;
    std::vector<XrCompositionLayerProjectionView> views;
    client.fill_layer(layer, views);
    EXPECT_EQ(client.end_frame(client.frame_state.predictedDisplayTime,
                               {reinterpret_cast<const XrCompositionLayerBaseHeader*>(&layer)}),
              XR_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Headset, Submit, testing::ValuesIn(submission_cases),
                         [](const testing::TestParamInfo<SubmissionCase>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace headset_test
