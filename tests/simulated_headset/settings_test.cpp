// The SIMULATED_HEADSET_* variables: malformed values stop instance creation, good ones take
// effect.
#include <cstdlib>

#include <gtest/gtest.h>

#include "client.hpp"

namespace headset_test {
namespace {

const char* const variables[] = {
    "SIMULATED_HEADSET_EYE_SIZE",         "SIMULATED_HEADSET_HEAD_POSITION",
    "SIMULATED_HEADSET_HEAD_ORIENTATION", "SIMULATED_HEADSET_PACING",
    "SIMULATED_HEADSET_TRACKING",         "SIMULATED_HEADSET_CAPTURE_DIR"};

void clear_settings() {
    for (const char* variable : variables) {
        unsetenv(variable);
    }
}

struct Setting {
    const char* variable;
    const char* value;
};

void PrintTo(const Setting& s, std::ostream* out) {
    *out << s.variable << "=" << s.value;
}

const Setting malformed[] = {
    {"SIMULATED_HEADSET_EYE_SIZE", "64"},
    {"SIMULATED_HEADSET_EYE_SIZE", "64x"},
    {"SIMULATED_HEADSET_EYE_SIZE", "0x48"},
    {"SIMULATED_HEADSET_EYE_SIZE", "4097x48"},
    {"SIMULATED_HEADSET_EYE_SIZE", "64x48x2"},
    {"SIMULATED_HEADSET_EYE_SIZE", "-64x48"},
    {"SIMULATED_HEADSET_EYE_SIZE", "99999999999x48"},
    {"SIMULATED_HEADSET_HEAD_POSITION", "1,2"},
    {"SIMULATED_HEADSET_HEAD_POSITION", "1,2,metre"},
    {"SIMULATED_HEADSET_HEAD_POSITION", "1,2,inf"},
    {"SIMULATED_HEADSET_HEAD_ORIENTATION", "0,0,0,0"},
    {"SIMULATED_HEADSET_HEAD_ORIENTATION", "0,0,1"},
    {"SIMULATED_HEADSET_HEAD_ORIENTATION", "0,0,1e30,1e30"},
    {"SIMULATED_HEADSET_PACING", "yes"},
    {"SIMULATED_HEADSET_TRACKING", "off"},
    {"SIMULATED_HEADSET_CAPTURE_DIR", "/proc/simulated-headset-capture"},
};

class MalformedSetting : public testing::TestWithParam<Setting> {};

TEST_P(MalformedSetting, StopsInstanceCreation) {
    clear_settings();
    setenv(GetParam().variable, GetParam().value, 1);
    Client refused;
    EXPECT_THROW(refused.create_instance(), std::runtime_error);
    EXPECT_EQ(refused.instance, XR_NULL_HANDLE);

    unsetenv(GetParam().variable);
    Client accepted;
    EXPECT_NO_THROW(accepted.create_instance());
}

INSTANTIATE_TEST_SUITE_P(Headset, MalformedSetting, testing::ValuesIn(malformed));

TEST(Settings, EyeSizeCoversTheWholeRange) {
    for (const auto& [value, width, height] :
         {std::tuple{"1x1", 1u, 1u}, std::tuple{"4096x4096", 4096u, 4096u},
          std::tuple{" 320 x 200 ", 320u, 200u}}) {
        clear_settings();
        setenv("SIMULATED_HEADSET_EYE_SIZE", value, 1);
        Client client;
        client.create_instance();
        client.get_system();
        client.read_view_configuration();
        ASSERT_EQ(client.configuration_views.size(), 2u);
        for (const XrViewConfigurationView& view : client.configuration_views) {
            EXPECT_EQ(view.recommendedImageRectWidth, width) << value;
            EXPECT_EQ(view.recommendedImageRectHeight, height) << value;
            EXPECT_GE(view.maxImageRectWidth, width);
            EXPECT_GE(view.maxImageRectHeight, height);
        }
    }
}

TEST(Settings, HeadOrientationIsNormalised) {
    clear_settings();
    setenv("SIMULATED_HEADSET_HEAD_ORIENTATION", "0,0,0,2", 1);
    setenv("SIMULATED_HEADSET_HEAD_POSITION", "0.5,1.25,3", 1);
    Client client;
    client.start();
    auto location = typed<XrSpaceLocation>(XR_TYPE_SPACE_LOCATION);
    ASSERT_EQ(xrLocateSpace(client.view_space, client.stage_space, 1, &location), XR_SUCCESS);
    EXPECT_FLOAT_EQ(location.pose.orientation.w, 1.0f);
    EXPECT_FLOAT_EQ(location.pose.position.x, 0.5f);
    // Seen from the renderer's stage, turned half about x.
    EXPECT_FLOAT_EQ(location.pose.position.y, -1.25f);
    EXPECT_FLOAT_EQ(location.pose.position.z, -3.0f);
}

}  // namespace
}  // namespace headset_test
