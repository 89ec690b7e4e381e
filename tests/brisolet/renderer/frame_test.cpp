// Frames of an empty scene through the whole renderer: the window and both eyes, resizing, the
// frames the headset says not to render, and a long run.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "brisolet/pipeline/cache.hpp"
#include "brisolet/swapchain.hpp"
#include "brisolet/vk/gpu_future.hpp"
#include "renderer_fixture.hpp"

namespace brisolet::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

// getline drops the piece after a final newline, so text ending in "\n" yields no trailing empty
// line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

// build() returns what start-up printed, so any extra or missing line changes the count of six.
TEST_F(RendererTest, StartUpPrintsItsProgressInOrder) {
    const auto printed = lines(build());
    ASSERT_EQ(printed.size(), 6u) << ::testing::PrintToString(printed);
    EXPECT_THAT(printed[0],
                MatchesRegex("Supported OpenXR extensions: \\{.*XR_KHR_vulkan_enable.*\\}"));
    EXPECT_THAT(printed[1], MatchesRegex("physical_device: .*llvmpipe.*"));
    EXPECT_THAT(printed[2], MatchesRegex("Supported formats: \\[.*B8G8R8A8_SRGB.*\\]"));
    // The window's swapchain first, then one per eye.
    EXPECT_THAT(
        std::vector(printed.begin() + 3, printed.end()),
        ElementsAre("format: B8G8R8A8_SRGB", "format: B8G8R8A8_SRGB", "format: B8G8R8A8_SRGB"));
}

// The application info is captured from the instance creation, so the request is checked as sent.
TEST_F(RendererTest, AsksTheRuntimeForOpenXr10WhateverTheHeadersSay) {
    build();
    // The builder's version 0.1.0 and the engine's own pack to 4096.
    EXPECT_EQ(captured_application_info(),
              "applicationName: renderer test\napplicationVersion: 4096\nengineName: brisolet\n"
              "engineVersion: 4096\napiVersion: 1.0.0\n");
}

/// The session states that `events` announce for `session`, in order.
std::vector<XrSessionState> states(const std::vector<XrEventDataBuffer>& events,
                                   XrSession session) {
    // An XrEventDataBuffer is large enough for any event, so the cast is read only after the type
    // check.
    std::vector<XrSessionState> result;
    for (const auto& event : events) {
        if (event.type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED) {
            const auto& changed = reinterpret_cast<const XrEventDataSessionStateChanged&>(event);
            // Every state change must belong to the fixture's session; a mismatch fails the
            // calling test.
            EXPECT_EQ(changed.session, session);
            result.push_back(changed.state);
        }
    }
    return result;
}

// The events from before the session began are handed to the host unchanged, ending in READY.
TEST_F(RendererTest, EventsPolledBeforeTheSessionBeganReachTheHostFirstAndUnchanged) {
    build();
    // The session began only once it was ready; the host gets what was polled meanwhile.
    EXPECT_EQ(states(events_before_begin(), xr_session()),
              (std::vector{XR_SESSION_STATE_IDLE, XR_SESSION_STATE_READY}));
    render_frame();
    render_frame();
    std::vector<XrEventDataBuffer> later;
    // Drains the queue until the runtime stops returning XR_SUCCESS, which is how OpenXR reports
    // no more events.
    for (;;) {
        XrEventDataBuffer event{};
        // OpenXR expects the buffer's type to be reset before each poll.
        event.type = XR_TYPE_EVENT_DATA_BUFFER;
        if (xrPollEvent(xr_instance(), &event) != XR_SUCCESS) {
            break;
        }
        later.push_back(event);
    }
    // Two frames take the session on through SYNCHRONIZED and VISIBLE to FOCUSED.
    EXPECT_EQ(states(later, xr_session()),
              (std::vector{XR_SESSION_STATE_SYNCHRONIZED, XR_SESSION_STATE_VISIBLE,
                           XR_SESSION_STATE_FOCUSED}));
}

TEST_F(RendererTest, EmptySceneClearsTheWindowAndBothEyes) {
    build();
    // Painted white first, so an all-black result proves the renderer cleared the window.
    paint_window(255, 255, 255);
    // The headset's first wait says not to render: no eye image for frame 0.
    EXPECT_EQ(render_frame(), "");
    EXPECT_FALSE(headset().views().has_value());
    EXPECT_FALSE(captured_eye(0, 0).has_value());
    EXPECT_EQ(render_frame(), "");
    // Pictures are read only after the GPU is idle, or they could show unfinished frames.
    finish_gpu_work();
    for (std::uint32_t eye = 0; eye < 2; ++eye) {
        const auto picture = captured_eye(1, eye);
        ASSERT_TRUE(picture.has_value()) << "eye " << eye;
        EXPECT_EQ(picture->width, eye_width);
        EXPECT_EQ(picture->height, eye_height);
        EXPECT_TRUE(picture->all(0, 0, 0)) << "eye " << eye;
    }
    ASSERT_TRUE(headset().views().has_value());
    EXPECT_EQ(headset().views()->size(), 2u);
    const Picture window = window_pixels();
    EXPECT_EQ(window.width, 320u);
    EXPECT_TRUE(window.all(0, 0, 0));
}

TEST_F(RendererTest, EyesWhosePosesAreNotValidShowNothing) {
    // Set only around build() and unset at once, so later tests start with normal tracking.
    setenv("SIMULATED_HEADSET_TRACKING", "lost", 1);
    build();
    unsetenv("SIMULATED_HEADSET_TRACKING");
    for (int frame = 0; frame < 3; ++frame) {
        render_frame();
    }
    finish_gpu_work();
    // Every frame ends with no layer, so the headset captures nothing, and no view is stored.
    for (std::uint64_t frame = 0; frame < 3; ++frame) {
        EXPECT_FALSE(captured_eye(frame, 0).has_value()) << frame;
    }
    EXPECT_FALSE(headset().views().has_value());
    EXPECT_TRUE(static_cast<const FixedCameraData&>(headset().data()).requests.empty());
    // The window is still asked for its camera every frame; only the eyes are skipped.
    EXPECT_EQ(window_data().requests.size(), 3u);
}

TEST_F(RendererTest, EachViewIsAskedForItsCameraWithItsOwnSizeAndGetsTheSceneTime) {
    // An explicit window size, so the window's requests and uniforms can be told apart from the
    // eyes'.
    build(320, 240);
    render_frame();
    render_frame();
    finish_gpu_work();
    // The window draws in both frames, at its size; the eyes only in the second.
    ASSERT_EQ(window_data().requests.size(), 2u);
    EXPECT_EQ(window_data().requests[1].view_index, 0u);
    EXPECT_EQ(window_data().requests[1].dimensions, (std::array<std::uint32_t, 2>{320, 240}));
    const auto& eyes = static_cast<const FixedCameraData&>(headset().data()).requests;
    ASSERT_EQ(eyes.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(eyes[k].view_index, k);
        EXPECT_EQ(eyes[k].dimensions, (std::array<std::uint32_t, 2>{eye_width, eye_height}));
    }
    // The last view drawn is the window's: its scene uniforms stay in the staging buffer.
    pipeline::SceneUBO scene{};
    ASSERT_TRUE(renderer()
                    .pipeline_cache()
                    .shared_resources()
                    ->scene_ubo_buffer.staging_buffer.buffer()
                    ->read(0, std::as_writable_bytes(std::span(&scene, 1)))
                    .ok());
    // The uniform holds the window's size as floats alongside the scene time.
    EXPECT_EQ(scene.time_elapsed, 2.5f);
    EXPECT_EQ(scene.dimensions[0], 320.0f);
    EXPECT_EQ(scene.dimensions[1], 240.0f);
}

TEST_F(RendererTest, EveryFrameStaysOrderedAfterThePreviousAcrossPresentation) {
    build();
    render_frame();
    // The window's presentation took its own semaphore; the next submission still has one.
    EXPECT_GT(renderer().frame_future().wait_count(), 0u);
    render_frame();
    EXPECT_GT(renderer().frame_future().wait_count(), 0u);
}

TEST_F(RendererTest, WindowOffersImmediatePresentationUnderX11) {
    build();
    // The window's surface offers IMMEDIATE under X11 and the chooser ranks it first, while an eye
    // swapchain has no present mode at all.
    EXPECT_EQ(swapchain::present_mode(*window().swapchains()[0]->swapchain),
              VK_PRESENT_MODE_IMMEDIATE_KHR);
    EXPECT_FALSE(swapchain::present_mode(*headset().swapchains()[0]->swapchain).has_value());
}

/// The size-dependent images of every slot: eyes 0 and 1, window 2.
std::vector<std::shared_ptr<vk::ImageView>> depth_images(Brisolet& renderer) {
    // Images are compared by pointer, so equal entries mean an image was kept, not rebuilt.
    std::vector<std::shared_ptr<vk::ImageView>> images;
    const auto& shared = *renderer.pipeline_cache().shared_resources();
    for (ViewSlot slot; slot.index < 3; ++slot.index) {
        images.push_back(shared.size_dependent_images(slot)->depth);
    }
    return images;
}

// The host's command marks only the window for recreation; the eyes' depth images must stay the
// same objects and keep their size.
TEST_F(RendererTest, HostResizeCommandRecreatesOnlyTheWindowInTheNextFrame) {
    build(320, 240);
    render_frame();
    render_frame();
    const auto before = depth_images(renderer());
    resize_window(200, 150);
    window().recreate_view_swapchain(0);
    // The new size is taken in the very next frame, and the message names it.
    EXPECT_EQ(render_frame(), "Resizing to: [200; 150]\n");
    EXPECT_EQ(window().swapchains()[0]->swapchain->dimensions(),
              (std::array<std::uint32_t, 2>{200, 150}));
    EXPECT_EQ(window_data().requests.back().dimensions, (std::array<std::uint32_t, 2>{200, 150}));
    const auto after = depth_images(renderer());
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    ASSERT_NE(after[2], before[2]);
    EXPECT_EQ(after[2]->extent().width, 200u);
    EXPECT_EQ(after[2]->extent().height, 150u);
    EXPECT_EQ(headset().swapchains()[0]->swapchain->dimensions(),
              (std::array<std::uint32_t, 2>{eye_width, eye_height}));
    // With nothing left to recreate, the following frame prints nothing.
    EXPECT_EQ(render_frame(), "");
    finish_gpu_work();
    EXPECT_EQ(window_pixels().width, 200u);
    EXPECT_TRUE(window_pixels().all(0, 0, 0));
}

TEST_F(RendererTest, WindowResizedBehindTheRenderersBackIsRedrawnAtItsNewSizeInTheSameFrame) {
    build(320, 240);
    render_frame();
    resize_window(256, 192);
    paint_window(255, 255, 255);
    // X11 reports the old swapchain as suboptimal, never out of date.
    EXPECT_EQ(render_frame(), "Resizing to: [256; 192]\n");
    EXPECT_EQ(window().swapchains()[0]->swapchain->dimensions(),
              (std::array<std::uint32_t, 2>{256, 192}));
    // stale is cleared once the recreation succeeds.
    EXPECT_FALSE(window().swapchains()[0]->stale);
    finish_gpu_work();
    const Picture picture = window_pixels();
    EXPECT_EQ(picture.width, 256u);
    EXPECT_TRUE(picture.all(0, 0, 0));
    EXPECT_EQ(render_frame(), "");
}

TEST_F(RendererTest, WindowResizedBetweenTheEventPumpAndTheAcquireIsRecreatedOnceAtItsNewSize) {
    build(320, 240);
    render_frame();
    // Each resize reaches the X server after the window library's events were pumped, so the
    // library still reports the old size while the surface only takes the new one.
    struct Step {
        const char* noticed_by;
        bool host_command;
        int width, height;
    };
    const Step steps[] = {
        {"the acquire, which finds the swapchain suboptimal", false, 300, 200},
        {"the host's resize command", true, 280, 180},
    };
    // The first step reaches recreation through the acquire, the second through the host's
    // command; both must end in one recreation at the X server's size.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.noticed_by);
        resize_window_in_x_server(step.width, step.height);
        if (step.host_command) {
            window().recreate_view_swapchain(0);
        }
        const std::array<std::uint32_t, 2> size{static_cast<std::uint32_t>(step.width),
                                                static_cast<std::uint32_t>(step.height)};
        EXPECT_EQ(render_frame(false), "Resizing to: [" + std::to_string(size[0]) + "; " +
                                           std::to_string(size[1]) + "]\n");
        EXPECT_EQ(window().swapchains()[0]->swapchain->dimensions(), size);
        EXPECT_FALSE(window().swapchains()[0]->stale);
        EXPECT_EQ(window_data().requests.back().dimensions, size);
        // The window library reports the resize with the next pumped events, when the swapchain
        // already has the new size: it is left as it is.
        const auto before = window().swapchains()[0]->swapchain->images();
        // A command for the size the swapchain already has must leave its images untouched; the
        // vector of image pointers is compared before and after.
        window().recreate_view_swapchain(0);
        EXPECT_EQ(render_frame(), "");
        EXPECT_EQ(window().swapchains()[0]->swapchain->images(), before);
        finish_gpu_work();
        const Picture picture = window_pixels();
        EXPECT_EQ(picture.width, size[0]);
        EXPECT_TRUE(picture.all(0, 0, 0));
    }
}

/// A window swapchain whose re-creation refuses every size a given number of times, as a surface
/// does whose size the window changed again since it was read.
class RefusingSwapchain final : public swapchain::Swapchain {
  public:
    // Forwards every call to the wrapped swapchain except recreation, which it refuses `refusals`
    // times before passing through.
    RefusingSwapchain(std::unique_ptr<swapchain::Swapchain> inner, int refusals)
        : inner_(std::move(inner)), refusals_(refusals) {}

    const std::vector<std::shared_ptr<vk::ImageView>>& images() const override {
        return inner_->images();
    }
    vk::Result<swapchain::AcquiredIndex> acquire_next_image_index() override {
        return inner_->acquire_next_image_index();
    }
    vk::Result<swapchain::Recreation> recreate_with_dimension(
        std::array<std::uint32_t, 2> dimensions) override {
        // Counts down only on refusals, so after the last one every later recreation reaches the
        // wrapped swapchain.
        if (refusals_ > 0) {
            --refusals_;
            return swapchain::Recreation::UnsupportedDimensions;
        }
        return inner_->recreate_with_dimension(dimensions);
    }
    std::array<std::uint32_t, 2> dimensions() const override { return inner_->dimensions(); }
    VkFormat format() const override { return inner_->format(); }
    vk::Result<swapchain::Presented> present(vk::GpuFuture future,
                                             const std::shared_ptr<vk::Queue>& queue,
                                             std::uint32_t index) override {
        return inner_->present(std::move(future), queue, index);
    }
    const std::shared_ptr<vk::Device>& device() const override { return inner_->device(); }

  private:
    std::unique_ptr<swapchain::Swapchain> inner_;
    int refusals_;
};

TEST_F(RendererTest, SizeTheSurfaceRefusesIsTriedABoundedNumberOfTimesPerFrame) {
    // With three refusals the fourth attempt would succeed, so skipping the window after three
    // shows the attempts in one frame stop at three.
    build(320, 240);
    render_frame();
    auto& view_swapchain = *window().swapchains()[0];
    view_swapchain.swapchain =
        std::make_unique<RefusingSwapchain>(std::move(view_swapchain.swapchain), 3);
    resize_window(300, 200);
    window().recreate_view_swapchain(0);
    std::string expected;
    for (int attempt = 0; attempt < 3; ++attempt) {
        expected += "Resizing to: [300; 200]\nUnsupported dimensions: [300; 200]\n";
    }
    EXPECT_EQ(render_frame(), expected);
    // The window is skipped this frame and stays stale.
    EXPECT_TRUE(view_swapchain.stale);
    // The window's camera was not requested in the frame that skipped it.
    EXPECT_EQ(window_data().requests.size(), 1u);
    // The next frame tries again.
    EXPECT_EQ(render_frame(), "Resizing to: [300; 200]\n");
    EXPECT_FALSE(view_swapchain.stale);
    EXPECT_EQ(window_data().requests.size(), 2u);
}

TEST_F(RendererTest, ThreeHundredFramesKeepMemoryFlat) {
    build();
    // Twenty warm-up frames let the allocator reach its steady block count before it is measured.
    for (int frame = 0; frame < 20; ++frame) {
        render_frame();
    }
    finish_gpu_work();
    const std::size_t blocks = renderer().device()->allocator().device_memory_count();
    for (int frame = 20; frame < 300; ++frame) {
        render_frame();
    }
    finish_gpu_work();
    EXPECT_EQ(renderer().device()->allocator().device_memory_count(), blocks);
    // Fewer than four waits show that waits from past frames do not pile up on the frame future.
    EXPECT_LT(renderer().frame_future().wait_count(), 4u);
}

TEST_F(RendererTest, WindowsOwnActionCentresThePointerAndTheHeadsetHasNone) {
    // An odd width makes the centre fall on a half pixel: 321 / 2 = 160.5 rounds to 161, and 240 /
    // 2 = 120.
    build(321, 240);
    EXPECT_TRUE(window().handle_events_command());
    // 160.5 rounds away from zero.
    EXPECT_EQ(pointer_in_window(), (std::array<int, 2>{161, 120}));
    EXPECT_FALSE(headset().handle_events_command());
}

using RendererDeathTest = RendererTest;

TEST_F(RendererDeathTest, MisusesStopWithTheirMessages) {
    // The threadsafe style runs each death statement in a freshly started copy of the test binary,
    // so the child does not inherit the parent's running threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    build();
    // The acquire and release pairing is checked on an eye swapchain, since the headset's
    // swapchains are not presented.
    auto& eye = *headset().swapchains()[0]->swapchain;
    // Acquire, release, acquire again: fine.
    ASSERT_TRUE(eye.acquire_next_image_index().ok());
    eye.finish_rendering();
    ASSERT_TRUE(eye.acquire_next_image_index().ok());
    // A second acquire without a release exits with code 1 and the quoted message.
    EXPECT_EXIT((void)eye.acquire_next_image_index(), ::testing::ExitedWithCode(1),
                "Swapchain image already acquired, call `finish_rendering` first.\n$");
    eye.finish_rendering();
    // Releasing twice is refused the same way.
    EXPECT_EXIT(eye.finish_rendering(), ::testing::ExitedWithCode(1),
                "Swapchain image already released.\n$");
    EXPECT_EXIT((void)headset().get_dimensions(), ::testing::ExitedWithCode(1),
                "not implemented\n$");
    // The window has only swapchain 0, so index 1 is refused.
    EXPECT_EXIT(window().recreate_view_swapchain(1), ::testing::ExitedWithCode(1),
                "The medium has no view swapchain 1.\n$");
    // Four bytes that only begin like a glTF file; the empty pattern accepts any message, so only
    // the exit code is checked.
    const std::vector<std::uint8_t> not_a_model{'g', 'l', 'T', 'F'};
    EXPECT_EXIT((void)renderer().load_model_slice(not_a_model), ::testing::ExitedWithCode(1), "");
}

TEST_F(RendererDeathTest, OnlyOneWindowCanBeAdded) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The first window closes the window slot, so the second call exits before any later step.
    EXPECT_EXIT(
        {
            (void)BrisoletBuilder<FixedCameraData>("renderer test", {0, 1, 0})
                .initialize_openxr()
                .initialize_vulkan()
                .add_medium_window({"first", 64, 64, true}, std::make_unique<FixedCameraData>())
                .add_medium_window({"second", 64, 64, true}, std::make_unique<FixedCameraData>());
        },
        ::testing::ExitedWithCode(1), "Only one window medium can be added.\n$");
}

}  // namespace
}  // namespace brisolet::testing
