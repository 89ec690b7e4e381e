// What the instance answers besides the renderer's path: names of results and structures,
// functions the headset does not offer, and the OpenXR versions it implements.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "client.hpp"

namespace headset_test {
namespace {

// Clears the capture folder variable, which another test in this process sets, then takes only the
// first start-up step.
class Instance : public testing::Test {
  protected:
    void SetUp() override {
        unsetenv("SIMULATED_HEADSET_CAPTURE_DIR");
        client_.create_instance();
    }

    Client client_;
};

TEST_F(Instance, NamesResultsAndStructureTypes) {
    char name[XR_MAX_RESULT_STRING_SIZE];
    ASSERT_EQ(xrResultToString(client_.instance, XR_ERROR_CALL_ORDER_INVALID, name), XR_SUCCESS);
    EXPECT_STREQ(name, "XR_ERROR_CALL_ORDER_INVALID");
    // Values outside the enumeration still get names, unknown failures for negative values and
    // unknown successes for positive ones, each with the number appended.
    ASSERT_EQ(xrResultToString(client_.instance, XrResult(-999999), name), XR_SUCCESS);
    EXPECT_STREQ(name, "XR_UNKNOWN_FAILURE_-999999");
    ASSERT_EQ(xrResultToString(client_.instance, XrResult(999999), name), XR_SUCCESS);
    EXPECT_STREQ(name, "XR_UNKNOWN_SUCCESS_999999");

    char type[XR_MAX_STRUCTURE_NAME_SIZE];
    ASSERT_EQ(xrStructureTypeToString(client_.instance, XR_TYPE_FRAME_END_INFO, type), XR_SUCCESS);
    EXPECT_STREQ(type, "XR_TYPE_FRAME_END_INFO");
    // An unknown structure type gets a generated name the same way.
    ASSERT_EQ(xrStructureTypeToString(client_.instance, XrStructureType(999999), type), XR_SUCCESS);
    EXPECT_STREQ(type, "XR_UNKNOWN_STRUCTURE_TYPE_999999");
}

TEST_F(Instance, AnswersFunctionUnsupportedForWhatItLacks) {
    // Seeded with a non-null address so that the nullptr check proves the call cleared the output
    // rather than leaving it untouched.
    PFN_xrVoidFunction function = reinterpret_cast<PFN_xrVoidFunction>(&std::abort);
    EXPECT_EQ(xrGetInstanceProcAddr(client_.instance, "xrNotAnOpenXrFunction", &function),
              XR_ERROR_FUNCTION_UNSUPPORTED);
    EXPECT_EQ(function, nullptr);

    // Core functions without use here still answer, through the loader's own entry points.
    XrPath path = XR_NULL_PATH;
    // Neither call is needed by the renderer; both must return FUNCTION_UNSUPPORTED through the
    // loader instead of failing some other way.
    EXPECT_EQ(xrStringToPath(client_.instance, "/user/head", &path), XR_ERROR_FUNCTION_UNSUPPORTED);
    auto info = typed<XrActionSetCreateInfo>(XR_TYPE_ACTION_SET_CREATE_INFO);
    // The loader and headset read these fixed-size name arrays, so they are filled before the
    // call.
    std::strcpy(info.actionSetName, "set");
    std::strcpy(info.localizedActionSetName, "Set");
    XrActionSet set = XR_NULL_HANDLE;
    EXPECT_EQ(xrCreateActionSet(client_.instance, &info, &set), XR_ERROR_FUNCTION_UNSUPPORTED);
}

TEST(InstanceWithoutVulkan, OffersNoVulkanFunctions) {
    unsetenv("SIMULATED_HEADSET_CAPTURE_DIR");
    // No extensions are enabled, so the Vulkan enable extension's functions must not be handed
    // out.
    auto info = typed<XrInstanceCreateInfo>(XR_TYPE_INSTANCE_CREATE_INFO);
    std::strcpy(info.applicationInfo.applicationName, "no vulkan");
    info.applicationInfo.apiVersion = XR_MAKE_VERSION(1, 0, 0);
    XrInstance instance = XR_NULL_HANDLE;
    ASSERT_EQ(xrCreateInstance(&info, &instance), XR_SUCCESS);
    PFN_xrVoidFunction function = nullptr;
    EXPECT_EQ(xrGetInstanceProcAddr(instance, "xrGetVulkanGraphicsRequirementsKHR", &function),
              XR_ERROR_FUNCTION_UNSUPPORTED);
    EXPECT_EQ(function, nullptr);
    EXPECT_EQ(xrDestroyInstance(instance), XR_SUCCESS);
}

// Returns the whole file as one string; a missing file gives an empty string, which then fails the
// comparison.
std::string read_text(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(InstanceVersion, IsAnyPatchOfOpenXr10AndIsRecordedInTheCaptureFolder) {
    // Other versions never reach the headset: the loader refuses them itself.
    const std::string folder = make_folder("application_info");
    // Overwrites any earlier value; the headset reads it when an instance is created.
    setenv("SIMULATED_HEADSET_CAPTURE_DIR", folder.c_str(), 1);
    // Patch 0 and patch 4095 of 1.0 must both be accepted and written back as major.minor.patch.
    for (const auto& [asked, recorded] : {std::pair{XR_MAKE_VERSION(1, 0, 0), "1.0.0"},
                                          std::pair{XR_MAKE_VERSION(1, 0, 4095), "1.0.4095"}}) {
        auto info = typed<XrInstanceCreateInfo>(XR_TYPE_INSTANCE_CREATE_INFO);
        std::strcpy(info.applicationInfo.applicationName, "versions");
        // These values are echoed into the record; engineVersion stays 0 because typed zeroes the
        // structure.
        info.applicationInfo.applicationVersion = 7;
        std::strcpy(info.applicationInfo.engineName, "none");
        info.applicationInfo.apiVersion = asked;
        XrInstance instance = XR_NULL_HANDLE;
        ASSERT_EQ(xrCreateInstance(&info, &instance), XR_SUCCESS) << recorded;
        EXPECT_EQ(xrDestroyInstance(instance), XR_SUCCESS);
        // The expected text holds exactly one record, so the second instance must replace the
        // first instance's file rather than append to it.
        EXPECT_EQ(read_text(folder + "/application-info.txt"),
                  std::string("applicationName: versions\napplicationVersion: 7\n"
                              "engineName: none\nengineVersion: 0\napiVersion: ") +
                      recorded + "\n");
    }
    // Cleared so that later tests in this process write no captures.
    unsetenv("SIMULATED_HEADSET_CAPTURE_DIR");
}

}  // namespace
}  // namespace headset_test
