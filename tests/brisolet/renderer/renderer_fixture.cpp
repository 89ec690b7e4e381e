/*
 * Lets renderer tests run the whole renderer against a window and a simulated headset, then check
 * what was drawn and that nothing was misused. The constructor gives each test its own temporary
 * folder and sets environment variables that send Vulkan and OpenXR validation messages to log
 * files there and make the headset write its eye captures there. build must run before the other
 * helpers, since they all use the renderer and window surface it stores. render_frame,
 * captured_eye and window_pixels then drive frames and read them back from those captures and from
 * the X server. The destructor releases everything and expects both logs to be empty.
 */
#include "renderer_fixture.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "brisolet/vk/gpu_future.hpp"
#include "brisolet/vk/queue.hpp"

namespace brisolet::testing {

namespace {

// A file that cannot be opened reads as an empty string, so a validation log that was never
// created counts as clean.
std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

struct X11Window {
    Display* display;
    Window window;
};

// On a non-X11 window this records a failure and returns a null display, which window_pixels and
// paint_window check for before going on.
X11Window x11_of(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        ADD_FAILURE() << "the window is not an X11 window";
        return {nullptr, 0};
    }
    return {info.info.x11.display, info.info.x11.window};
}

}  // namespace

// An empty picture is never "all" one colour, and trailing bytes short of a whole pixel are
// ignored; {255,0,0, 255,0,0}.all(255,0,0) is true.
bool Picture::all(std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        if (rgb[i] != r || rgb[i + 1] != g || rgb[i + 2] != b) {
            return false;
        }
    }
    return !rgb.empty();
}

RendererTest::RendererTest() {
    // The static counter separates fixtures within one process and the pid separates processes, so
    // runs in parallel never share logs or captures.
    static int counter = 0;
    folder_ = ::testing::TempDir() + "renderer-" + std::to_string(::getpid()) + "-" +
              std::to_string(counter++);
    // Clears anything left by an earlier run that used the same pid and counter, so old logs or
    // frames cannot leak into this test.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ + "/eyes");
    std::ofstream(folder_ + "/vk_layer_settings.txt")
        << "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
        << "khronos_validation.report_flags = error,warn,perf\n"
        << "khronos_validation.log_filename = " << folder_ << "/vulkan.txt\n"
        << "khronos_validation.enables = "
           "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT\n";
    // These must be set before build creates the instances, which is why the constructor sets them
    // rather than build.
    setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
    setenv("VK_LAYER_SETTINGS_PATH", (folder_ + "/vk_layer_settings.txt").c_str(), 1);
    setenv("XR_ENABLE_API_LAYERS", "XR_APILAYER_LUNARG_core_validation", 1);
    setenv("XR_CORE_VALIDATION_EXPORT_TYPE", "text", 1);
    setenv("XR_CORE_VALIDATION_FILE_NAME", (folder_ + "/openxr.txt").c_str(), 1);
    setenv("SIMULATED_HEADSET_EYE_SIZE",
           (std::to_string(eye_width) + "x" + std::to_string(eye_height)).c_str(), 1);
    setenv("SIMULATED_HEADSET_PACING", "off", 1);
    setenv("SIMULATED_HEADSET_CAPTURE_DIR", (folder_ + "/eyes").c_str(), 1);
}

RendererTest::~RendererTest() {
    // The headset says on standard error when it is given a handle it has already let go of.
    ::testing::internal::CaptureStderr();
    // Both releases fall inside the stderr capture, so a complaint from the headset during either
    // one fails the test.
    window_surface_.reset();
    renderer_.reset();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "releasing the renderer";
    for (const char* name : {"VK_INSTANCE_LAYERS", "VK_LAYER_SETTINGS_PATH", "XR_ENABLE_API_LAYERS",
                             "XR_CORE_VALIDATION_EXPORT_TYPE", "XR_CORE_VALIDATION_FILE_NAME",
                             "SIMULATED_HEADSET_EYE_SIZE", "SIMULATED_HEADSET_PACING",
                             "SIMULATED_HEADSET_CAPTURE_DIR"}) {
        // Unset so that tests built without this fixture do not inherit validation layers or
        // headset settings.
        unsetenv(name);
    }
    // Read only after the renderer is gone, so messages logged during teardown are counted too.
    EXPECT_EQ(read_file(folder_ + "/vulkan.txt"), "") << "Vulkan validation";
    EXPECT_EQ(read_file(folder_ + "/openxr.txt"), "") << "OpenXR validation";
    std::filesystem::remove_all(folder_);
}

std::string RendererTest::build(int width, int height) {
    ::testing::internal::CaptureStdout();
    auto window_data = std::make_unique<FixedCameraData>();
    // The raw pointer is kept before the move so the callback can check it receives this same
    // object; the renderer owns it from then on.
    window_data_ = window_data.get();
    auto headset_data = std::make_unique<FixedCameraData>();
    const FixedCameraData* const headset_data_address = headset_data.get();
    renderer_ =
        BrisoletBuilder<FixedCameraData>("renderer test", {0, 1, 0})
            .initialize_openxr()
            .initialize_vulkan()
            .add_medium_window(
                {"renderer test", width, height, true}, std::move(window_data),
                [this](const std::shared_ptr<WindowSurface>& surface, FixedCameraData& data) {
                    EXPECT_EQ(&data, window_data_);
                    window_surface_ = surface;
                })
            .finish_adding_mediums_window()
            .add_medium_stereo_hmd(
                std::move(headset_data),
                [this, headset_data_address](XrInstance instance, XrSession session,
                                             std::span<const XrEventDataBuffer> events,
                                             FixedCameraData& data) {
                    // Each callback is handed the medium data it was added with.
                    EXPECT_EQ(&data, headset_data_address);
                    xr_instance_ = instance;
                    xr_session_ = session;
                    early_events_.assign(events.begin(), events.end());
                })
            .build();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

std::string RendererTest::captured_application_info() const {
    return read_file(folder_ + "/eyes/application-info.txt");
}

// pump_events lets a test decide whether SDL sees pending window events, such as a resize, before
// the frame is rendered.
std::string RendererTest::render_frame(bool pump_events) {
    return render_frame({}, pump_events);
}

std::string RendererTest::render_frame(std::span<const RenderInstance> instances,
                                       bool pump_events) {
    ::testing::internal::CaptureStdout();
    if (pump_events) {
        SDL_PumpEvents();
    }
    renderer_->render(instances, std::chrono::milliseconds(2500));
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

void RendererTest::finish_gpu_work() {
    // Waits on the frame future and then for the whole graphics queue, so work outside the future
    // is finished too; a failed ASSERT returns from here at once.
    ASSERT_TRUE(renderer_->frame_future().wait().ok());
    ASSERT_TRUE(renderer_->graphics_queue()->wait_idle().ok());
}

std::optional<Picture> RendererTest::captured_eye(std::uint64_t frame, std::uint32_t view) const {
    char name[96];
    // Frame numbers are padded to six digits: frame 2, view 1 reads
    // "/eyes/frame-000002-layer-0-view-1.ppm".
    std::snprintf(name, sizeof name, "/eyes/frame-%06llu-layer-0-view-%u.ppm",
                  static_cast<unsigned long long>(frame), view);
    std::ifstream file(folder_ + name, std::ios::binary);
    std::string magic;
    Picture picture;
    int max = 0;
    // Returns nothing if the capture is missing or is not a binary PPM; the maximum value is read
    // but not checked.
    if (!(file >> magic >> picture.width >> picture.height >> max) || magic != "P6") {
        return std::nullopt;
    }
    // Skips the single whitespace byte that ends the header, so the pixel bytes start at the right
    // place.
    file.get();
    picture.rgb.resize(std::size_t{picture.width} * picture.height * 3);
    file.read(reinterpret_cast<char*>(picture.rgb.data()),
              static_cast<std::streamsize>(picture.rgb.size()));
    return picture;
}

Picture RendererTest::window_pixels() const {
    const auto [display, window] = x11_of(window_surface_->window());
    Picture picture;
    if (display == nullptr) {
        return picture;
    }
    // Flushes pending requests so the image holds the latest presented pixels.
    XSync(display, False);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    XImage* image =
        XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (image == nullptr) {
        ADD_FAILURE() << "the window's pixels could not be read";
        return picture;
    }
    picture.width = static_cast<std::uint32_t>(attributes.width);
    picture.height = static_cast<std::uint32_t>(attributes.height);
    for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // Each pixel is split into 8-bit channels at bits 16, 8 and 0: 0xFF2010 gives red 255,
            // green 32, blue 16.
            picture.rgb.push_back(static_cast<std::uint8_t>((pixel >> 16) & 0xFF));
            picture.rgb.push_back(static_cast<std::uint8_t>((pixel >> 8) & 0xFF));
            picture.rgb.push_back(static_cast<std::uint8_t>(pixel & 0xFF));
        }
    }
    XDestroyImage(image);
    return picture;
}

void RendererTest::paint_window(std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
    const auto [display, window] = x11_of(window_surface_->window());
    if (display == nullptr) {
        return;
    }
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    GC gc = XCreateGC(display, window, 0, nullptr);
    // Packs the colour in the same layout window_pixels reads back, so painting then reading gives
    // all(r, g, b).
    XSetForeground(
        display, gc,
        (static_cast<unsigned long>(r) << 16) | (static_cast<unsigned long>(g) << 8) | b);
    XFillRectangle(display, window, gc, 0, 0, static_cast<unsigned>(attributes.width),
                   static_cast<unsigned>(attributes.height));
    XFreeGC(display, gc);
    // Waits for the server to carry out the fill before returning, so the next read sees it.
    XSync(display, False);
}

std::array<int, 2> RendererTest::pointer_in_window() const {
    const auto [display, window] = x11_of(window_surface_->window());
    Window root = 0, child = 0;
    int root_x = 0, root_y = 0, x = -1, y = -1;
    unsigned mask = 0;
    XSync(display, False);
    XQueryPointer(display, window, &root, &child, &root_x, &root_y, &x, &y, &mask);
    return {x, y};
}

void RendererTest::resize_window_in_x_server(int width, int height) {
    const auto [display, window] = x11_of(window_surface_->window());
    // Only the X server is told; SDL learns of the new size only when its events are next pumped.
    XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display, False);
}

// Asks SDL for the size, then polls every 5 ms, pumping events, until the X window and the
// surface's drawable size both match; on timeout it records a failure and returns normally.
void RendererTest::resize_window(int width, int height) {
    SDL_SetWindowSize(window_surface_->window(), width, height);
    const auto [display, window] = x11_of(window_surface_->window());
    // Far longer than a busy machine needs: the deadline only matters when the test fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        SDL_PumpEvents();
        XWindowAttributes attributes;
        XSync(display, False);
        XGetWindowAttributes(display, window, &attributes);
        const auto inner = window_surface_->drawable_size();
        if (attributes.width == width && attributes.height == height &&
            inner[0] == static_cast<std::uint32_t>(width) &&
            inner[1] == static_cast<std::uint32_t>(height)) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the window was not resized to " << width << " by " << height;
}

}  // namespace brisolet::testing
